// A file the run wrote, told apart from a file that appeared at its name
// since and from itself changed in place.
#include "common/files/written_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/common/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Keep notes the file just written, and ChangeAt compares what is at a name later: kAppeared when
// the noted file is no longer there itself, kChanged when it is there but was altered.
TEST(WrittenFileTest, TellsItsOwnFileFromAnotherAndFromAChangeInPlace) {
  using Change = WrittenFile::Change;
  const struct {
    const char* what;
    std::function<void()> change;
    Change expected;
  } cases[] = {
      {"left as written", [] {}, Change::kNone},
      {"another file renamed over it",
       [] {
         // The text equals the kept one, so the contents alone cannot tell the two files apart.
         std::ofstream("other") << "written\n";
         fs::rename("other", "own.DTL");
       },
       Change::kAppeared},
      {"a link at its name", [] {
         // The link leads to the very file that was kept, yet the name now holds a link, so
         // following it would give the wrong answer.
         fs::rename("own.DTL", "moved");
         fs::create_symlink("moved", "own.DTL");
       },
       Change::kAppeared},
      {"removed", [] { fs::remove("own.DTL"); }, Change::kAppeared},
      {"appended to", [] { std::ofstream("own.DTL", std::ios::app) << "more\n"; }, Change::kChanged},
      {"made read-only", [] { fs::permissions("own.DTL", fs::perms::owner_write, fs::perm_options::remove); },
       Change::kChanged},
      {"given a second name", [] { fs::create_hard_link("own.DTL", "second"); }, Change::kChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream("own.DTL") << "written\n";
    WrittenFile own;
    own.Keep("own.DTL", "written\n");
    c.change();
    EXPECT_EQ(own.ChangeAt("own.DTL"), c.expected);
    // A name that was never kept gives kAppeared, whatever happened to the kept file.
    EXPECT_EQ(own.ChangeAt("another.DTL"), Change::kAppeared);
  }
}

}  // namespace
}  // namespace qz
