// The file-system queries behind the choice of a scratch directory, on the
// machine's own directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "tests/common/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using platform::DirectoryKind;

TEST(FileSystems, KindFreeSpaceAndMemory) {
  TempDir dir;
  fs::create_directory("sub");
  std::ofstream("plain") << "x";
  const DirectoryKind here = platform::QueryDirectoryKind(fs::absolute("sub").string());
  EXPECT_TRUE(here == DirectoryKind::Local || here == DirectoryKind::Memory) << static_cast<int>(here);
  EXPECT_EQ(platform::QueryDirectoryKind("missing"), DirectoryKind::Missing);
  EXPECT_EQ(platform::QueryDirectoryKind("plain"), DirectoryKind::Missing);  // not a directory
  EXPECT_EQ(platform::QueryDirectoryKind(""), DirectoryKind::Missing);
  EXPECT_EQ(platform::QueryDirectoryKind("/proc/self/fdinfo/../nonexistent"), DirectoryKind::Missing);
  EXPECT_GT(platform::DirectoryFreeKB("sub"), 0);
  EXPECT_EQ(platform::DirectoryFreeKB("missing"), -1);
  EXPECT_GT(platform::AvailableMemoryKB(), 0);
}

}  // namespace
}  // namespace qz
