// A link at an output's name that leads into another directory: into one
// that another run holds, the run writes nothing there and ends with 75,
// naming the holder; into one that no run holds, the link is followed and
// the run says where its result went.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

struct LinkedProgram {
  const char* program;
  const char* input;
};
const LinkedProgram kDtloscen{QZ_DTLOSCEN_PATH, "a01.DTL"};
const LinkedProgram kTrellan{QZ_TRELLAN_PATH, "p.QT"};
const LinkedProgram kEllform{QZ_ELLFORM_PATH, "cavity9.ELL"};

// The program's input in the directory.
void PutInput(const fs::path& directory, const LinkedProgram& p) {
  if (p.program == kDtloscen.program) {
    WriteText(directory / p.input, testing::TwoCells());
  } else if (p.program == kTrellan.program) {
    fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.QT", directory / "p.QT");
    fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.SEG", directory / "p.SEG");
  } else {
    fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", directory / p.input);
  }
}

// A text with its lines joined and every run of blanks one blank: a line of
// the run log wrapped.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!line.empty() && line.back() != ' ')) line += blank ? ' ' : c;
  }
  return line;
}

// Every output of the three programs, each reached through a link into a
// directory a running DTLoscen holds: the run ends with 75 naming that run,
// and the held directory is as it was. (The rewritten control file is never
// written through a link: a name taken by anything gets the next free name.)
TEST(LinkedOutputs, ALinkIntoADirectoryAnotherRunHoldsEndsWith75) {
  TempDir dir;
  fs::create_directory("held");
  fs::current_path("held");
  const int reader = testing::TankWithAFifoListing("tank01.DTL");
  ASSERT_GE(reader, 0);
  const int streams = open("holder.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t holder = testing::StartProgram(QZ_DTLOSCEN_PATH, {"tank01.DTL"}, -1, streams, streams);
  close(streams);
  fs::current_path(dir.Path());
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(testing::WaitFor([&] { return testing::BlockedInPipeWrite(holder, reader); }))
      << ReadText("held/holder.txt");
  const fs::path held = dir.Path() / "held";
  const std::vector<std::string> heldFiles = testing::FilesIn(held);

  const struct {
    LinkedProgram program;
    const char* output;
  } cases[] = {
      {kDtloscen, "a01.LOG"},  {kDtloscen, "DTL1.QT"},    {kDtloscen, "DTL1.SEG"},   {kDtloscen, "OUTTRE.TXT"},
      {kDtloscen, "TAPE36"},   {kDtloscen, "OUTOSC.TXT"}, {kDtloscen, "DTL1.QZO"},   {kDtloscen, "DTL1.T35"},
      {kDtloscen, "TAPE35.INF"}, {kTrellan, "p.QZO"},       {kTrellan, "p.T35"},
      {kTrellan, "OUTTRE.TXT"}, {kTrellan, "TAPE36"},     {kTrellan, "TAPE35.INF"},  {kEllform, "9CELL1.QB"},
      {kEllform, "9CELL1.SEG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program.input) + " " + c.output);
    const fs::path a = dir.Path() / "a";
    fs::remove_all(a);
    fs::create_directory(a);
    PutInput(a, c.program);
    // A name of its own in the held directory: a link that names no file yet.
    const std::string target = std::string("from-a-") + c.output;
    fs::create_symlink(fs::path("..") / "held" / target, a / c.output);

    const testing::ProgramRun run = testing::RunProgramIn(a, c.program.program, c.program.input, 300);
    EXPECT_EQ(run.exitCode, 75) << run.err;
    EXPECT_NE(run.err.find(std::string(c.output) + " is a link to " + (held / target).string() +
                           ", in the directory " + held.string() + " that another run holds (DTLoscen tank01.DTL, "
                           "process " + std::to_string(holder) + ")"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(testing::FilesIn(held), heldFiles);
    EXPECT_TRUE(fs::is_symlink(a / c.output));
  }
  kill(holder, SIGKILL);
  testing::ExitCode(holder);
  close(reader);
}

// With no run there, a link at an output's name is followed: the result is
// written where it leads (an earlier file there replaced), the link kept, and
// stderr and the run log say where it went.
TEST(LinkedOutputs, ALinkIntoADirectoryNoRunHoldsIsFollowedAndSaid) {
  const struct {
    LinkedProgram program;
    const char* output;
    const char* log;  // the run log, where the program keeps one
  } cases[] = {
      {kDtloscen, "DTL1.QZO", "a01.LOG"},
      {kTrellan, "p.QZO", nullptr},
      {kEllform, "9CELL1.SEG", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.input);
    TempDir dir;
    fs::create_directory("a");
    fs::create_directory("other");
    PutInput(dir.Path() / "a", c.program);
    WriteText(fs::path("other") / c.output, "an earlier file\n");
    fs::create_symlink(fs::path("..") / "other" / c.output, fs::path("a") / c.output);

    const testing::ProgramRun run = testing::RunProgramIn(dir.Path() / "a", c.program.program, c.program.input, 300);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The output as the program names it (bare or full), then where it went.
    const std::string note = std::string(c.output) + " is a link: the run writes it to " +
                             (dir.Path() / "other" / c.output).string() + ", outside the directory " +
                             (dir.Path() / "a").string() + " that it holds.";
    EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Note: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(note), run.err.rfind(note)) << run.err;
    if (c.log != nullptr) {
      EXPECT_NE(OneLine(ReadText(dir.Path() / "a" / c.log)).find(note), std::string::npos);
    }
    EXPECT_TRUE(fs::is_symlink(fs::path("a") / c.output));
    EXPECT_NE(ReadText(fs::path("other") / c.output), "an earlier file\n");
    EXPECT_GT(fs::file_size(fs::path("other") / c.output), 100u);
  }
}

}  // namespace
}  // namespace qz
