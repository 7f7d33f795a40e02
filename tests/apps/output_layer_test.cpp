// Every file the programs write goes through one output layer:
// the real programs, each a child process without a terminal, against the
// faults a user meets: two files of a run that are one file through a
// setting, read-only and non-regular files at an output's name, a full disk,
// a killed run, a real EPERM.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::TwoCells;
using testing::WriteText;

using RunResult = testing::ProgramRun;
using testing::FilesIn;
using testing::RunProgramIn;

bool HasTemporary(const fs::path& directory) {
  for (const std::string& name : FilesIn(directory))
    if (name.find(".qztmp-") != std::string::npos) return true;
  return false;
}

fs::path DataFile(const std::string& relative) { return fs::path(QZ_TEST_DATA) / relative; }


// A run's own directory inside a test directory (the program's stdout and
// stderr are kept beside it, not among its files).
struct RunDir {
  TempDir top;
  fs::path dir = top.Path() / "run";
  RunDir() { fs::create_directory(dir); }
};

// Trellan: two files of the chain that are one file through the input's name
// and TAPE35EXTENSION end the run with 1 before a byte is written, naming
// both; the input stays byte for byte and no file there is lost.
TEST(OutputLayer, TrellanFilesThatAreOneFileThroughASettingEndWithOne) {
  struct Case {
    const char* input;
    const char* extension;
    const char* clash;  // the file the solution file would write over
    const char* role;
    const char* settings = "";
    const char* segmentLines = "";  // put before the segment file's tables
  };
  const Case cases[] = {
      {"pillbox.QT", "QZO", "pillbox.QZO", "the post-processor listing "},
      {"OUTTRE.QT", "TXT", "OUTTRE.TXT", "the mesh generator's listing "},
      {"TAPE35.QT", "INF", "TAPE35.INF", "the solution registry "},
      {"pillbox.QT", "VTI", "pillbox.VTI", "the transit-time data file ", "VOLTRINDATA YES\n"},
      {"pillbox.QT", "TBL", "pillbox.TBL", "the transit-time table asked for by pillbox.SEG ", "",
       "TransitTimeTable = 1\nStartingBeta = 0.4\nEndingBeta = 0.6\n"},
      {"TRANSIT.QT", "TBL", "TRANSIT.TBL", "the transit-time table asked for by TRANSIT.SEG ", "", "TPLOTCODE = 1\n"},
      {"TBETA02.QT", "TBL", "TBETA02.TBL", "the transit-time table asked for by TBETA02.SEG ", "",
       "IBETA 2\nBETA1 0.5\nBETA2 0.7\nCellData\n0 1 2\n2 3 4\nEndData\n"},
  };
  const std::string input = ReadText(DataFile("post/pillbox.QT"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RunDir run;
    WriteText(run.dir / c.input, input);
    std::string segment = ReadText(DataFile("post/pillbox.SEG"));
    segment.insert(segment.find("FieldSegments"), c.segmentLines);
    WriteText(fs::path(run.dir / c.input).replace_extension(".SEG"), segment);
    WriteText(run.dir / "QZ.INI", std::string("[GLOBAL]\nTAPE35EXTENSION ") + c.extension + "\n" + c.settings);
    WriteText(run.dir / c.clash, "USER\n");
    const std::vector<std::string> before = FilesIn(run.dir);
    const RunResult r = RunProgramIn(run.dir, QZ_TRELLAN_PATH, c.input);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string clash = (run.dir / c.clash).string();
    EXPECT_NE(r.err.find("the solution file " + clash + " would write over " + c.role + clash), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadText(run.dir / c.input), input);
    EXPECT_EQ(ReadText(run.dir / c.clash), "USER\n");
    EXPECT_EQ(FilesIn(run.dir), before);
  }
}

// The control file with its second cell named TAPE35 (prefix TAPE, number
// 35): with TAPE35EXTENSION INF its solution file would be the registry.
std::string ControlWithCellTape35() {
  std::string control = TwoCells();
  const std::string second = "BETA                 0.082";
  const std::size_t at = control.find(second);
  EXPECT_NE(at, std::string::npos);
  control.insert(at, "FILENAME_PREFIX TAPE DG\nSEQUENCE_NUMBER 35\n");
  return control;
}

// DTLoscen: the same clash fails the cell (exit 2, both files named in the
// box and the run log) and the other cells run.
TEST(OutputLayer, DtlOscenCellWhoseFilesAreOneFileFailsAndTheOthersRun) {
  RunDir run;
  WriteText(run.dir / "tank.DTL", ControlWithCellTape35());
  WriteText(run.dir / "QZ.INI", "[GLOBAL]\nTAPE35EXTENSION INF\n");
  const RunResult r = RunProgramIn(run.dir, QZ_DTLOSCEN_PATH, "tank.DTL");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  const std::string clash = (run.dir / "TAPE35.INF").string();
  const std::string refusal = "the solution file " + clash + " would write over the solution registry";
  EXPECT_NE(r.err.find("Problem TAPE35: " + refusal), std::string::npos) << r.err;
  const std::string log = ReadText(run.dir / "tank.LOG");
  EXPECT_NE(log.find("Problem TAPE35: " + refusal), std::string::npos) << log;
  // The run log's lines are wrapped, not cut: both names and the advice.
  EXPECT_NE(log.find(" " + clash + ".\n"), std::string::npos) << log;
  EXPECT_NE(log.find("the problem is skipped."), std::string::npos) << log;
  // The first cell ran; the skipped one wrote nothing.
  EXPECT_TRUE(fs::exists(run.dir / "DTL1.QZO"));
  EXPECT_FALSE(fs::exists(run.dir / "TAPE35.QT"));
  EXPECT_FALSE(fs::exists(run.dir / "TAPE35.QZO"));
  EXPECT_FALSE(HasTemporary(run.dir));
}

// A read-only result file of the user's at a cell's name is refused and kept,
// whichever file it is.
TEST(OutputLayer, ReadOnlyResultFilesAreRefusedAndKept) {
  const std::string control = TwoCells();
  for (const char* name : {"DTL1.SEG", "DTL1.QZO", "DTL1.T35", "DTL1.QT", "DTL1.VTI"}) {
    SCOPED_TRACE(name);
    RunDir run;
    WriteText(run.dir / "tank.DTL", control);
    WriteText(run.dir / "QZ.INI", "[GLOBAL]\nVOLTRINDATA YES\n");
    WriteText(run.dir / name, "USER\n");
    fs::permissions(run.dir / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RunResult r = RunProgramIn(run.dir, QZ_DTLOSCEN_PATH, "tank.DTL");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(ReadText(run.dir / name), "USER\n");
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_FALSE(HasTemporary(run.dir));
    // The other cell ran.
    EXPECT_TRUE(fs::exists(run.dir / "DTL2.QZO"));
  }
}

// A cell whose segment file or mesh-generator input cannot be written (a
// FIFO, a read-only file of the user's, a link to /dev/null: each file is
// read back, which neither a pipe nor a device can give) goes no further:
// the run names the file, the stages never read what lies at that name (no
// hang on the FIFO, no figures from an empty file), the cell's earlier
// solution file stays, and the next cell runs; the run ends with 2.
TEST(OutputLayer, ACellWhoseSegmentFileFailedRunsNoFurther) {
  enum class At { ReadOnly, Fifo, DevNull };
  struct Case {
    const char* file;
    const char* kind;
    At at;
    const char* reason;
  };
  const Case cases[] = {
      {"DTL1.SEG", "segment file", At::ReadOnly, "Permission denied"},
      {"DTL1.SEG", "segment file", At::Fifo, "it is a pipe (FIFO), which the run does not replace"},
      {"DTL1.SEG", "segment file", At::DevNull, "it is not a regular file, which the run needs to read back"},
      {"DTL1.QT", "mesh-generator input file", At::DevNull,
       "it is not a regular file, which the run needs to read back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.reason);
    RunDir run;
    WriteText(run.dir / "tank.DTL", TwoCells());
    WriteText(run.dir / "DTL1.T35", "EARLIER\n");
    const fs::path at = run.dir / c.file;
    if (c.at == At::Fifo) {
      ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
    } else if (c.at == At::DevNull) {
      fs::create_symlink("/dev/null", at);
    } else {
      WriteText(at, "USER\n");
      fs::permissions(at, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const RunResult r = RunProgramIn(run.dir, QZ_DTLOSCEN_PATH, "tank.DTL", 120);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("The " + std::string(c.kind) + " " + c.file + " could not be written: " + c.reason),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("unrecognized keyword"), std::string::npos) << r.err;
    if (c.at == At::Fifo) {
      EXPECT_TRUE(fs::is_fifo(at));
    } else if (c.at == At::DevNull) {
      EXPECT_TRUE(fs::is_symlink(at));
    } else {
      EXPECT_EQ(ReadText(at), "USER\n");
    }
    EXPECT_TRUE(ReadText(run.dir / "DTL1.T35") == "EARLIER\n");  // the earlier file, not replaced
    EXPECT_FALSE(fs::exists(run.dir / "DTL1.QZO"));
    EXPECT_TRUE(fs::exists(run.dir / "DTL2.QZO"));
    EXPECT_FALSE(HasTemporary(run.dir));
  }
}

// The results-table control file (.RDV) that cannot be written: a box and a
// run-log line naming it and the reason, exit 2, the earlier file unchanged.
void ExpectRdvFailure(const fs::path& dir, const RunResult& r, const std::string& reason) {
  EXPECT_EQ(r.exitCode, 2) << r.err;
  const std::string line = "The results-table control file tank.RDV could not be written:";
  EXPECT_NE(r.err.find(line + " " + reason), std::string::npos) << r.err;
  const std::string log = ReadText(dir / "tank.LOG");
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(log.find(reason), std::string::npos) << log;
}

TEST(OutputLayer, ResultsTableLinkedToDevFullFailsTheRun) {
  RunDir run;
  WriteText(run.dir / "tank.DTL", TwoCells());
  WriteText(run.dir / "QZ.INI", "[GLOBAL]\nVOLTRINDATA YES\n");
  fs::create_symlink("/dev/full", run.dir / "tank.RDV");
  const RunResult r = RunProgramIn(run.dir, QZ_DTLOSCEN_PATH, "tank.DTL");
  // A device is written as it is: its write fails as a full disk's would.
  ExpectRdvFailure(run.dir, r, "No space left on device");
  EXPECT_TRUE(fs::is_symlink(run.dir / "tank.RDV"));
}

// A file of the chain that fills up (a link to /dev/full) fails the cell
// that writes it: the run log names the file and the reason, not only the
// error's title. A cell's own file fails that cell alone.
TEST(OutputLayer, AFullFileOfTheChainIsNamedInTheRunLog) {
  const struct {
    const char* name;
    bool secondCellRuns;
  } cases[] = {{"DTL1.T35", true}, {"DTL1.QZO", true}, {"OUTOSC.TXT", false}, {"OUTTRE.TXT", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunDir run;
    WriteText(run.dir / "tank.DTL", TwoCells());
    fs::create_symlink("/dev/full", run.dir / c.name);
    const RunResult r = RunProgramIn(run.dir, QZ_DTLOSCEN_PATH, "tank.DTL");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    const std::string log = ReadText(run.dir / "tank.LOG");
    // The sentence may be wrapped onto a second line.
    const std::regex sentence(std::string(c.name) + R"([^:\n]*:\s+No space left on\s+device)");
    EXPECT_TRUE(std::regex_search(log, sentence)) << log;
    EXPECT_EQ(log.find("End of problem DTL2.") != std::string::npos, c.secondCellRuns) << log;
  }
}

// The .RDV on a full file system (a small one of its own, in a user and mount
// namespace where one can be made; skipped elsewhere), reached by a link.
TEST(OutputLayer, ResultsTableOnAFullDiskFailsTheRunAndKeepsTheEarlierOne) {
  RunDir run;
  const std::string D = run.dir.string();
  WriteText(run.dir / "tank.DTL", TwoCells());
  WriteText(run.dir / "QZ.INI", "[GLOBAL]\nVOLTRINDATA YES\n");
  fs::create_directory(run.top.Path() / "m");
  const std::string M = (run.top.Path() / "m").string();
  WriteText(run.top.Path() / "run.sh",
        "mount -t tmpfs -o size=12k tmpfs '" + M + "' || exit 99\n"
        "echo EARLIER >'" + M + "/tank.RDV'\n"
        "dd if=/dev/zero of='" + M + "/fill' bs=1k count=100 2>/dev/null\n"
        "ln -s '" + M + "/tank.RDV' '" + D + "/tank.RDV'\n"
        "rc=0\n"
        "cd '" + D + "' && env -i HOME='" + D + "' QZDIR='" + D + "' QZINI='" + D + "' '" QZ_DTLOSCEN_PATH
        "' tank.DTL </dev/null 2>'" + D + "/../stderr.txt' >/dev/null || rc=$?\n"
        "cp '" + M + "/tank.RDV' '" + D + "/../earlier'\n"
        "ls -A '" + M + "' >'" + D + "/../left'\n"
        "echo $rc >'" + D + "/../rc'\n");
  const int status = std::system(("PATH=/usr/sbin:/usr/bin:/sbin:/bin unshare -rm sh '" +
                                   (run.top.Path() / "run.sh").string() + "' >/dev/null 2>&1")
                                     .c_str());
  if (!fs::exists(run.top.Path() / "rc")) GTEST_SKIP() << "no file system of its own here: " << status;
  RunResult r;
  r.exitCode = std::stoi(ReadText(run.top.Path() / "rc"));
  r.err = ReadText(run.top.Path() / "stderr.txt");
  ExpectRdvFailure(run.dir, r, "No space left on device");
  EXPECT_EQ(ReadText(run.top.Path() / "earlier"), "EARLIER\n");
  EXPECT_EQ(ReadText(run.top.Path() / "left").find(".qztmp-"), std::string::npos);
}

// A write past the file-size limit (ulimit -f 100: 51200 bytes, less than a
// solution file of the tank) fails as one to a full disk does: the file
// named with the system's reason in a box and in the run log, the cell
// failed, exit 2; no signal ends the run, and no temporary is left.
TEST(OutputLayer, AWritePastTheFileSizeLimitFailsAsAFullDiskDoes) {
  RunDir run;
  WriteText(run.dir / "tank.DTL", TwoCells());
  const RunResult r = RunProgramIn(run.dir, "/bin/sh", "-c 'ulimit -f 100 && exec \"" QZ_DTLOSCEN_PATH "\" tank.DTL'");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  const std::string failure = "The solution file " + (run.dir / "DTL1.T35").string() +
                              " could not be written: " + std::strerror(EFBIG) + ".";
  EXPECT_NE(r.err.find(failure), std::string::npos) << r.err;
  EXPECT_NE(ReadText(run.dir / "tank.LOG").find(failure), std::string::npos) << ReadText(run.dir / "tank.LOG");
  EXPECT_FALSE(HasTemporary(run.dir));
}

// The input of a run: the two-cell tank (tank.DTL) or the pillbox with its
// segment file (pillbox.QT).
void WriteInput(const fs::path& dir, const std::string& input) {
  if (input == "tank.DTL") {
    WriteText(dir / "tank.DTL", TwoCells());
  } else {
    fs::copy_file(DataFile("post/pillbox.QT"), dir / "pillbox.QT");
    fs::copy_file(DataFile("post/pillbox.SEG"), dir / "pillbox.SEG");
  }
}

// The run log, the mesh generator's listing and a result file linked to
// /dev/null: written as before, without truncation; the run ends as it would
// otherwise, and the links stay links.
TEST(OutputLayer, OutputsLinkedToDevNullAreWrittenAsBefore) {
  struct Case {
    const char* program;
    const char* input;
    const char* settings;  // QZ.INI, when given
    std::vector<std::string> links;
    std::vector<std::string> made;  // files the run makes
    std::vector<std::string> gone;  // files the run leaves none of
    const char* summary;            // on stdout, when given
  };
  const Case cases[] = {
      // SAVETAPE35 NO: the solution files the run made are removed, a link
      // is not (and a removed file's inode, reused, is no longer the run's).
      {QZ_DTLOSCEN_PATH, "tank.DTL", "[GLOBAL]\nSAVETAPE35 NO\n", {"DTL1.T35", "DTL2.QZO"}, {}, {"DTL2.T35"}, nullptr},
      {QZ_DTLOSCEN_PATH, "tank.DTL", nullptr, {"tank.LOG", "OUTTRE.TXT"}, {"DTL2.QZO"}, {}, nullptr},
      {QZ_TRELLAN_PATH, "pillbox.QT", nullptr, {"OUTTRE.TXT"}, {"pillbox.QZO"}, {}, "Trellan results for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.links.front());
    RunDir run;
    WriteInput(run.dir, c.input);
    if (c.settings != nullptr) WriteText(run.dir / "QZ.INI", c.settings);
    for (const std::string& link : c.links) fs::create_symlink("/dev/null", run.dir / link);
    const RunResult r = RunProgramIn(run.dir, c.program, c.input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& link : c.links) EXPECT_TRUE(fs::is_symlink(run.dir / link)) << link;
    for (const std::string& file : c.made) EXPECT_TRUE(fs::exists(run.dir / file)) << file;
    for (const std::string& file : c.gone) EXPECT_FALSE(fs::exists(run.dir / file)) << file;
    if (c.summary != nullptr) {
      EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    }
  }
}

// A FIFO with no reader at the RF solver's listing: refused at once, with a
// message that names it; no hang.
TEST(OutputLayer, AFifoWithoutAReaderIsRefusedAtOnce) {
  struct Case {
    const char* program;
    const char* input;
  };
  for (const Case& c : {Case{QZ_TRELLAN_PATH, "pillbox.QT"}, Case{QZ_DTLOSCEN_PATH, "tank.DTL"}}) {
    SCOPED_TRACE(c.input);
    RunDir run;
    WriteInput(run.dir, c.input);
    ASSERT_EQ(mkfifo((run.dir / "OUTOSC.TXT").c_str(), 0644), 0);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunProgramIn(run.dir, c.program, c.input, 60);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("its listing OUTOSC.TXT: it is a pipe (FIFO) that nobody reads"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_fifo(run.dir / "OUTOSC.TXT"));
  }
}

// A FIFO at the name of a file the run reads before it writes it (the
// solution registry, the preferences) with nobody writing to it: read as
// empty, no hang; the FIFO stays and the run's results are made.
TEST(OutputLayer, AFifoAtAFileTheRunReadsFirstIsNoHang) {
  struct Case {
    const char* program;
    const char* input;
    const char* fifo;
    const char* result;
  };
  for (const Case& c : {Case{QZ_DTLOSCEN_PATH, "tank.DTL", "TAPE35.INF", "DTL1.T35"},
                        Case{QZ_DTLOSCEN_PATH, "tank.DTL", "QZ95.PRF", "DTL1.T35"},
                        Case{QZ_TRELLAN_PATH, "pillbox.QT", "TAPE35.INF", "pillbox.T35"}}) {
    SCOPED_TRACE(std::string(c.input) + " " + c.fifo);
    RunDir run;
    WriteInput(run.dir, c.input);
    ASSERT_EQ(mkfifo((run.dir / c.fifo).c_str(), 0644), 0);
    const RunResult r = RunProgramIn(run.dir, c.program, c.input, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_fifo(run.dir / c.fifo));
    EXPECT_TRUE(fs::exists(run.dir / c.result));
    EXPECT_FALSE(HasTemporary(run.dir));
  }
}

// Trellan killed by SIGKILL in its solve (once the solution file's
// temporary is there, from the end of the mesh stage on) after an earlier
// complete run: the solution file is byte for byte the earlier one, and the
// next run leaves no temporary behind.
TEST(OutputLayer, AKilledRunKeepsTheEarlierSolutionFile) {
  RunDir run;
  // A finer mesh than the fixture's, so that the solve takes a while.
  std::string input = ReadText(DataFile("post/pillbox.QT"));
  input.replace(input.find("DX=0.5"), 6, "DX=0.025");
  WriteText(run.dir / "p.QT", input);
  WriteText(run.dir / "p.SEG", ReadText(DataFile("post/pillbox.SEG")));
  ASSERT_EQ(RunProgramIn(run.dir, QZ_TRELLAN_PATH, "p.QT").exitCode, 0);
  const std::vector<std::uint8_t> earlier = testing::ReadBytes(run.dir / "p.T35");
  ASSERT_FALSE(earlier.empty());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(run.dir.c_str()) != 0) _exit(127);
    const std::string d = run.dir.string();
    std::string home = "HOME=" + d, qzdir = "QZDIR=" + d, qzini = "QZINI=" + d;
    char* const env[] = {home.data(), qzdir.data(), qzini.data(), nullptr};
    char* const argv[] = {const_cast<char*>(QZ_TRELLAN_PATH), const_cast<char*>("p.QT"), nullptr};
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execve(QZ_TRELLAN_PATH, argv, env);
    _exit(127);
  }
  // The solve starts when the mesh is written: the temporary appears.
  bool solving = false;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !solving && std::chrono::steady_clock::now() < deadline;) {
    solving = HasTemporary(run.dir);
    if (!solving) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(solving);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  EXPECT_EQ(testing::ReadBytes(run.dir / "p.T35"), earlier);

  // The next run removes the killed run's temporary and leaves none.
  ASSERT_EQ(RunProgramIn(run.dir, QZ_TRELLAN_PATH, "p.QT").exitCode, 0);
  EXPECT_FALSE(HasTemporary(run.dir));
  EXPECT_EQ(testing::ReadBytes(run.dir / "p.T35"), earlier);
}

bool HasTemporaryOf(const fs::path& directory, const std::string& target) {
  for (const std::string& name : FilesIn(directory))
    if (name.starts_with("." + target + ".qztmp-")) return true;
  return false;
}

// A Trellan run of a mesh fine enough that its solve takes a while, started
// in the directory with stderr to a file beside it; the earlier run's
// p.T35 is there.
struct SlowTrellan {
  RunDir run;
  std::vector<std::uint8_t> earlier;
  pid_t pid = -1;
  SlowTrellan() {
    std::string input = ReadText(DataFile("post/pillbox.QT"));
    input.replace(input.find("DX=0.5"), 6, "DX=0.025");
    WriteText(run.dir / "p.QT", input);
    WriteText(run.dir / "p.SEG", ReadText(DataFile("post/pillbox.SEG")));
    EXPECT_EQ(RunProgramIn(run.dir, QZ_TRELLAN_PATH, "p.QT").exitCode, 0);
    earlier = testing::ReadBytes(run.dir / "p.T35");
  }
  void Start() {
    const fs::path here = fs::current_path();
    fs::current_path(run.dir);
    const int err = open((run.top.Path() / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid = testing::StartProgram(QZ_TRELLAN_PATH, {"p.QT"}, -1, out, err);
    close(err);
    close(out);
    fs::current_path(here);
  }
  std::string Err() const { return ReadText(run.top.Path() / "stderr.txt"); }
};

// A target made read-only while the run goes on (itself, or through a link
// made at its name) is kept: the solution file is not replaced, the
// refusal is named and fails the run.
TEST(OutputLayer, ATargetMadeReadOnlyMidRunIsKept) {
  for (const bool throughALink : {false, true}) {
    SCOPED_TRACE(throughALink ? "a link made mid-run" : "the file itself");
    SlowTrellan trellan;
    ASSERT_FALSE(trellan.earlier.empty());
    const fs::path t35 = trellan.run.dir / "p.T35";
    const fs::path mine = trellan.run.top.Path() / "mine.T35";
    WriteText(mine, "MINE\n");
    trellan.Start();
    ASSERT_GT(trellan.pid, 0);
    // The solve has begun once the new solution file's temporary is there.
    const bool solving = testing::WaitFor([&] { return HasTemporaryOf(trellan.run.dir, "p.T35"); });
    if (throughALink) {
      fs::permissions(mine, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      fs::remove(t35);
      fs::create_symlink(mine, t35);
    } else {
      fs::permissions(t35, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const int code = testing::ExitCode(trellan.pid);
    ASSERT_TRUE(solving);
    EXPECT_NE(code, 0) << trellan.Err();
    EXPECT_NE(trellan.Err().find("p.T35"), std::string::npos) << trellan.Err();
    EXPECT_NE(trellan.Err().find("Permission denied"), std::string::npos) << trellan.Err();
    if (throughALink) {
      EXPECT_EQ(ReadText(mine), "MINE\n");
      EXPECT_TRUE(fs::is_symlink(t35));
    } else {
      EXPECT_EQ(testing::ReadBytes(t35), trellan.earlier);
    }
    EXPECT_FALSE(HasTemporary(trellan.run.dir));
  }
}

// A run killed while it writes leaves its temporary; the next run in the
// directory removes it, whatever that run writes (here the example cavity's
// ELLFORM, which writes no p.T35).
TEST(OutputLayer, AKilledRunsTemporaryIsRemovedByTheNextRunInTheDirectory) {
  SlowTrellan trellan;
  trellan.Start();
  ASSERT_GT(trellan.pid, 0);
  const bool solving = testing::WaitFor([&] { return HasTemporaryOf(trellan.run.dir, "p.T35"); });
  kill(trellan.pid, SIGKILL);
  EXPECT_EQ(testing::ExitCode(trellan.pid), -1);
  ASSERT_TRUE(solving);
  ASSERT_TRUE(HasTemporaryOf(trellan.run.dir, "p.T35"));
  for (const char* program : {QZ_ELLFORM_PATH, QZ_DTLOSCEN_PATH}) {
    SCOPED_TRACE(program);
    WriteText(trellan.run.dir / ".q.T35.qztmp-abcdef", "killed\n");
    fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", trellan.run.dir / "cavity9.ELL",
                  fs::copy_options::overwrite_existing);
    WriteText(trellan.run.dir / "tank.DTL", TwoCells());
    const RunResult r = RunProgramIn(trellan.run.dir, program,
                                     std::string(program) == QZ_ELLFORM_PATH ? "cavity9" : "tank.DTL");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(HasTemporary(trellan.run.dir));
  }
  EXPECT_EQ(testing::ReadBytes(trellan.run.dir / "p.T35"), trellan.earlier);
}

// A dangling link at a result's name: the result is written where it points.
TEST(OutputLayer, ADanglingLinkAtTheSegmentFileIsWrittenWhereItPoints) {
  RunDir run;
  fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", run.dir / "cavity9.ELL");
  fs::create_directory(run.top.Path() / "shared");
  fs::create_symlink("../shared/9CELL1.SEG", run.dir / "9CELL1.SEG");
  const RunResult r = RunProgramIn(run.dir, QZ_ELLFORM_PATH, "cavity9", 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(run.dir / "9CELL1.SEG"));
  EXPECT_TRUE(ReadText(run.top.Path() / "shared/9CELL1.SEG").starts_with("; ELLFORM produced SEG file")) << r.err;
  EXPECT_TRUE(fs::exists(run.dir / "9CELL1.QB"));
  EXPECT_FALSE(HasTemporary(run.dir));
  EXPECT_FALSE(HasTemporary(run.top.Path() / "shared"));
}

// A real EPERM (an immutable .RDV, where chattr works) gives the system's
// reason, not a refusal, and does not fail the solve's scan table.
TEST(OutputLayer, ARealEpermIsNoRefusal) {
  RunDir run;
  WriteText(run.dir / "tank.DTL", TwoCells());
  WriteText(run.dir / "QZ.INI", "[GLOBAL]\nVOLTRINDATA YES\nOSCENSCAN YES\n");
  WriteText(run.dir / "tank.RDV", "USER\n");
  const std::string rdv = (run.dir / "tank.RDV").string();
  if (std::system(("chattr +i '" + rdv + "' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "chattr does not work here";
  const RunResult r = RunProgramIn(run.dir, QZ_DTLOSCEN_PATH, "tank.DTL");
  std::system(("chattr -i '" + rdv + "' >/dev/null 2>&1").c_str());
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("The results-table control file tank.RDV could not be written: Operation not permitted."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("which the run does not write over"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Error 509"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(run.dir / "tank.RDV"), "USER\n");
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// The scan table with OSCENSCAN ALWAYS: an earlier table that cannot be
// kept as OscenScan.OLD stays where it is (exit 2, the file named); a
// source that is no regular file (/dev/zero, a FIFO) is not copied, said,
// and the run goes on without a hang.
TEST(OutputLayer, ScanTableKeepsTheEarlierTableOrSaysWhy) {
  enum class Old { ReadOnly, Directory, DevZero, Fifo };
  for (const Old c : {Old::ReadOnly, Old::Directory, Old::DevZero, Old::Fifo}) {
    SCOPED_TRACE(static_cast<int>(c));
    RunDir run;
    WriteText(run.dir / "p.QT", ReadText(DataFile("post/pillbox.QT")));
    fs::copy_file(DataFile("post/pillbox.SEG"), run.dir / "p.SEG");
    WriteText(run.dir / "QZ.INI", "[GLOBAL]\nOSCENSCAN ALWAYS\n");
    const fs::path table = run.dir / "OscenScan.TBL", old = run.dir / "OscenScan.OLD";
    const bool kept = c == Old::ReadOnly || c == Old::Directory;
    if (c == Old::ReadOnly) {
      WriteText(table, "PREVIOUS\n");
      WriteText(old, "X\n");
      fs::permissions(old, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    } else if (c == Old::Directory) {
      WriteText(table, "PREVIOUS\n");
      fs::create_directory(old);
    } else if (c == Old::DevZero) {
      fs::create_symlink("/dev/zero", table);
    } else {
      ASSERT_EQ(mkfifo(table.c_str(), 0600), 0);
    }
    const RunResult r = RunProgramIn(run.dir, QZ_TRELLAN_PATH, "p.QT", 60);
    if (kept) {
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_NE(r.err.find("File OscenScan.OLD could not be created or written"), std::string::npos) << r.err;
      EXPECT_EQ(ReadText(table), "PREVIOUS\n");
    } else if (c == Old::DevZero) {
      EXPECT_EQ(r.exitCode, 0) << r.err;  // the new table goes to the device
      EXPECT_NE(r.err.find("File OscenScan.TBL is not copied to OscenScan.OLD: it is not a regular file"),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(fs::exists(old));
    } else {
      EXPECT_EQ(r.exitCode, 2) << r.err;  // a FIFO is not replaced by a table
      EXPECT_NE(r.err.find("File OscenScan.TBL could not be created or written: it is a pipe"), std::string::npos)
          << r.err;
      EXPECT_FALSE(fs::exists(old));
    }
    EXPECT_FALSE(HasTemporary(run.dir));
  }
}

// A scratch file of the chain that cannot be written (a read-only file of
// the user's at the boundary-point files' names; a device, such as a link to
// /dev/full, or a pipe there, neither of which gives back what was written)
// fails the run as any output does: 2, not the input fault's 1, the file
// named; what was there is kept.
TEST(OutputLayer, AScratchFileThatCannotBeWrittenEndsWithTwo) {
  enum class At { Device, ReadOnly, Fifo };  // what is at the scratch file's name
  struct Case {
    const char* program;
    const char* scratch;
    At at;
    const char* reason;
  };
  const Case cases[] = {
      {QZ_TRELLAN_PATH, "TAPE36", At::Device, "could not be opened: it is not a regular file, which the run needs to read back"},
      {QZ_TRELLAN_PATH, "TAPE36", At::ReadOnly, "could not be opened: Permission denied"},
      {QZ_TRELLAN_PATH, "TAPE37", At::Device, "could not be opened: it is not a regular file, which the run needs to read back"},
      {QZ_TRELLAN_PATH, "TAPE37", At::ReadOnly, "could not be opened: Permission denied"},
      {QZ_TRELLAN_PATH, "TAPE37", At::Fifo, "could not be opened: it is a pipe (FIFO), which the run does not replace"},
      {QZ_DTLOSCEN_PATH, "TAPE36", At::Device, "could not be opened: it is not a regular file, which the run needs to read back"},
      {QZ_DTLOSCEN_PATH, "TAPE36", At::ReadOnly, "could not be opened: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.scratch + " " + std::to_string(static_cast<int>(c.at)));
    RunDir run;
    std::string arguments;
    if (c.program == std::string(QZ_DTLOSCEN_PATH)) {
      WriteText(run.dir / "tank.DTL", TwoCells());
      arguments = "tank.DTL";
    } else if (c.scratch == std::string("TAPE36")) {
      WriteText(run.dir / "p.QT", ReadText(DataFile("post/pillbox.QT")));
      fs::copy_file(DataFile("post/pillbox.SEG"), run.dir / "p.SEG");
      arguments = "p.QT";
    } else {
      // An input whose Dirichlet region is held in TAPE37.
      WriteText(run.dir / "p.QT", ReadText(DataFile("mesh/rectangle_lines.QT")));
      arguments = "p.QT";
    }
    const fs::path scratch = run.dir / c.scratch;
    if (c.at == At::Device) {
      fs::create_symlink("/dev/full", scratch);
    } else if (c.at == At::Fifo) {
      ASSERT_EQ(mkfifo(scratch.c_str(), 0644), 0);
    } else {
      WriteText(scratch, "USER\n");
      fs::permissions(scratch, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const RunResult r = RunProgramIn(run.dir, c.program, arguments, 60);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("The file " + std::string(c.scratch) + " " + c.reason + "."), std::string::npos) << r.err;
    if (c.at == At::Device) {
      EXPECT_TRUE(fs::is_symlink(scratch));
    } else if (c.at == At::Fifo) {
      EXPECT_TRUE(fs::is_fifo(scratch));
    } else {
      EXPECT_EQ(ReadText(scratch), "USER\n");
    }
    EXPECT_FALSE(HasTemporary(run.dir));
  }
}

// One run of the chain per directory: a run that finds its directory held
// (as a running DTLoscen or Trellan holds it) ends at once with 75, naming
// the directory and who holds it, and touches none of its files.
TEST(OutputLayer, ARunInADirectoryHeldByAnotherTriesAgainLater) {
  for (const char* input : {"tank.DTL", "pillbox.QT"}) {
    SCOPED_TRACE(input);
    RunDir run;
    WriteInput(run.dir, input);
    const std::vector<std::string> files = FilesIn(run.dir);
    const int held = open(run.dir.c_str(), O_RDONLY | O_DIRECTORY);  // as the first run holds it
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const RunResult r =
        RunProgramIn(run.dir, input == std::string("tank.DTL") ? QZ_DTLOSCEN_PATH : QZ_TRELLAN_PATH, input, 60);
    close(held);
    EXPECT_EQ(r.exitCode, 75) << r.err;
    EXPECT_NE(r.err.find("Another run holds the directory " + run.dir.string() + " (test_apps, process " +
                         std::to_string(getpid()) + "): two runs there"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(FilesIn(run.dir), files);
  }
}

// ELLFORM's .QB and .SEG are one pair: a .SEG that cannot be written (a link
// into a directory that does not exist) leaves the earlier .QB as it was.
TEST(OutputLayer, EllformsPairIsWrittenWholeOrNotAtAll) {
  RunDir run;
  fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", run.dir / "cavity9.ELL");
  WriteText(run.dir / "9CELL1.QB", "MYQB\n");
  fs::create_symlink("shared/9CELL1.SEG", run.dir / "9CELL1.SEG");
  const RunResult r = RunProgramIn(run.dir, QZ_ELLFORM_PATH, "cavity9", 60);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("9CELL1"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(run.dir / "9CELL1.QB"), "MYQB\n");
  EXPECT_TRUE(fs::is_symlink(run.dir / "9CELL1.SEG"));
  EXPECT_FALSE(HasTemporary(run.dir));
}

}  // namespace
}  // namespace qz
