// The solution registry "TAPE35.INF": reading its entries and rewriting it
// without losing what other programs keep there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/problem/solution_registry.h"
#include "common/run/stage_files.h"
#include "common/files/units.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

using testing::ReadLines;

class SolutionRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { StageFileNames = StageFileNamesData(); }
  void TearDown() override { CloseAllUnits(); }
  TempDir dir;
};

TEST_F(SolutionRegistryTest, AMissingRegistryIsCreatedWithTheSixEntries) {
  int found = 1;
  ReadSolutionRegistry(found);
  EXPECT_EQ(found, 0);
  RecordSolutionFile();
  EXPECT_EQ(ReadLines(kSolutionRegistryName),
            (std::vector<std::string>{"QuazelLastGenerated=", "TorvelLastGenerated=", "LastGenerated=",
                                      "QuazelLastUsed=", "TorvelLastUsed=", "LastUsed="}));
}

TEST_F(SolutionRegistryTest, EntriesAreReadInAnyCaseAndOrderWithTheirValuesAsWritten) {
  struct Case {
    const char* line;
    std::string StageFileNamesData::*field;
    const char* value;
  };
  const Case cases[] = {
      {"LastUsed=/data/My Files/A.t35", &StageFileNamesData::LastUsed, "/data/My Files/A.t35"},
      {"lastused = /x/cell.t35", &StageFileNamesData::LastUsed, "/x/cell.t35"},
      {"QUAZELLASTGENERATED=/w/CELL0001.T35  ", &StageFileNamesData::QuazelLastGenerated, "/w/CELL0001.T35"},
      {"TorvelLastUsed=", &StageFileNamesData::TorvelLastUsed, ""},
      {"=/nowhere.T35", &StageFileNamesData::LastUsed, ""},
      {"LastUsedX=/y.T35", &StageFileNamesData::LastUsed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(kSolutionRegistryName) << "Comment=abc\n" << c.line << "\n";
    int found = 0;
    ReadSolutionRegistry(found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(StageFileNames.*c.field, c.value);
  }
}

TEST_F(SolutionRegistryTest, RewritingKeepsValuesAndOtherProgramsLines) {
  std::ofstream(kSolutionRegistryName) << "Comment=abc\r\n"
                                       << "lastused = /data/My Files/A.t35\r\n"
                                       << "OtherProgramLastFile=/p/Q.DAT\r\n"
                                       << "LastGenerated=/old.T35\r\n"
                                       << "LastGenerated=/new.T35\r\n";
  RecordSolutionFile();
  EXPECT_EQ(ReadLines(kSolutionRegistryName),
            (std::vector<std::string>{"QuazelLastGenerated=", "TorvelLastGenerated=", "LastGenerated=/new.T35",
                                      "QuazelLastUsed=", "TorvelLastUsed=", "LastUsed=/data/My Files/A.t35",
                                      "Comment=abc", "OtherProgramLastFile=/p/Q.DAT"}));
  // A second rewrite changes nothing.
  const auto once = ReadLines(kSolutionRegistryName);
  RecordSolutionFile();
  EXPECT_EQ(ReadLines(kSolutionRegistryName), once);
}

TEST_F(SolutionRegistryTest, OtherProgramsLinesOfAnyLengthSurviveARewriteByteForByte) {
  // The registry reads each line whole and looks for its key only in the
  // first 8000 columns (a line that long is the most the line reader takes):
  // one line begins like an entry of ours after its first 8000 columns, one
  // holds a NUL.
  const std::string longLine = "OtherProgramHistory=" + std::string(8980, 'x');
  const std::string paddedLine = std::string(8000, ' ') + "LastUsed=/not/ours.T35";
  const std::string nulLine = std::string("\0binary", 7) + std::string(9000, 'y');
  std::ofstream(kSolutionRegistryName, std::ios::binary)
      << longLine << "\nLastUsed=/w/A.T35\n" << paddedLine << "\n" << nulLine << "\n";
  ASSERT_EQ(longLine.size(), 9000u);

  RecordSolutionFile();

  EXPECT_EQ(testing::ReadText(kSolutionRegistryName),
            "QuazelLastGenerated=\nTorvelLastGenerated=\nLastGenerated=\nQuazelLastUsed=\nTorvelLastUsed=\n"
            "LastUsed=/w/A.T35\n" +
                longLine + "\n" + paddedLine + "\n" + nulLine + "\n");
}

// A registry that cannot be read to its end (a line, or the whole, past the
// bound of a read; a device at its name) gives what was read before and is
// left as it stands: a rewrite would lose what was not read.
TEST_F(SolutionRegistryTest, ARegistryNotReadToItsEndIsLeftAsItStands) {
  const std::string head = "LastUsed=/w/A.T35\n";
  const std::string longLine = head + std::string(static_cast<std::size_t>(kStreamReadLimit), 'x') + "\n";
  const std::string manyLines = [&] {
    std::string text = head;
    while (text.size() <= static_cast<std::size_t>(kStreamReadLimit)) text += std::string(999, 'y') + "\n";
    return text;
  }();
  for (const std::string* text : {&longLine, &manyLines}) {
    std::ofstream(kSolutionRegistryName, std::ios::binary) << *text;
    int found = 0;
    ReadSolutionRegistry(found);
    EXPECT_EQ(StageFileNames.LastUsed, "/w/A.T35");
    RecordSolutionFile();
    EXPECT_TRUE(testing::ReadText(kSolutionRegistryName) == *text) << "the registry was rewritten";
  }
  std::filesystem::remove(kSolutionRegistryName);
  std::filesystem::create_symlink("/dev/zero", kSolutionRegistryName);
  RecordSolutionFile();
  EXPECT_EQ(std::filesystem::read_symlink(kSolutionRegistryName), "/dev/zero");
}

// A registry that exists but cannot be opened for reading (write-only to the
// user) is left as it stands: a rewrite from nothing would lose every line.
// Root reads any file, so as root the rewrite runs as nobody.
TEST_F(SolutionRegistryTest, ARegistryThatCannotBeOpenedIsLeftAsItStands) {
  const std::string text = "OtherProgram=/x/keep.T35\nLastUsed=/w/A.T35\n";
  std::ofstream(kSolutionRegistryName, std::ios::binary) << text;
  ASSERT_EQ(chmod(kSolutionRegistryName, 0222), 0);
  ASSERT_EQ(chmod(".", 0777), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    RecordSolutionFile();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(chmod(kSolutionRegistryName, 0644), 0);
  EXPECT_TRUE(testing::ReadText(kSolutionRegistryName) == text) << "the registry was rewritten";
}

}  // namespace
}  // namespace qz
