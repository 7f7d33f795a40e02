/*
 * Checks the path helpers against real files in a temporary directory: existence tests, date
 * stamps, searches along PATH, splitting of names, completion of relative paths and changes of
 * directory. Each test creates its files by relative name and compares the helper's output with
 * paths built on C, the current directory taken at construction. Output arguments often start with
 * a stale value, so a helper that leaves them alone fails the check. The process-wide state in
 * play is the current directory and PATH, the latter held in a ScopedEnv for the span of a block.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/run/files.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path, const std::string& content = "x") {
  // A bare name has an empty parent path, so there is no directory to create for it.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

class FilesTest : public ::testing::Test {
 protected:
  // Has to stand before C: members are initialised in order of declaration, and C records the
  // directory that is current once dir exists.
  TempDir dir;
  std::string C = fs::current_path().string();
};

TEST_F(FilesTest, FileExistsTakesFilesOnly) {
  Touch("data.txt");
  fs::create_directory("sub");
  EXPECT_TRUE(FileExists("data.txt"));
  EXPECT_TRUE(FileExists("data.txt   "));  // trailing blanks of a fixed-length name
  EXPECT_TRUE(FileExists(C + "/data.txt"));
  EXPECT_FALSE(FileExists("sub"));
  EXPECT_FALSE(FileExists("missing.txt"));
  // An empty name and one of blanks alone both come to nothing once trailing blanks are dropped,
  // and must not match the current directory.
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("    "));
}

TEST_F(FilesTest, FileDateStampGivesLocalModificationTimeAndSize) {
  Touch("cell.qt", std::string(1234, 'a'));
  std::tm t{};
  t.tm_year = 2008 - 1900;
  t.tm_mon = 5;
  t.tm_mday = 23;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 2;
  // A negative flag lets mktime decide whether daylight saving applies, so the fields above mean
  // local time in whatever zone the test runs.
  t.tm_isdst = -1;
  utimbuf times{std::mktime(&t), std::mktime(&t)};
  ASSERT_EQ(utime("cell.qt", &times), 0);

  std::string full, stamp;
  int size = -1;
  FileDateStamp("cell.qt", full, stamp, size);
  EXPECT_EQ(full, C + "/cell.qt");
  // The stamp is 24 characters wide: month and hour are padded with a blank, day, minute and
  // second with a zero, and four blanks follow.
  EXPECT_EQ(stamp, " 6-23-2008   9:05:02    ");
  EXPECT_EQ(size, 1234);

  t.tm_mon = 11;
  t.tm_mday = 1;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 7;
  // The first mktime call stored June's daylight saving flag in t. Left in place, it could shift
  // the December time by an hour.
  t.tm_isdst = -1;
  times = {std::mktime(&t), std::mktime(&t)};
  ASSERT_EQ(utime("cell.qt", &times), 0);
  FileDateStamp(C + "/cell.qt", full, stamp, size);
  EXPECT_EQ(stamp, "12-01-2008  23:59:07    ");

  // A missing file is reported through the outputs alone: both strings come back empty and the
  // size is 0, with nothing left from the call before.
  FileDateStamp("missing.qt", full, stamp, size);
  EXPECT_EQ(full, "");
  EXPECT_TRUE(stamp.empty());
  EXPECT_EQ(size, 0);
}

TEST_F(FilesTest, LocateFileSearchesPathOnlyForBareNames) {
  Touch("a/tool.cfg");
  Touch("b/tool.cfg");
  Touch("b/only.cfg");
  Touch("here.cfg");
  fs::create_directory("empty");
  // The directory "empty" comes first and holds none of the files, so a search that gave up after
  // one entry would fail.
  ScopedEnv path("PATH", C + "/empty:" + C + "/a:" + C + "/b");

  std::string full;
  LocateFile("here.cfg", full);
  EXPECT_EQ(full, C + "/here.cfg");
  LocateFile("tool.cfg", full);
  EXPECT_EQ(full, C + "/a/tool.cfg");  // the first PATH entry that holds it
  LocateFile("only.cfg", full);
  EXPECT_EQ(full, C + "/b/only.cfg");
  LocateFile("b/tool.cfg", full);
  EXPECT_EQ(full, C + "/b/tool.cfg");
  LocateFile(C + "/a/tool.cfg", full);
  EXPECT_EQ(full, C + "/a/tool.cfg");
  // A name with a directory is looked for there only, never along PATH.
  LocateFile("empty/tool.cfg", full);
  EXPECT_EQ(full, "");
  LocateFile("nowhere.cfg", full);
  EXPECT_EQ(full, "");
  LocateFile("", full);
  EXPECT_EQ(full, "");
}

TEST_F(FilesTest, SearchPathDirectoriesTakesEmptyEntryAsCurrentDirectory) {
  Touch("local.cfg");
  Touch("b/local.cfg");
  std::string full = "stale";
  {
    // Here b precedes the empty entry, so its copy wins over the one in the current directory.
    ScopedEnv path("PATH", C + "/b::/usr/bin");
    SearchPathDirectories("local.cfg", full);
    EXPECT_EQ(full, C + "/b/local.cfg");
  }
  {
    ScopedEnv path("PATH", "/nonexistent::/usr/bin");
    SearchPathDirectories("local.cfg", full);
    EXPECT_EQ(full, C + "/local.cfg");
  }
  {
    // With PATH unset there are no entries at all, not one empty entry, so local.cfg is not found
    // although it lies in the current directory.
    ScopedEnv path("PATH", std::nullopt);
    SearchPathDirectories("local.cfg", full);
    EXPECT_EQ(full, "");
  }
}

TEST_F(FilesTest, SplitExtensionTable) {
  struct Case {
    const char* name;
    const char* base;
    // Characters before the extension's dot, directory included: "/dir/CELL01.QT" gives 5 + 6 =
    // 11, although the base is just "CELL01".
    int rootLength;
    const char* extension;
  };
  const Case cases[] = {
      {"/dir/CELL01.QT", "CELL01", 11, "QT"},
      {"/a.b/FILE", "FILE", 9, ""},  // a dot in a directory is no extension
      {"CELL", "CELL", 4, ""},
      {"run.tar.gz   ", "run.tar", 7, "gz"},
      {"sub/x.", "x", 5, ""},
      {".hidden", "", 0, "hidden"},
      {"", "", 0, ""},
  };
  for (const Case& c : cases) {
    int rootLength = -1;
    std::string extension = "stale";
    EXPECT_EQ(SplitExtension(c.name, rootLength, extension), c.base) << c.name;
    EXPECT_EQ(rootLength, c.rootLength) << c.name;
    EXPECT_EQ(extension, c.extension) << c.name;
  }
}

TEST_F(FilesTest, RelativePathTable) {
  // The directory "real" must exist for "real/../other" to be folded; "missing" is left out on
  // purpose.
  fs::create_directories("x/y/real");
  fs::current_path("x/y");
  const std::string cwd = C + "/x/y";
  struct Case {
    std::string directory;
    std::string expected;
  };
  const Case cases[] = {
      {"", cwd + "/f.dat"},
      {"/", "/f.dat"},
      {"/opt/data//", "/opt/data/f.dat"},
      {"..", C + "/x/f.dat"},
      {"../", C + "/x/f.dat"},
      {"../..", C + "/f.dat"},
      {"../z", C + "/x/z/f.dat"},  // the directory after ".." is kept
      {"sub", cwd + "/sub/f.dat"},
      {"./sub/", cwd + "/sub/f.dat"},
      {"real/../other", cwd + "/other/f.dat"},
      // After a directory that is not there the system goes no further: the
      // name is kept as it stands, not folded as text.
      {"missing/../other", cwd + "/missing/../other/f.dat"},
      {"real/missing/../../other", cwd + "/real/missing/../../other/f.dat"},
      {"../../../../../../../../../../../../../..", "/f.dat"},  // never above the root
  };
  for (const Case& c : cases) {
    std::string full;
    RelativePath(full, c.directory, "f.dat");
    EXPECT_EQ(full, c.expected) << "directory \"" << c.directory << "\"";
  }
}

TEST_F(FilesTest, DriveAndCheckDirectory) {
  std::string current;
  // The current directory is reported and stays as it was.
  DriveDirectory("C", current);
  EXPECT_EQ(current, C);
  EXPECT_EQ(fs::current_path().string(), C);

  fs::create_directory("work");
  int status = -1;
  // Success also enters the directory; the failures below leave the process in "work".
  CheckDirectory(C + "/work", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fs::current_path().string(), C + "/work");

  CheckDirectory(C + "/gone", status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(fs::current_path().string(), C + "/work");
  CheckDirectory("", status);
  EXPECT_EQ(status, 1);

  if (geteuid() != 0) {  // root enters any directory
    fs::create_directory(C + "/locked");
    chmod((C + "/locked").c_str(), 0);
    CheckDirectory(C + "/locked", status);
    EXPECT_EQ(status, 13);
    EXPECT_EQ(fs::current_path().string(), C + "/work");
    // Access is restored because a recursive removal has to open the directory.
    chmod((C + "/locked").c_str(), 0700);
  }
}

}  // namespace
}  // namespace qz
