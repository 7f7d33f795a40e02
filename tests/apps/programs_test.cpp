// The programs as a user starts them, each a child process without a
// terminal, settings or preferences of the user: their options and usage
// text, and Trellan's one-go run of the solver chain on real inputs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/run/preferences.h"
#include "tests/common/scoped_env.h"
#include "tests/common/child_process.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;

using RunResult = testing::ProgramRun;
using testing::FilesIn;
using testing::RunProgramIn;

struct Program {
  const char* name;
  const char* path;
};
const Program kPrograms[] = {
    {"DTLoscen", QZ_DTLOSCEN_PATH}, {"ELLFORM", QZ_ELLFORM_PATH}, {"Trellan", QZ_TRELLAN_PATH}};

// -h and --help print the usage with every exit code on stdout, --version the
// name and version; none of them is taken for a file, and nothing is written.
// The code lines a caller acts on say what each program does: a missing file
// ends with 70 in all three (the case below).
TEST(ProgramOptions, HelpAndVersionPrintAndEndWithZero) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    std::string help;
    for (const char* option : {"-h", "--help"}) {
      const RunResult run = RunProgramIn(dir.Path(), p.path, option);
      EXPECT_EQ(run.exitCode, 0) << option << run.err;
      EXPECT_EQ(run.err, "") << option;
      EXPECT_EQ(run.out.rfind(std::string("Usage: ") + p.name + " [", 0), 0u) << run.out;
      for (const char* code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  70 ", "\n  130 ", "\n  143 "})
        EXPECT_NE(run.out.find(code), std::string::npos) << code << run.out;
      EXPECT_NE(run.out.find("\n  70   no file named or chosen, or the named file does not exist\n"), std::string::npos)
          << run.out;
      // 75: every program holds the directory it writes.
      EXPECT_NE(run.out.find("\n  75   another run of DTLoscen, Trellan or ELLFORM holds the"), std::string::npos)
          << run.out;
      if (!help.empty()) {
        EXPECT_EQ(run.out, help);
      }
      help = run.out;
    }
    const RunResult version = RunProgramIn(dir.Path(), p.path, "--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string(p.name) + " 7.17  released 1-13-2006\nRF Cavity Design Suite Torvel Quazel\n");
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(FilesIn(dir.Path()).empty()) << FilesIn(dir.Path()).front();
  }
  // Trellan's 1 is a fault of an input that exists; its help says how it
  // looks for an input when none is named.
  TempDir dir;
  const std::string trellan = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "--help").out;
  for (const char* line :
       {"\n  1    fault in an existing input (mesh-generator error, or cannot be read),\n"
        "       an input that a file of the chain would write over, or a standard\n"
        "       output redirected to the input, its segment file or a file of the chain\n",
        "proposing the input of its last run", "Without either it prints this usage on stderr and ends with 70.",
        "Stored\nenergy, wall power and r/Q are those of the part modelled"})
    EXPECT_NE(trellan.find(line), std::string::npos) << line << "\n" << trellan;
  // ELLFORM runs no stage that pauses for a stop menu; DTLoscen's help says
  // how its question after a Stop is answered.
  const std::string ellform = RunProgramIn(dir.Path(), QZ_ELLFORM_PATH, "--help").out;
  EXPECT_EQ(ellform.find("stop menu"), std::string::npos) << ellform;
  EXPECT_NE(ellform.find("\n  130  stopped by Ctrl-C (SIGINT)\n"), std::string::npos) << ellform;
  const std::string dtloscen = RunProgramIn(dir.Path(), QZ_DTLOSCEN_PATH, "--help").out;
  EXPECT_NE(dtloscen.find("y is Yes (130); Enter, n or no answer\nin the message time is No."), std::string::npos)
      << dtloscen;
}

// A run log that cannot be opened at the start (a directory at its name)
// ends DTLoscen with 1 before anything is written, as its help says.
TEST(ProgramOptions, DTLoscensRunLogThatCannotBeOpenedEndsWith1AsItsHelpSays) {
  TempDir dir;
  fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "tank01.DTL", "tank01.DTL");
  fs::create_directory("tank01.LOG");
  const RunResult run = RunProgramIn(dir.Path(), QZ_DTLOSCEN_PATH, "tank01.DTL");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("Cannot open the run log "), std::string::npos) << run.err;
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"tank01.DTL", "tank01.LOG"}));
  EXPECT_NE(RunProgramIn(dir.Path(), QZ_DTLOSCEN_PATH, "--help")
                .out.find("\n  1    fault in the control file, or the run log <root>.LOG cannot be opened\n"
                          "       at the start (nothing is run)\n"),
            std::string::npos);
}

// Without an argument and without a terminal nobody can choose a file: the
// usage goes to stderr and the program ends with 70. A named file that does
// not exist gets its box, not the usage, and the same exit code.
TEST(ProgramOptions, NoFileAndNoTerminalGivesTheUsageAndExit70) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    const RunResult help = RunProgramIn(dir.Path(), p.path, "--help");
    const RunResult bare = RunProgramIn(dir.Path(), p.path, "");
    EXPECT_EQ(bare.exitCode, 70);
    EXPECT_EQ(bare.out, "");
    EXPECT_NE(bare.err.find(help.out), std::string::npos) << bare.err;
    const RunResult missing = RunProgramIn(dir.Path(), p.path, "gone");
    EXPECT_EQ(missing.exitCode, 70);
    EXPECT_EQ(missing.err.find("Usage:"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
  }
}

// A named file that is missing, or a directory, ends every program with 70
// and says why on stderr, in no-screen mode too (noscreen.txt, as
// SCREENOUTPUT=NO), where Trellan's resolution shows no box: its error and
// its lines stand on one line there, with what the name is when it is a
// directory. Nothing is written.
TEST(ProgramOptions, ANamedFileThatIsNoFileIsSaidInEveryMode) {
  const struct {
    const Program& program;
    const char* extension;
  } programs[] = {{kPrograms[0], ".DTL"}, {kPrograms[1], ".ELL"}, {kPrograms[2], ".QT"}};
  for (const auto& p : programs) {
    for (const bool directory : {false, true}) {
      for (const bool noScreen : {false, true}) {
        const std::string name = std::string("cell") + p.extension;
        SCOPED_TRACE(std::string(p.program.name) + (directory ? " directory" : " missing") +
                     (noScreen ? " no-screen" : " screen"));
        TempDir dir;
        if (directory) fs::create_directory(name);
        if (noScreen) std::ofstream("noscreen.txt") << "";
        const std::vector<std::string> before = FilesIn(dir.Path());
        const RunResult run = RunProgramIn(dir.Path(), p.program.path, name);
        EXPECT_EQ(run.exitCode, 70) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("does not exist"), std::string::npos) << run.err;
        EXPECT_EQ(FilesIn(dir.Path()), before);
        if (std::string(p.program.name) != "Trellan" || !noScreen) continue;
        const std::string said = "Trellan: Error 201: The following file requested on the command line does not "
                                 "exist in the indicated directory or may be in use by another application: File: " +
                                 name + " Dir:  " + dir.Path().string() +
                                 (directory ? "; it is a directory, not a file\n" : "\n");
        EXPECT_EQ(run.err, said);
      }
    }
  }
}

// An unknown option or an argument after the file name is refused, by its
// name and the usage line on stderr, with 64; nothing is read or written.
TEST(ProgramOptions, UnknownOptionAndExtraArgumentAreRefusedWith64) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    const std::string usage = std::string("Usage: ") + p.name;
    const std::string versionLine = std::string("\n       ") + p.name + " -h | --help | --version\n";
    const struct {
      const char* arguments;
      std::string refusal;
    } cases[] = {{"--bogus", "unknown option --bogus"},
                 {"-x a", "unknown option -x"},
                 {"a --bogus", "unknown option --bogus"},
                 {"a b", "extra argument b"},
                 {"a b c", "extra argument b"},
                 {"-- a b", "extra argument b"},
                 {"--bogus -- a", "unknown option --bogus"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.arguments);
      const RunResult run = RunProgramIn(dir.Path(), p.path, c.arguments);
      EXPECT_EQ(run.exitCode, 64) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind(std::string(p.name) + ": " + c.refusal + "\n" + usage + " [", 0), 0u) << run.err;
      EXPECT_TRUE(run.err.ends_with(versionLine)) << run.err;
      EXPECT_TRUE(FilesIn(dir.Path()).empty()) << FilesIn(dir.Path()).front();
    }
    // After "--" a name that starts with "-" is the file's, even an option's.
    for (const char* arguments : {"-- -x", "-- --help", "-- -x.Q"}) {
      SCOPED_TRACE(arguments);
      const RunResult run = RunProgramIn(dir.Path(), p.path, arguments);
      EXPECT_EQ(run.exitCode, 70) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(std::string("[") + (arguments + 3)), std::string::npos) << run.err;
    }
    EXPECT_NE(RunProgramIn(dir.Path(), p.path, "--help").out.find(
                  "\n  64   an unknown option or an extra argument on the command line\n"),
              std::string::npos);
  }
}

// Runs the program in the current directory with its stdout on the
// descriptor (stderr kept); SIGPIPE ignored when asked, as a shell's
// `trap '' PIPE` leaves it to the programs it starts.
RunResult RunWithStdout(const char* program, const std::vector<std::string>& arguments, int out,
                        bool ignorePipe = false) {
  const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto previous = std::signal(SIGPIPE, ignorePipe ? SIG_IGN : SIG_DFL);
  const pid_t pid = testing::StartProgram(program, arguments, -1, out, err);
  std::signal(SIGPIPE, previous);
  close(err);
  RunResult run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadText("stderr.txt");
  fs::remove("stderr.txt");
  return run;
}

// The standard output is checked like every other output: a write that
// fails (a full disk, a pipe whose reader is gone while SIGPIPE is ignored)
// ends the program with 2 and a line on stderr, never with 0, as the help
// of each says.
TEST(ProgramOptions, StandardOutputThatCannotBeWrittenEndsWith2) {
  TempDir dir;
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (const Program& p : kPrograms) {
    std::string help = RunProgramIn(dir.Path(), p.path, "--help").out;
    for (std::size_t at; (at = help.find("\n       ")) != std::string::npos;) help.replace(at, 8, " ");
    const std::size_t two = help.find("\n  2    ");
    ASSERT_NE(two, std::string::npos) << help;
    EXPECT_NE(help.substr(two, help.find('\n', two + 1) - two).find("the standard output could not be written"),
              std::string::npos)
        << help;
  }
  for (const Program& p : kPrograms)
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(p.name) + " " + option);
      const RunResult run = RunWithStdout(p.path, {option}, full);
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_EQ(run.err,
                std::string(p.name) +
                    ": cannot write the standard output: No space left on device; what it should have shown is lost.\n");
    }
  for (const char* file : {"pillbox.QT", "pillbox.SEG"}) fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / file, file);
  const RunResult onFullDisk = RunWithStdout(QZ_TRELLAN_PATH, {"pillbox.QT"}, full);
  close(full);
  EXPECT_EQ(onFullDisk.exitCode, 2);
  EXPECT_NE(onFullDisk.err.find("Trellan: cannot write the standard output: No space left on device"),
            std::string::npos)
      << onFullDisk.err;
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  close(pipe[0]);
  const RunResult readerGone = RunWithStdout(QZ_TRELLAN_PATH, {"pillbox.QT"}, pipe[1], true);
  close(pipe[1]);
  EXPECT_EQ(readerGone.exitCode, 2);
  EXPECT_NE(readerGone.err.find("Trellan: cannot write the standard output: Broken pipe"), std::string::npos)
      << readerGone.err;
}

// A standard output redirected to a file of the run would take the summary
// into a listing written in place, lose it to a listing that replaces the
// file, or write it into the segment file: refused before any stage, with 1.
TEST(Trellan, StandardOutputOnAFileOfTheRunIsRefused) {
  const struct {
    const char* folder;
    const char* input;  // with <root>.SEG beside it in the folder
    const char* file;
    const char* says;
  } cases[] = {
      {"post", "pillbox.QT", "OUTTRE.TXT", "the mesh generator's listing"},
      {"post", "pillbox.QT", "pillbox.QZO", "the post-processor listing"},
      {"post", "pillbox.QT", "pillbox.SEG", "the standard output is the segment file"},
      // A table the segment file asks for, read on its own before the chain.
      {"ell", "4CFIX1.QB", "TBETA01.TBL", "the transit-time table asked for by 4CFIX1.SEG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const fs::path input = fs::path(QZ_TEST_DATA) / c.folder / c.input;
    fs::copy_file(input, c.input);
    fs::copy_file(fs::path(input).replace_extension(".SEG"), fs::path(c.input).replace_extension(".SEG"));
    const std::string before = ReadText(c.file);
    const int out = open(c.file, O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(out, 0);
    const RunResult run = RunWithStdout(QZ_TRELLAN_PATH, {c.input}, out);
    close(out);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Send the summary to another file; no results."), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(c.file), before);
  }
}

// One figure of Trellan's summary: its value and its unit ("" without one);
// NaN when the line is missing.
struct Printed {
  double value = std::nan("");
  std::string unit;
};
Printed Figure(const std::string& out, const std::string& name) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + "  ", 0) != 0) continue;
    std::istringstream words(line.substr(name.size()));
    Printed p;
    if (!(words >> p.value)) return {};
    std::getline(words >> std::ws, p.unit);
    return p;
  }
  return {};
}

// The text with its first "from" replaced by "to".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

fs::path PostData(const char* name) { return fs::path(QZ_TEST_DATA) / "post" / name; }

// The pillbox R 10 cm, L 8 cm at a 0.5 cm mesh, named without its extension
// from another directory: the files go beside the input, and the summary
// gives the TM010 mode's figures with their units, within what the mesh
// allows (frequency 4e-5, Q and T 0.2 %, the field-level figures 2 %).
TEST(Trellan, PillboxEndToEndWithUnits) {
  TempDir dir;
  fs::create_directory("cavity");
  for (const char* file : {"pillbox.QT", "pillbox.SEG"}) fs::copy_file(PostData(file), fs::path("cavity") / file);
  const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "cavity/pillbox");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // Beside the cavity's directory only the preference file (QZDIR is here).
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"QZ95.PRF", "cavity"}));
  for (const char* file : {"pillbox.QZO", "pillbox.T35", "OUTTRE.TXT", "OUTOSC.TXT"})
    EXPECT_TRUE(fs::exists(fs::path("cavity") / file)) << file;
  // Trellan's own run has no setup parameters to list.
  EXPECT_EQ(ReadText(fs::path("cavity") / "pillbox.QZO").find("originated with the program"), std::string::npos);

  struct Expected {
    const char* name;
    double value;
    double relative;
    const char* unit;
  };
  const Expected figures[] = {
      {"Frequency", 1147.42528, 4e-5, "MHz"},       {"E0", 1.0, 1e-12, "MV/m (the field level of the figures)"},
      {"Q", 22781.29, 2e-3, ""},                     {"T", 0.4877264, 2e-3, ""},
      {"ZTT", 20.0529, 2e-2, "MOhm/m"},              {"r/Q", 70.4187, 2e-2, "Ohm"},
      {"Stored energy", 2.998749e-3, 2e-2, "J"},     {"Wall power", 948.9997, 2e-2, "W"},
      {"Emax", 1.0, 2e-2, "MV/m"},
  };
  for (const Expected& e : figures) {
    SCOPED_TRACE(e.name);
    const Printed p = Figure(run.out, e.name);
    EXPECT_NEAR(p.value, e.value, e.relative * e.value) << run.out;
    EXPECT_EQ(p.unit, e.unit);
  }
  EXPECT_NE(run.out.find("\nListing: " + (dir.Path() / "cavity" / "pillbox.QZO").string() + "\n"), std::string::npos)
      << run.out;
  // A full cavity: no remark on a half; a search of several cycles: no
  // remark on its first trial.
  EXPECT_NE(run.out.find("\nStored energy, wall power and r/Q are those of the part modelled.\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("first trial"), std::string::npos) << run.out;
}

// The summary's note on the part of a cavity its extensive figures cover.
constexpr const char* kPartModelledNote =
    "\nStored energy, wall power and r/Q are those of the part modelled (an ELLFORM .QB: half the cavity).\n";

// The example cavity as ELLFORM writes it, the search aimed just above the
// pi mode: every cell filled, the largest transit-time factor of the
// passband (the README's figures), and the note that the figures are those
// of the half modelled.
TEST(Trellan, ExampleCavityPiModeFromItsQb) {
  TempDir dir;
  fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "cavity9.ELL");
  ASSERT_EQ(RunProgramIn(dir.Path(), QZ_ELLFORM_PATH, "cavity9.ELL").exitCode, 0);
  std::string qb = ReadText("9CELL1.QB");
  const std::size_t at = qb.find("\nFREQ=1300 ");
  ASSERT_NE(at, std::string::npos) << qb;
  qb.replace(at + 6, 4, "1289.5");
  std::ofstream("9CELL1.QB") << qb;

  const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "9CELL1.QB");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NEAR(Figure(run.out, "Frequency").value, 1289.34, 0.01) << run.out;
  EXPECT_NEAR(Figure(run.out, "T").value, 0.754, 0.002) << run.out;
  EXPECT_GT(Figure(run.out, "r/Q").value, 400.0) << run.out;
  EXPECT_EQ(Figure(run.out, "E0").value, 25.0);
  EXPECT_NE(run.out.find(kPartModelledNote), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nListing: " + (dir.Path() / "9CELL1.QZO").string() + "\n"), std::string::npos);
}

// A table of T over beta that ends at beta 1 (BETASTOP 1) gives a velocity
// warning per cell (a box each at a terminal); the example cavity's table
// stops at 0.99, without them, and every figure of the summary is the same.
TEST(Trellan, ExampleCavityVelocityWarningsChangeNoFigure) {
  std::string summary[2];
  std::size_t warnings[2] = {};
  const char* stops[2] = {"BETASTOP 1.0", "BETASTOP 0.99"};
  for (int i = 0; i < 2; ++i) {
    TempDir dir;
    const std::string example = ReadText(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL");
    ASSERT_NE(example.find("\nBETASTOP 0.99 "), std::string::npos) << example;
    std::ofstream("cavity9.ELL") << Replaced(example, "BETASTOP 0.99", stops[i]);
    ASSERT_EQ(RunProgramIn(dir.Path(), QZ_ELLFORM_PATH, "cavity9.ELL").exitCode, 0);
    const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "9CELL1.QB");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string unphysical = "The particle velocity BETA = 1 calculated for cell ";
    for (std::size_t at = run.err.find(unphysical); at != std::string::npos; at = run.err.find(unphysical, at + 1))
      ++warnings[i];
    // The figures, without the first line and the listing's path.
    summary[i] = run.out.substr(run.out.find('\n'), run.out.find("\nListing: ") - run.out.find('\n'));
  }
  EXPECT_EQ(warnings[0], 5u);
  EXPECT_EQ(warnings[1], 0u);
  EXPECT_EQ(summary[0], summary[1]);
  EXPECT_NE(summary[0].find("\nFrequency "), std::string::npos) << summary[0];
}

// Each way the chain can fail: the exit code, what Trellan says, and no
// figures that could be taken for a mode's.
TEST(Trellan, FailuresEndWithTheirCodeAndSaySo) {
  struct Case {
    const char* what;
    std::string qt;   // "" = the pillbox's
    std::string seg;  // "" = the pillbox's
    int exitCode;
    const char* message;
  };
  const std::string pillbox = ReadText(PostData("pillbox.QT"));
  const Case cases[] = {
      {"no convergence", Replaced(pillbox, "FREQ=1147.4253", "FREQ=1e-6"), "", 2,
       "Trellan: the resonance search did not converge; its last trial frequency was "},
      // The pair beside the input is the unconverged search's, and it says so.
      {"a tolerance no search reaches", Replaced(pillbox, "EPSIK=1e-6", "EPSIK=0"), "", 2,
       "set a tolerance the search can reach (EPSIK in the input, 1E-04 by default).\nTrellan: the listing and "
       "solution file beside the input are this run's, both of the search that did not converge, at "},
      {"input fault",
       "Bad box\n&REG KPROB=1, DX=0.5, XREG=3,2 &\n&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n&PO X=0,Y=0 &\n", "",
       1, "Trellan: Error 378 in Trellan: "},
      {"post-processor error", "", "E0 = 1000000\nFieldSegments\n 1 2 99\nEndData\nEnd\n", 2,
       "Trellan: Error 619 in QZO: "},
      // Segment-file values beyond the 32-bit range are named, never taken as 0.
      {"segment beyond 32 bits", "", "E0 = 1000000\nFieldSegments\n 1 2 99999999999999999999\nEndData\nEnd\n",
       2, "Trellan: Error 619 in QZO: "},
      {"segment at -2^31", "", "E0 = 1000000\nFieldSegments\n 1 2 -2147483648\nEndData\nEnd\n", 2,
       "Trellan: Error 619 in QZO: "},
      {"half stems 2^31-1", "", "E0 = 1000000\nNumberOfHalfStems = 2147483647\nFieldSegments\n 1 2 3\nEndData\nEnd\n",
       2, "Trellan: Error 611 in QZO: "},
      {"half stems 1e10", "", "E0 = 1000000\nNumberOfHalfStems = 1e10\nFieldSegments\n 1 2 3\nEndData\nEnd\n", 2,
       "Trellan: Error 611 in QZO: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream("p.QT") << (c.qt.empty() ? pillbox : c.qt);
    std::ofstream("p.SEG") << (c.seg.empty() ? ReadText(PostData("pillbox.SEG")) : c.seg);
    const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "p.QT");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// In no-screen mode (noscreen.txt, as SCREENOUTPUT=NO) the warning boxes
// are skipped; one whose warning fails the run says it on stderr all the
// same: an earlier scan table that cannot be kept as a read-only
// OscenScan.OLD ends with 2 and a line naming that file.
TEST(Trellan, AWarningThatFailsTheRunIsSaidInNoScreenMode) {
  TempDir dir;
  std::ofstream("p.QT") << ReadText(PostData("pillbox.QT"));
  std::ofstream("p.SEG") << ReadText(PostData("pillbox.SEG"));
  std::ofstream("QZ.INI") << "[GLOBAL]\nOSCENSCAN ALWAYS\n";
  std::ofstream("noscreen.txt") << "";
  std::ofstream("OscenScan.TBL") << "PREVIOUS\n";
  std::ofstream("OscenScan.OLD") << "X\n";
  fs::permissions("OscenScan.OLD", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "p.QT");
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("Trellan: File OscenScan.OLD could not be created or written: "), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("[Warning"), std::string::npos) << run.err;  // no box
  EXPECT_EQ(ReadText("OscenScan.TBL"), "PREVIOUS\n");
}

// Without a segment file that describes the cavity the post-processor
// would work from its defaults: Trellan prints the frequency and, in place
// of every figure, what they need, and ends with 2. A FIFO at the segment
// file's name, even one a writer holds open without writing, is no file to
// read and does not hold the run.
TEST(Trellan, WithoutAUsableSegmentFileOnlyTheFrequency) {
  const struct {
    const char* what;
    const char* seg;  // nullptr: none; "fifo", "directory": those at its name
    const char* reason;
  } cases[] = {
      {"none", nullptr, "there is none"},
      {"empty", "", "it is empty"},
      {"fifo", "fifo", "it is not a regular file"},
      {"directory", "directory", "it is not a regular file"},
      {"no field segment", "; settings only\nE0 = 1000000\nEnd\n", "it lists no field segment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::copy_file(PostData("pillbox.QT"), "p.QT");
    const std::string seg = c.seg == nullptr ? "none" : c.seg;
    int writer = -1;
    if (seg == "fifo") {
      ASSERT_EQ(mkfifo("p.SEG", 0644), 0);
      writer = open("p.SEG", O_RDWR);
      ASSERT_GE(writer, 0);
    } else if (seg == "directory")
      fs::create_directory("p.SEG");
    else if (c.seg != nullptr)
      std::ofstream("p.SEG") << seg;
    const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "p.QT", 60);
    if (writer >= 0) close(writer);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "Trellan results for " + (dir.Path() / "p.QT").string() +
                           "\nFrequency          1147.383951 MHz\nNo figures of merit: they need the segment file "
                           "p.SEG beside the input (" + c.reason + ").\n");
  }
}

// The example cavity without a usable segment file: the post-processor works
// from its defaults, whose particle velocity over the whole half cavity is
// unphysical (BETA 5.45). Trellan prints none of those figures, so it shows
// no warning about them; the listing keeps the warning.
TEST(Trellan, ExampleCavityWithoutItsSegmentFileShowsNoWarningOnFiguresNotPrinted) {
  const struct {
    const char* what;
    const char* seg;  // nullptr: none
  } cases[] = {{"none", nullptr}, {"no field segment", "; settings only\nE0 = 25000000\nEnd\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "cavity9.ELL");
    ASSERT_EQ(RunProgramIn(dir.Path(), QZ_ELLFORM_PATH, "cavity9.ELL").exitCode, 0);
    fs::remove("9CELL1.SEG");
    if (c.seg != nullptr) std::ofstream("9CELL1.SEG") << c.seg;
    const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "9CELL1.QB");
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NEAR(Figure(run.out, "Frequency").value, 1280.15, 0.01) << run.out;
    EXPECT_NE(run.out.find("No figures of merit: they need the segment file 9CELL1.SEG"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(ReadText("9CELL1.QZO").find("\nWarning 182\nThe particle velocity BETA = 5.45"), std::string::npos);
  }
}

// Without its own segment file the post-processor takes SEGDATA beside the
// input, which may describe another cavity: the summary names the file the
// figures rest on.
TEST(Trellan, FiguresFromTheDefaultSegmentFileSayWhichFile) {
  TempDir dir;
  fs::copy_file(PostData("pillbox.QT"), "p.QT");
  fs::copy_file(PostData("pillbox.SEG"), "SEGDATA");
  const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "p.QT");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\nThe figures rest on the segment file SEGDATA, read in place of p.SEG (there is none).\n"),
            std::string::npos)
      << run.out;
  // With its own file beside it, SEGDATA is not read and not named.
  fs::copy_file(PostData("pillbox.SEG"), "p.SEG");
  const RunResult own = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "p.QT");
  EXPECT_EQ(own.exitCode, 0) << own.err;
  EXPECT_EQ(own.out.find("SEGDATA"), std::string::npos) << own.out;
}

// A search that converged at its first trial (a large EPSIK, the slope
// DSLOPE=-1 taken as given) may have stopped short of a mode: Trellan
// searches again from each frequency found until a first trial moves by a
// negligible step, and ends at the mode that a tight EPSIK gives in one
// search, with the files of its last search.
TEST(Trellan, AFirstTrialEndingIsSearchedAgainUntilItSettles) {
  TempDir dir;
  std::ofstream("p.QT") << Replaced(ReadText(PostData("pillbox.QT")), "FREQ=1147.4253, EPSIK=1e-6",
                                    "FREQ=1150, EPSIK=1e-2, DSLOPE=-1");
  fs::copy_file(PostData("pillbox.SEG"), "p.SEG");
  const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "p.QT");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\nFrequency          1147.383951 MHz\nThe resonance search ended at its first trial, as a "
                         "false stop can: Trellan searched again from the frequency found (1150 -> 1147.448623 -> "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(" MHz from its start, less than a hundredth of the default tolerance (EPSIK 1E-04; the "
                         "input's is looser): a mode.\nThe files and the figures are those of the last search.\nE0 "),
            std::string::npos)
      << run.out;
  EXPECT_NE(ReadText("OUTOSC.TXT").find("Final frequency = 1147.384"), std::string::npos);
  EXPECT_EQ(ReadText("OUTOSC.TXT").find("Initial frequency = 1150"), std::string::npos);
}

// The example cavity's pi mode (1289.3377 MHz) and a false stop below it,
// each a search that ends at its first trial: a start at the mode is said to
// be a mode, with the figures of the mode; a start 0.038 MHz below it is
// searched again until the step is negligible; the false stop from 1283.9
// MHz, searched again, moves on to the mode below and is said to be none;
// with a loose EPSIK (1e-2) the same false stop is not called a mode: its
// searches again creep toward the mode above and stop at their cap.
// The figures of a field solved more than negligibly far from the frequency
// reported say where it was solved.
TEST(Trellan, ExampleCavityFirstTrialEndsAreConfirmedOrRefused) {
  const struct {
    const char* start;
    double frequency;
    const char* verdict;
    bool fieldElsewhere;  // the line on where the field was solved
  } cases[] = {
      {"1289.337702", 1289.337702,
       "\nThe resonance search ended at its first trial, under 0.000001 MHz from its start, less than a hundredth of "
       "its tolerance (EPSIK): a mode.\nE0 ",
       false},
      {"1289.3", 1289.337702, " MHz from its start, less than a hundredth of its tolerance (EPSIK): a mode.\n", false},
      {"1283.9", 1280.148514,
       "\nThe last search went on to another frequency, in 5 cycles: 1283.961497 MHz is no mode.\n", true},
      {"1283.9 EPSIK=1e-2", 1285.230407,
       "(1283.9 -> 1283.961497 -> 1284.081137 -> 1284.306026 -> 1284.694011 -> 1285.230407 MHz).\nThe last search "
       "too ended at its first trial, 0.536396 MHz from its start, more than a hundredth of the default tolerance "
       "(EPSIK 1E-04; the input's is looser): the frequency may not be a mode.\n",
       true},
  };
  TempDir dir;
  fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "cavity9.ELL");
  ASSERT_EQ(RunProgramIn(dir.Path(), QZ_ELLFORM_PATH, "cavity9.ELL").exitCode, 0);
  const std::string qb = ReadText("9CELL1.QB");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    std::ofstream("9CELL1.QB") << Replaced(qb, "\nFREQ=1300 ", std::string("\nFREQ=") + c.start + " ");
    const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "9CELL1.QB");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NEAR(Figure(run.out, "Frequency").value, c.frequency, 2e-6) << run.out;
    EXPECT_NE(run.out.find(c.verdict), std::string::npos) << run.out;
    const bool mayNot = std::string(c.verdict).find("may not") != std::string::npos;
    EXPECT_EQ(run.out.find("may not be a mode") != std::string::npos, mayNot) << run.out;
    if (mayNot) {
      EXPECT_EQ(run.out.find(": a mode."), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.out.find("\nThe figures are of the field solved at the last trial, ") != std::string::npos,
              c.fieldElsewhere)
        << run.out;
    // At the pi mode the figures are those of its own field, 466.50 Ohm.
    if (c.frequency > 1289.0) {
      EXPECT_NEAR(Figure(run.out, "r/Q").value, 466.50, 0.05) << run.out;
    }
  }
}

// A mesh beyond the mesh generator's limit, from a tiny DX in a .QT or in
// the example cavity's .QB, is refused in the words DTLoscen and ELLFORM
// use, before any allocation, as a fault of the input.
TEST(Trellan, AMeshTooFineIsRefusedAsTheMainProgramsRefuseIt) {
  TempDir dir;
  fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "cavity9.ELL");
  ASSERT_EQ(RunProgramIn(dir.Path(), QZ_ELLFORM_PATH, "cavity9.ELL").exitCode, 0);
  const std::string qb = Replaced(ReadText("9CELL1.QB"), "DX=0.2306095830769", "DX=1e-6");
  std::ofstream("9CELL1.QB") << qb;
  std::ofstream("p.QT") << Replaced(ReadText(PostData("pillbox.QT")), "DX=0.5", "DX=1e-5");
  const std::pair<const char*, std::string> cases[] = {
      {"p.QT", "Problem p: the mesh spacing 1.0E-05 cm (DX) gives a logical mesh of 9.238E+11 points"},
      {"9CELL1.QB", "Problem 9CELL1: the mesh spacing 1.0E-06 cm (DX) gives a logical mesh of "}};
  for (const auto& [input, refusal] : cases) {
    const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, input);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("\nTrellan: " + refusal), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" points (KMAX x LMAX); the mesh generator takes at most 10000000.  Increase DX."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("memory"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// Without a name Trellan takes the input as a stage started on its own
// does: here the suite's recent solution file recorded in the preference
// file, and the mesh-generator input beside it.
TEST(Trellan, WithoutANameTheRecentSolutionFileNamesTheInput) {
  TempDir dir;
  fs::create_directory("cavity");
  for (const char* file : {"pillbox.QT", "pillbox.SEG"}) fs::copy_file(PostData(file), fs::path("cavity") / file);
  ASSERT_EQ(RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "cavity/pillbox.QT").exitCode, 0);
  const fs::path solution = dir.Path() / "cavity" / "pillbox.T35";
  ASSERT_TRUE(fs::exists(solution));
  {
    ScopedEnv qzdir("QZDIR", dir.Path().string());
    ScopedEnv path("PATH", dir.Path().string());
    PreferenceFile = PreferenceFileData();
    SavePreferences(solution.string(), 1, solution.string(), "RF");
  }
  ASSERT_TRUE(fs::exists("QZ95.PRF"));
  fs::remove(fs::path("cavity") / "pillbox.QZO");

  const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.rfind("Trellan results for " + (dir.Path() / "cavity" / "pillbox.QT").string() + "\n", 0), 0u)
      << run.out;
  EXPECT_TRUE(fs::exists(fs::path("cavity") / "pillbox.QZO"));
}

// Trellan never writes over its input, whatever name of the chain's files it
// has or reaches by a link: the run is refused with exit 1 and a message
// naming both files, and the input stays byte for byte.
TEST(Trellan, TheInputIsNeverWrittenOver) {
  struct Case {
    const char* input;  // the file as given on the command line
    const char* link;   // another name of it; "" for none
    bool symbolic;
  };
  const Case cases[] = {
      {"OUTOSC.TXT", "", false}, {"X.QZO", "", false},        {"TAPE35.INF", "", false},
      {"OUTTRE.TXT", "", false}, {"TAPE36", "", false},       {"p.QT", "OUTOSC.TXT", false},
      {"p.QT", "OUTTRE.TXT", false}, {"p.QT", "OUTOSC.TXT", true}, {"p.QT", "OUTTRE.TXT", true},
  };
  const std::string input = ReadText(PostData("pillbox.QT"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.link + (c.symbolic ? " (symbolic)" : ""));
    TempDir dir;
    std::ofstream(c.input) << input;
    std::string clash = c.input;
    if (*c.link != '\0') {
      if (c.symbolic)
        fs::create_symlink(c.input, c.link);
      else
        fs::create_hard_link(c.input, c.link);
      clash = c.link;
    }
    const RunResult run = RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, c.input);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(ReadText(c.input), input);
    // The output as the chain names it (a fixed name bare, a name made from
    // the input's in full), and the input.
    const std::string kept = " is the input file " + (dir.Path() / c.input).string() + ", which the run does not write over.";
    EXPECT_TRUE(run.err.find("Trellan: " + std::string(clash) + kept) != std::string::npos ||
                run.err.find("Trellan: " + (dir.Path() / clash).string() + kept) != std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A stopped chain leaves no result that looks whole: SIGTERM during the
// solve leaves no solution file (the mesh is in it, the field not yet), no
// listing of the post-processor and no TAPE36.
TEST(Trellan, StoppedDuringTheSolveLeavesNoPartialResult) {
  TempDir dir;
  std::ofstream("fine.QT") << Replaced(ReadText(PostData("pillbox.QT")), "DX=0.5", "DX=0.03");
  fs::copy_file(PostData("pillbox.SEG"), "fine.SEG");
  const int out = open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = testing::StartProgram(QZ_TRELLAN_PATH, {"fine.QT"}, -1, out, out);
  close(out);
  ASSERT_GT(pid, 0);
  // The solver has started when its listing appears.
  int status = 0;
  bool running = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists("OUTOSC.TXT")) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      running = false;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(running) << "the chain ended before its solve\n" << ReadText("run.out");
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143) << ReadText("run.out");
  EXPECT_NE(ReadText("run.out").find("Trellan: stopped by SIGTERM in Oscen; no results.\n"), std::string::npos)
      << ReadText("run.out");
  for (const char* gone : {"fine.T35", "fine.QZO", "TAPE36", "TAPE37"}) EXPECT_FALSE(fs::exists(gone)) << gone;
  for (const std::string& name : FilesIn(dir.Path())) EXPECT_NE(name.front(), '.') << name;
}

// A full disk while the post-processor writes its listing (a small file
// system of its own, in a user and mount namespace where one can be made):
// the run ends non-zero with the listing's error, and neither a truncated
// listing nor a solution file without its field is left.
TEST(Trellan, FullDiskDuringTheListingEndsNonZeroAndLeavesNoTruncatedListing) {
  TempDir run;
  const std::string D = run.Path().string();
  fs::create_directory(run.Path() / "m");
  std::ofstream(run.Path() / "run.sh")
      << "D='" + D + "'\n"
         "mount -t tmpfs -o size=96k tmpfs \"$D/m\" || exit 99\n"
         "cp '" + PostData("pillbox.QT").string() + "' '" + PostData("pillbox.SEG").string() + "' \"$D/m/\"\n"
         "rc=0\n"
         "cd \"$D/m\" && env -i HOME=\"$D\" QZDIR=\"$D\" QZINI=\"$D\" '" QZ_TRELLAN_PATH
         "' pillbox.QT </dev/null 2>\"$D/stderr.out\" >\"$D/stdout.out\" || rc=$?\n"
         "ls -A \"$D/m\" >\"$D/left\"\n"
         "echo $rc >\"$D/rc\"\n";
  const int status =
      std::system(("PATH=/usr/sbin:/usr/bin:/sbin:/bin unshare -rm sh '" + D + "/run.sh' >/dev/null 2>&1").c_str());
  if (!fs::exists(run.Path() / "rc")) GTEST_SKIP() << "no file system of its own here: " << status;
  EXPECT_EQ(ReadText(run.Path() / "rc"), "2\n");
  const std::string errors = ReadText(run.Path() / "stderr.out");
  // The listing's error, or the solution file's when the listing, written
  // whole beside the old one, left no room for the field.
  EXPECT_TRUE(errors.find("Trellan: Error 639 in QZO: ") != std::string::npos ||
              errors.find("Trellan: Error 238 in QZO: ") != std::string::npos)
      << errors;
  EXPECT_EQ(ReadText(run.Path() / "stdout.out"), "");
  const std::string left = ReadText(run.Path() / "left");
  for (const char* gone : {"pillbox.T35", ".pillbox"}) EXPECT_EQ(left.find(gone), std::string::npos) << left;
}

}  // namespace
}  // namespace qz
