// DTLoscen held in the middle of a run (its mesh listing is a FIFO the test
// reads only when it wants the run to go on), so that something can happen
// beside the run at a known point: a file appears at the rewritten control
// file's name, a second run starts in its directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/child_process.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::BlockedInPipeWrite;
using testing::DrainPipe;
using testing::Ended;
using testing::ExitCode;
using testing::ReadText;
using testing::TankWithAFifoListing;
using testing::TwoCells;
using testing::WaitFor;

// DTLoscen on the control file in the current directory, its mesh listing
// OUTTRE.TXT a FIFO whose read end is `reader`, stdout and stderr to the file.
pid_t StartHeld(const std::string& control, const char* streams) {
  const int out = open(streams, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = testing::StartProgram(QZ_DTLOSCEN_PATH, {control}, -1, out, out);
  close(out);
  return pid;
}

ino_t Inode(const char* name) {
  struct stat info {};
  return stat(name, &info) == 0 ? info.st_ino : 0;
}

// Lets the run go on to its end; its exit code.
int LetItEnd(pid_t pid, int reader) {
  WaitFor(
      [&] {
        DrainPipe(reader);
        return Ended(pid);
      },
      60);
  if (!Ended(pid)) kill(pid, SIGKILL);
  return ExitCode(pid);
}

// A file that appears at the rewritten control file's name while the run
// goes on, before its first rewrite or over it, is left as it is, and so is
// the run's own rewrite once a user changed it in place (the same inode: an
// editor that saves in place, `>>`): the rewrite takes the next free name,
// and the run log says so and names it at its end.
TEST(HeldRun, AFileThatAppearsOrChangesAtTheRewrittenNameIsLeft) {
  enum class Change {
    NewFileBeforeFirstRewrite,
    NewFileOverOwnRewrite,
    AppendedInPlace,
    OverwrittenInPlace,
    MadeReadOnly
  };
  const struct {
    Change change;
    const char* what;
    const char* logged;  // how the run log says it
  } cases[] = {
      {Change::NewFileBeforeFirstRewrite, "a new file before the first rewrite", "appeared"},
      {Change::NewFileOverOwnRewrite, "a new file over the run's own rewrite", "appeared"},
      {Change::AppendedInPlace, "the run's own rewrite appended to in place", "was changed"},
      {Change::OverwrittenInPlace, "the run's own rewrite overwritten in place, its size kept", "was changed"},
      {Change::MadeReadOnly, "the run's own rewrite made read-only: only its change time moves", "was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const int reader = TankWithAFifoListing("tank01.DTL");
    ASSERT_GE(reader, 0);
    const pid_t pid = StartHeld("tank01.DTL", "streams.txt");
    ASSERT_GT(pid, 0);
    if (c.change != Change::NewFileBeforeFirstRewrite) {
      // The first cell is done and rewritten; the second cell's mesh
      // listing (pages long) then holds the run before the next rewrite.
      ASSERT_TRUE(WaitFor([&] {
        if (fs::exists("tank01.DTL") && fs::exists("tank02.DTL")) return true;
        DrainPipe(reader);
        return Ended(pid);
      }));
      ASSERT_FALSE(Ended(pid)) << ReadText("streams.txt");
    }
    ASSERT_TRUE(WaitFor([&] { return BlockedInPipeWrite(pid, reader); })) << ReadText("streams.txt");
    std::string expected = "USER\n";
    if (c.change == Change::NewFileBeforeFirstRewrite || c.change == Change::NewFileOverOwnRewrite) {
      // A new file (another inode) takes the name at once.
      std::ofstream("user.DTL") << expected;
      fs::rename("user.DTL", "tank02.DTL");
    } else {
      // The run's first rewrite, the second cell still to be tuned, changed
      // under its own inode.
      const std::string first = ReadText("tank02.DTL");
      ASSERT_NE(first.find("START                 -2"), std::string::npos) << first;
      ASSERT_EQ(first.find("START                 -4"), std::string::npos) << first;
      const ino_t inode = Inode("tank02.DTL");
      ASSERT_NE(inode, 0u);
      if (c.change == Change::AppendedInPlace) {
        expected = first + "; the user's note\n";
        std::ofstream("tank02.DTL", std::ios::app) << "; the user's note\n";
      } else if (c.change == Change::OverwrittenInPlace) {
        expected = first;
        expected.replace(0, 2, ";;");
        std::fstream edit("tank02.DTL", std::ios::in | std::ios::out);
        edit << ";;";
      } else {
        expected = first;
        fs::permissions("tank02.DTL", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
      }
      ASSERT_EQ(Inode("tank02.DTL"), inode);
    }
    EXPECT_EQ(LetItEnd(pid, reader), 0) << ReadText("streams.txt");
    close(reader);
    EXPECT_EQ(ReadText("tank02.DTL"), expected);
    const std::string rewrite = ReadText("tank03.DTL");
    EXPECT_NE(rewrite.find("START                 -2"), std::string::npos) << rewrite;
    EXPECT_NE(rewrite.find("START                 -4"), std::string::npos) << rewrite;
    const std::string log = ReadText("tank01.LOG");
    EXPECT_NE(log.find(std::string("\nThe file tank02.DTL ") + c.logged +
                       " during the run; the updated control file is written as tank03.DTL.\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("\nThe updated control file is tank03.DTL.\n")) << log;
    EXPECT_FALSE(fs::exists("tank04.DTL"));
  }
}

// One run of the chain per directory: beside a DTLoscen held in the middle
// of its run, a second run in its directory (of either program, on any
// control file or input, also after the control file was saved over by a
// rename, as editors do) ends at once with 75, naming the directory and the
// run that holds it, and writes nothing; the first, held while the second
// ran, ends as it would alone, its run log whole and without a line of the
// other.
TEST(HeldRun, ASecondRunInTheDirectoryEndsWith75AndTheFirstIsUnharmed) {
  struct Case {
    const char* what;
    const char* program;
    const char* input;
    bool renameOver;  // the control file saved over by a rename first
  };
  const Case cases[] = {
      {"the same control file", QZ_DTLOSCEN_PATH, "tank01.DTL", false},
      {"another control file", QZ_DTLOSCEN_PATH, "other.DTL", false},
      {"Trellan", QZ_TRELLAN_PATH, "p.QT", false},
      {"ELLFORM", QZ_ELLFORM_PATH, "cavity9.ELL", false},
      {"the control file renamed over", QZ_DTLOSCEN_PATH, "tank01.DTL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const int reader = TankWithAFifoListing("tank01.DTL");
    ASSERT_GE(reader, 0);
    std::ofstream("other.DTL") << TwoCells();
    fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.QT", "p.QT");
    fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.SEG", "p.SEG");
    fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "cavity9.ELL");
    const pid_t first = StartHeld("tank01.DTL", "first.txt");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitFor([&] { return BlockedInPipeWrite(first, reader); })) << ReadText("first.txt");
    if (c.renameOver) {
      std::ofstream("saved.DTL") << TwoCells();
      fs::rename("saved.DTL", "tank01.DTL");
    }
    const std::string logWhileHeld = ReadText("tank01.LOG");
    const std::vector<std::string> filesWhileHeld = testing::FilesIn(dir.Path());

    const testing::ProgramRun second = testing::RunProgramIn(dir.Path(), c.program, c.input, 60);
    EXPECT_EQ(second.exitCode, 75) << second.err;
    EXPECT_NE(second.err.find("Another run holds the directory " + dir.Path().string() +
                              " (DTLoscen tank01.DTL, process " + std::to_string(first) + "): two runs there"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(testing::FilesIn(dir.Path()), filesWhileHeld);
    EXPECT_EQ(ReadText("tank01.LOG"), logWhileHeld);

    EXPECT_EQ(LetItEnd(first, reader), 0) << ReadText("first.txt") << ReadText("tank01.LOG");
    close(reader);
    const std::string log = ReadText("tank01.LOG");
    EXPECT_TRUE(log.starts_with(logWhileHeld));
    EXPECT_EQ(log.find("Starting log file:"), log.rfind("Starting log file:")) << log;
    EXPECT_EQ(log.find("Another run"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("\nThe updated control file is tank02.DTL.\n")) << log;
    EXPECT_NE(ReadText("tank02.DTL").find("START                 -4"), std::string::npos);
    EXPECT_FALSE(fs::exists("other.LOG"));
    EXPECT_FALSE(fs::exists("p.QZO"));
    EXPECT_FALSE(fs::exists("9CELL1.QB"));
  }
}

}  // namespace
}  // namespace qz
