// The DTLoscen program run as a user runs it, on copies of control files in
// a directory of its own: a two-cell tank tuned end to end through the real
// stage chain (the tries, the targets, the tuned values and the final inputs
// run again by the stage-chain tool), the shipped four-cell example on a
// coarse mesh, the rewritten control file rerun, the choice of the control
// file and the exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/problem/problem_constants.h"
#include "common/run/errors.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtloscen.h"
#include "dtl/updated_control_file.h"
#include "tests/common/child_process.h"
#include "tests/dtl/dtl_test_support.h"
#include "tests/dtl/scripted_chain.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::DtlDataFile;
using testing::HasLines;
using testing::ReadText;
using testing::TwoCells;
using testing::WriteText;

// Runs a program in the directory without settings or a terminal, its output
// in program.out there; returns its exit code.
int RunProgram(const std::string& program, const std::string& arguments, const fs::path& dir = ".") {
  const std::string here = fs::absolute(dir).string();
  const std::string command = "cd '" + here + "' && /usr/bin/env -i HOME='" + here + "' QZDIR='" + here + "' QZINI='" +
                              here + "' '" + program + "' " + arguments + " </dev/null >program.out 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunDtlOscen(const std::string& arguments) { return RunProgram(QZ_DTLOSCEN_PATH, arguments); }

// Every number that the pattern's first group catches in the text.
std::vector<double> Numbers(const std::string& text, const std::string& pattern) {
  std::vector<double> values;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    values.push_back(std::stod((*it)[1]));
  return values;
}

std::vector<double> FinalFrequencies(const std::string& log) {
  return Numbers(log, R"(Final frequency = *([0-9.eE+-]+) MHz\.)");
}

// The values of a column of a control file that are numbers (not PREVIOUS).
std::vector<double> Column(const std::string& file, const std::string& keyword) {
  return Numbers(file, "(?:^|\n)" + keyword + " +([-0-9.eE+]+)");
}

// The shipped example tank on a coarse mesh, which keeps its runs short.
std::string CoarseExampleTank() {
  const std::string control = ReadText(fs::path(QZ_EXAMPLES_DIR) / "tank01.DTL");
  return std::regex_replace(control, std::regex(R"(\nMESH_size +[0-9.]+)"), "\nMESH_size 0.2");
}

// The run log cut into its problems, each from its "START code =" line on.
std::vector<std::string> Problems(const std::string& log) {
  std::vector<std::string> parts;
  const std::string mark = "START code =";
  for (std::size_t at = log.find(mark); at != std::string::npos;) {
    const std::size_t next = log.find(mark, at + 1);
    parts.push_back(log.substr(at, next - at));
    at = next;
  }
  return parts;
}

// One run of a tuning as its "Freq = ..." line gives it.
struct Try {
  double frequency;
  double value;
};

// The tries of one problem's log that varied the named dimension.
std::vector<Try> Tries(const std::string& problem, const std::string& name) {
  std::vector<Try> tries;
  const std::regex line(R"(Freq = *([0-9.eE+-]+) +([A-Za-z][A-Za-z ]*?) *= *([-0-9.eE+]+))");
  for (auto it = std::sregex_iterator(problem.begin(), problem.end(), line); it != std::sregex_iterator(); ++it)
    if ((*it)[2] == name) tries.push_back({std::stod((*it)[1]), std::stod((*it)[3])});
  return tries;
}

// A figure of the post-processor's list of problem variables, e.g. FREQ or FREQC.
double ListedVariable(const std::string& listing, const std::string& name) {
  const std::vector<double> values = Numbers(listing, "\\n" + name + " +(?:[A-Z] +)?([-0-9.]+E[-+][0-9]+) ");
  return values.empty() ? std::nan("") : values.front();
}


// The two-cell tank tuned once per test: cell 1 by the tank diameter, cell 2
// by its gap, then its stem ring, then its perturbed-gap run.
class TwoCellTankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string control = TwoCells();
    WriteText("tank.DTL", control);
    ASSERT_EQ(RunDtlOscen("tank.DTL"), 0) << ReadText("program.out");
    frequency = Column(control, "FREQuency").at(0);
    delta = Column(control, "DELTA_FREQUENCY").at(0);
    log = ReadText("tank.LOG");
    problems = Problems(log);
    ASSERT_EQ(problems.size(), 2u) << log;
    diameters = Tries(problems[0], "cavity diameter");
    gaps = Tries(problems[1], "gap");
    rings = Tries(problems[1], "Ytip");
    ASSERT_GE(diameters.size(), 2u) << log;
    ASSERT_GE(gaps.size(), 2u) << log;
    ASSERT_GE(rings.size(), 1u) << log;
  }

  TempDir dir;
  double frequency = 0.0;
  double delta = 0.0;
  std::string log;
  std::vector<std::string> problems;
  std::vector<Try> diameters, gaps, rings;
};

TEST_F(TwoCellTankTest, EveryCellAndItsStemRingReachTheirTargets) {
  const std::vector<double> finals = FinalFrequencies(log);
  ASSERT_EQ(finals.size(), 2u) << log;
  for (double f : finals) EXPECT_LT(std::fabs(f - frequency), delta) << log;
  // The accepted try is the last of each cell (the final line rounds it to 7 digits).
  EXPECT_NEAR(diameters.back().frequency, finals[0], 1e-4);
  EXPECT_NEAR(gaps.back().frequency, finals[1], 1e-4);

  // The ring aims at the design frequency plus the stems' shift that the
  // accepted cell's last post-processor run reported.
  const std::string listing = ReadText("DTL2.QZO");
  const double stemShift = ListedVariable(listing, "FREQC") - ListedVariable(listing, "FREQ");
  ASSERT_GT(std::fabs(stemShift), delta) << listing;  // the ring's target differs from the cell's
  EXPECT_LT(std::fabs(rings.back().frequency - (frequency + stemShift)), delta) << log;
  EXPECT_NE(log.find("Interpolate a new wedge height:"), std::string::npos) << log;
  // The ring's runs say their target and the run they accept, as a cell's do
  // (stem run 1 is the cell without its ring).
  const std::vector<double> targets = Numbers(problems[1], R"(Stem-ring target frequency = ([0-9.eE+-]+) MHz: )");
  ASSERT_EQ(targets.size(), 1u) << log;
  EXPECT_NEAR(targets[0], frequency + stemShift, 1e-5) << log;
  const std::string accepted = "End of stem-ring tuning of DTL2, stem run " + std::to_string(rings.size() + 1) + ".";
  EXPECT_NE(problems[1].find(accepted), std::string::npos) << log;
  const std::vector<double> ringFinal = Numbers(problems[1], R"(Final frequency with the stem ring = ([0-9.eE+-]+) MHz\.)");
  ASSERT_EQ(ringFinal.size(), 1u) << log;
  EXPECT_NEAR(ringFinal[0], rings.back().frequency, 1e-3) << log;
  EXPECT_NE(problems[1].find("Trellan input file with the stem ring is DTL2S.QT."), std::string::npos) << log;

  EXPECT_NE(log.find("Results of perturbed-gap run"), std::string::npos) << log;
  for (const char* file : {"DTL1.QT", "DTL1.SEG", "DTL1.QZO", "DTL2.QT", "DTL2.SEG", "DTL2.QZO", "DTL2S.QT",
                           "DTL2S.SEG", "DG2.QT", "DG2.SEG"})
    EXPECT_TRUE(fs::exists(file)) << file;
}

// A larger tank lowers the frequency, a larger gap raises it (less
// capacitance across it); the first change's rate from the post-processor
// must have the same sign, or the tuning walks away from its target.
TEST_F(TwoCellTankTest, FrequencyFallsAsTheDiameterGrowsAndRisesAsTheGapGrows) {
  struct Case {
    std::string problem;
    std::string name;
    std::vector<Try> tries;
    double sign;
  };
  for (const Case& c : {Case{problems[0], "cavity diameter", diameters, -1.0}, Case{problems[1], "gap", gaps, 1.0}}) {
    SCOPED_TRACE(c.name);
    for (std::size_t k = 1; k < c.tries.size(); ++k) {
      const double dv = c.tries[k].value - c.tries[k - 1].value;
      ASSERT_NE(dv, 0.0) << c.problem;
      EXPECT_GT(c.sign * (c.tries[k].frequency - c.tries[k - 1].frequency) / dv, 0.0) << c.problem;
    }
    const std::vector<double> rates =
        Numbers(c.problem, "Tuning rate from QZO: df/d" + c.name + " = *([-0-9.eE+]+) +MHz/cm");
    ASSERT_FALSE(rates.empty()) << c.problem;
    for (double rate : rates) EXPECT_GT(c.sign * rate, 0.0) << c.problem;
  }
}

// The final input of an accepted cell (rewritten with the tuned dimension)
// and the last stem-ring input, run again by the stage-chain tool in a
// directory of their own, give the frequency the tuning accepted.
TEST_F(TwoCellTankTest, FinalInputsGiveTheirFrequenciesAgainThroughTheChain) {
  struct Case {
    std::string root;
    double frequency;
  };
  for (const Case& c : {Case{"DTL1", diameters.back().frequency}, Case{"DTL2", gaps.back().frequency},
                        Case{"DTL2S", rings.back().frequency}}) {
    SCOPED_TRACE(c.root);
    const fs::path rerun = dir.Path() / ("rerun-" + c.root);
    fs::create_directory(rerun);
    for (const char* ext : {".QT", ".SEG"}) fs::copy_file(c.root + ext, rerun / (c.root + ext));
    ASSERT_EQ(RunProgram(QZ_STAGE_CHAIN_PATH, c.root + ".QT", rerun), 0) << ReadText(rerun / "program.out");
    const std::string out = ReadText(rerun / "program.out");
    const std::vector<double> solved = Numbers(out, R"(FREQ = *([0-9.eE+-]+))");
    ASSERT_EQ(solved.size(), 1u) << out;
    EXPECT_LT(std::fabs(solved[0] - c.frequency), delta) << out;
  }
}

TEST_F(TwoCellTankTest, RewrittenFileHoldsTheTunedValuesAndSkipsEveryCell) {
  const std::string rewritten = ReadText("tank00.DTL");
  EXPECT_NE(rewritten.find("START                 -2"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("START                 -4"), std::string::npos) << rewritten;
  // Cell 1's tuned diameter (cell 2, done, takes it as PREVIOUS and writes
  // it as its number), cell 2's tuned gap and the tip radius its ring was
  // accepted with.
  const std::vector<double> tankDiameters = Column(rewritten, "DIAMeter");
  ASSERT_EQ(tankDiameters.size(), 2u) << rewritten;
  EXPECT_EQ(tankDiameters[1], tankDiameters[0]);
  EXPECT_NE(rewritten.find("; PREVIOUS"), std::string::npos) << rewritten;
  EXPECT_NEAR(tankDiameters[0], diameters.back().value, 1e-9 * diameters.back().value);
  EXPECT_GT(std::fabs(tankDiameters[0] - diameters.front().value), 1e-3);
  const std::vector<double> cellGaps = Column(rewritten, "GAP_Length");
  ASSERT_EQ(cellGaps.size(), 2u) << rewritten;
  EXPECT_NEAR(cellGaps[1], gaps.back().value, 1e-9 * gaps.back().value);
  const std::vector<double> tips = Column(rewritten, "STEMRINGH");
  ASSERT_EQ(tips.size(), 1u) << rewritten;
  EXPECT_NEAR(tips[0], rings.back().value, 1e-9 * rings.back().value);

  // The rerun finds nothing left to tune.
  ASSERT_EQ(RunDtlOscen("tank00.DTL"), 0) << ReadText("program.out");
  const std::string rerun = ReadText("tank00.LOG");
  EXPECT_NE(rerun.find("There were no problems to solve in file"), std::string::npos) << rerun;
  EXPECT_EQ(rerun.find("following line"), std::string::npos) << rerun;
  EXPECT_TRUE(rerun.ends_with("\nNo cell was accepted: the updated control file tank01.DTL was not written.\n"))
      << rerun;
  EXPECT_TRUE(FinalFrequencies(rerun).empty());
}

// The shipped example on a coarse mesh: four cells tuned, each gap cell
// starting from the gap ratio its neighbour was tuned to, and the rewritten
// file under the next number.
TEST(DtlOscenProgramTest, ShippedFourCellExampleTunesOnACoarseMesh) {
  TempDir dir;
  const std::string control = CoarseExampleTank();
  WriteText("tank01.DTL", control);
  ASSERT_EQ(RunDtlOscen("tank01.DTL"), 0) << ReadText("program.out");

  const std::string log = ReadText("tank01.LOG");
  const double frequency = Column(control, "FREQuency").at(0);
  const double delta = Column(control, "DELTA_FREQUENCY").at(0);
  const std::vector<double> finals = FinalFrequencies(log);
  ASSERT_EQ(finals.size(), 4u) << log;
  for (double f : finals) EXPECT_LT(std::fabs(f - frequency), delta) << log;

  const std::string rewritten = ReadText("tank02.DTL");
  EXPECT_EQ(Column(rewritten, "START").size(), 4u) << rewritten;
  EXPECT_EQ(Numbers(rewritten, R"(\nSTART +(-2)\n)").size(), 1u) << rewritten;
  EXPECT_EQ(Numbers(rewritten, R"(\nSTART +(-4)\n)").size(), 3u) << rewritten;

  // Cell k + 1 starts from cell k's tuned gap over cell k's beta-lambda
  // (LENGTH at a phase length of 180 degrees).
  const std::vector<std::string> problems = Problems(log);
  ASSERT_EQ(problems.size(), 4u) << log;
  const std::vector<double> lengths = Column(rewritten, "LENGTH");
  ASSERT_EQ(lengths.size(), 4u) << rewritten;
  for (std::size_t k = 2; k < 4; ++k) {
    const std::vector<Try> previousGaps = Tries(problems[k - 1], "gap");
    ASSERT_FALSE(previousGaps.empty()) << problems[k - 1];
    const std::vector<double> start = Numbers(problems[k], R"(For this problem G_OVER_BETA_LAMBDA = *([0-9.eE+-]+))");
    ASSERT_EQ(start.size(), 1u) << problems[k];
    EXPECT_NEAR(start[0], previousGaps.back().value / lengths[k - 1], 1e-9) << problems[k];
  }
}

// The rewritten file reads back as the tuned tank: run again with every
// START set to 1 (one run of each cell on the file's own dimensions), every
// cell lies within its tolerance of the target; a fifth cell appended to it
// starts from the fourth cell's tuned gap ratio, and the file rewritten then
// gives all five cells within tolerance again.
TEST(DtlOscenProgramTest, RewrittenFileRunsAgainAsTheTunedTank) {
  TempDir dir;
  const std::string control = CoarseExampleTank();
  WriteText("tank01.DTL", control);
  ASSERT_EQ(RunDtlOscen("tank01.DTL"), 0) << ReadText("program.out");
  const double frequency = Column(control, "FREQuency").at(0);
  const double delta = Column(control, "DELTA_FREQUENCY").at(0);
  const auto untunedRun = [&](const std::string& name, const std::string& text, std::size_t cells) {
    SCOPED_TRACE(name);
    WriteText(name, std::regex_replace(text, std::regex(R"(\nSTART +-?[0-9]+\n)"), "\nSTART 1\n"));
    ASSERT_EQ(RunDtlOscen(name), 0) << ReadText("program.out");
    const std::string log = ReadText(fs::path(name).replace_extension(".LOG"));
    // Every line of the rewritten file is taken whole, without a word.
    EXPECT_EQ(log.find("following line"), std::string::npos) << log;
    const std::vector<double> finals = FinalFrequencies(log);
    ASSERT_EQ(finals.size(), cells) << log;
    for (double f : finals) EXPECT_LT(std::fabs(f - frequency), delta) << log;
  };
  EXPECT_TRUE(ReadText("tank01.LOG").ends_with("\nThe updated control file is tank02.DTL.\n"));
  const std::string tuned = ReadText("tank02.DTL");
  untunedRun("again1.DTL", tuned, 4);

  std::string extended = tuned;
  extended.replace(extended.find("EndFile"), 0, "BETA 0.0867\nSTART 4\n");
  WriteText("tank02.DTL", extended);
  ASSERT_EQ(RunDtlOscen("tank02.DTL"), 0) << ReadText("program.out");
  const std::string log = ReadText("tank02.LOG");
  const std::vector<std::string> problems = Problems(log);
  ASSERT_EQ(problems.size(), 5u) << log;
  const std::vector<double> ratios = Column(extended, "G_OVER_Beta_lambda");
  ASSERT_EQ(ratios.size(), 4u) << extended;
  const std::vector<double> start = Numbers(problems[4], R"(Adjusting gap, currently = *[0-9.eE+-]+, *g/bl = *([0-9.eE+-]+))");
  ASSERT_FALSE(start.empty()) << problems[4];
  EXPECT_NEAR(start[0], ratios[3], 1e-6) << problems[4];
  untunedRun("again2.DTL", ReadText("tank03.DTL"), 5);
}

// Stem rings of realistic cells on coarse meshes, tuned through the real
// chain: near the volume rule's start height the frequency is flat and not
// monotonic in the tip radius, so the plain secant would leave the bracket
// of the tries (and then the drift tube or the tank). Each ring converges
// with every try between the drift tube and the tank wall.
TEST(DtlOscenProgramTest, StemRingsOfRealisticCellsConverge) {
  struct Case {
    const char* name;
    std::string control;
    double driftTubeRadius, tankRadius;
  };
  const std::string common = "DELTA_FREQUENCY 0.01\nBORE_RADIUS 1\nSTART 4\nENDFILE\n";
  const Case cases[] = {
      {"352.2 MHz",
       "FREQUENCY 352.2\nDIAMETER 52\nCORNER_RADIUS 0.5\nINNER_NOSE_RADIUS 0.2\nOUTER_NOSE_RADIUS 0.2\n"
       "DRIFT_TUBE_DIAMETER 9\nSTEM_DIAMETER 2\nSTEMRINGW 1\nBETA 0.09\nG_OVER_BETA_LAMBDA 0.22\n"
       "MESH_SIZE 0.1\n" + common,
       4.5, 26.0},
      {"201.25 MHz",
       "FREQUENCY 201.25\nDIAMETER 90\nCORNER_RADIUS 1\nINNER_NOSE_RADIUS 0.5\nOUTER_NOSE_RADIUS 1\n"
       "FACE_ANGLE 10\nDRIFT_TUBE_DIAMETER 16\nSTEM_DIAMETER 4\nSTEMRINGW 4\nBETA 0.08\n"
       "G_OVER_BETA_LAMBDA 0.25\nMESH_SIZE 0.2\n" + common,
       8.0, 45.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteText("cell.DTL", c.control);
    ASSERT_EQ(RunDtlOscen("cell.DTL"), 0) << ReadText("program.out") << ReadText("cell.LOG");
    const std::string log = ReadText("cell.LOG");
    EXPECT_NE(log.find(" lies outside the bracket "), std::string::npos) << log;
    const std::vector<Try> rings = Tries(log, "Ytip");
    ASSERT_GE(rings.size(), 2u) << log;
    for (const Try& t : rings) {
      EXPECT_GT(t.value, c.driftTubeRadius);
      EXPECT_LT(t.value, c.tankRadius);
    }
    const std::string listing = ReadText("DTL1.QZO");
    const double frequency = Column(c.control, "FREQUENCY").at(0);
    const double stemShift = ListedVariable(listing, "FREQC") - ListedVariable(listing, "FREQ");
    EXPECT_LT(std::fabs(rings.back().frequency - (frequency + stemShift)), 0.01) << log;
    EXPECT_NEAR(Column(ReadText("cell00.DTL"), "STEMRINGH").at(0), rings.back().value, 1e-9 * rings.back().value);
  }
}

// D 52, d 9, stem diameter 2, W 1: stem length 21.5, Vstem 67.5442, and
// the ring V(h) = pi w h (r0 + h/3) of the stems' volume at h = 6.49116.
TEST(DtlOscenProgramTest, StemRingStartHeightHasTheStemsVolume) {
  ProblemVariables.PI = 4.0 * std::atan(1.0);  // as the program sets them before a ring
  WorkingValues.AbscissaTolerance = 1e-6;
  EXPECT_NEAR(StemRingStartHeight(52.0, 9.0, 2.0, 1.0), 10.99116, 1e-5);
  const double pi = 4.0 * std::atan(1.0);
  const double h = StemRingStartHeight(52.0, 9.0, 2.0, 1.0) - 4.5;
  EXPECT_NEAR(pi * 0.5 * h * (4.5 + h / 3.0), pi * 21.5, 0.02 * pi * 21.5);  // interpolated between h1 and h2
}

TEST(DtlOscenProgramTest, UntunedCellRunsOnceAndWritesItsFiles) {
  TempDir dir;
  std::string file = TwoCells();
  file.replace(file.find("START                2"), 22, "START                1");
  file = file.substr(0, file.find("; second cell")) + "ENDFILE\n";
  WriteText("one.DTL", file);
  ASSERT_EQ(RunDtlOscen("one"), 0) << ReadText("program.out");  // one.DTL found without its extension
  EXPECT_TRUE(std::filesystem::exists("OUTOSC.TXT"));
  EXPECT_TRUE(std::filesystem::exists("DTL1.QZO"));
  const std::string log = ReadText("one.LOG");
  EXPECT_NE(log.find("Starting run  1"), std::string::npos);
  EXPECT_EQ(log.find("Starting run  2"), std::string::npos) << log;
  EXPECT_NE(ReadText("one00.DTL").find("START                 -1"), std::string::npos);
}

TEST(DtlOscenProgramTest, ExitCodes) {
  TempDir dir;
  // A tolerance no run can reach: the cell fails and the run says so.
  std::string file = TwoCells();
  file.replace(file.find("DELTA_FREQUENCY      0.05"), 25, "DELTA_FREQUENCY      1e-9");
  WriteText("tight.DTL", file);
  EXPECT_EQ(RunDtlOscen("tight.DTL"), 2) << ReadText("program.out");
  // A control-file fault ends the program with 1.
  WriteText("bad.DTL", "FREQUENCY 352.2\nSTART 2\nENDFILE\n");
  EXPECT_EQ(RunDtlOscen("bad.DTL"), 1) << ReadText("program.out");
  // So does a misspelt PREVIOUS after the first START, before any cell runs.
  file = TwoCells();
  file.replace(file.find("; second cell"), 0, "DIAMETER PREVOIUS\n");
  WriteText("typo.DTL", file);
  fs::remove("DTL1.QT");  // the tight run's
  EXPECT_EQ(RunDtlOscen("typo.DTL"), 1) << ReadText("program.out");
  EXPECT_NE(ReadText("program.out").find("nonnumeric data:  \"DIAMETER PREVOIUS\""), std::string::npos)
      << ReadText("program.out");
  EXPECT_FALSE(fs::exists("DTL1.QT"));
  // A divisor of the set-up that cannot be used refuses the cell, which counts as failed.
  file = TwoCells();
  file.replace(file.find("MESH_size"), 0, "PHASE_LENGTH 0\n");
  WriteText("phase.DTL", file);
  EXPECT_EQ(RunDtlOscen("phase.DTL"), 2);
  EXPECT_NE(ReadText("phase.LOG").find("Problem 1: PHASE_LENGTH = 0.0 must be greater than 0.  The problem is skipped."),
            std::string::npos)
      << ReadText("phase.LOG");
  // A named file that does not exist, and no file at all: nothing chosen.
  EXPECT_EQ(RunDtlOscen("cells.txt"), 70);
  EXPECT_EQ(RunDtlOscen(""), 70);
}

// Every file of a cell is written beside the control file: a prefix that
// names another directory (the parent, an absolute one, the perturbed-gap
// run's) ends the run at reading, the line named, before any file is
// written anywhere. A sequence number beyond the integers is limited as any
// other large one, not taken as 0.
TEST(DtlOscenProgramTest, FileNamesStayBesideTheControlFile) {
  const std::string heading = "The following line contains a file-name prefix with a path separator (/):";
  for (const std::string line : {"FILENAME_PREFIX ../evil", "FILE /tmp/evil", "FILENAME_PREFIX DTL ../DG"}) {
    SCOPED_TRACE(line);
    TempDir dir;
    fs::create_directory("run");
    std::string file = TwoCells();
    file.replace(file.find("FILENAME_PREFIX DTL DG"), 22, line);
    WriteText("run/tank.DTL", file);
    EXPECT_EQ(RunProgram(QZ_DTLOSCEN_PATH, "tank.DTL", "run"), 1);
    const std::string out = ReadText("run/program.out");
    EXPECT_NE(out.find(heading + "  \"" + line + "\""), std::string::npos) << out;
    EXPECT_TRUE(HasLines(ReadText("run/tank.LOG"), {heading, line})) << ReadText("run/tank.LOG");
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator("."))
      if (entry.path().filename() != "run") written.push_back(entry.path().string());
    std::sort(written.begin(), written.end());
    // The directory stands in for HOME too, which keeps the preferences.
    EXPECT_EQ(written, (std::vector<std::string>{"./run/QZ95.PRF", "./run/program.out", "./run/tank.DTL",
                                                 "./run/tank.LOG"}));
  }
  TempDir dir;
  std::string file = TwoCells();
  file.replace(file.find("SEQUENCE_NUMBER 1"), 17, "SEQUENCE_NUMBER 1e10");
  file.replace(file.find("START                2"), 22, "START                1");
  file = file.substr(0, file.find("; second cell")) + "ENDFILE\n";
  WriteText("one.DTL", file);
  ASSERT_EQ(RunDtlOscen("one.DTL"), 0) << ReadText("program.out");
  EXPECT_TRUE(fs::exists("DTL950.QT"));
  EXPECT_TRUE(fs::exists("DTL950.QZO"));
  EXPECT_FALSE(fs::exists("DTL0.QT"));
  EXPECT_NE(ReadText("one00.DTL").find("SEQuence_number        950"), std::string::npos) << ReadText("one00.DTL");
}

// The two-cell fixture with each cell's own mesh: the first as given, the
// second the fixture's.
std::string TwoCellsWithFirstMesh(const std::string& meshLines) {
  std::string file = TwoCells();
  file.replace(file.find("MESH_size            0.2"), 24, meshLines);
  file.replace(file.find("START                4"), 0, "MESH_size 0.2\nINCREMENT 2\n");
  return file;
}

// A control file whose name is that of a file the run writes is never
// written: the run log's name ends the run before anything is written; a
// cell's file refuses that cell before its first file, and the other cells
// run.
TEST(DtlOscenProgramTest, TheControlFileIsNeverWrittenTo) {
  struct Case {
    std::string control;
    std::string link;   // a second name of the control file, or ""
    std::string clash;  // the file named in the refusal; "" for the run log
    std::string root;   // of the refused problem
    bool firstRuns, secondRuns;
  };
  const Case cases[] = {
      {"tank.LOG", "", "", "", false, false},
      {"DTL1.QT", "", "DTL1.QT", "DTL1", false, true},
      {"DTL1.SEG", "", "DTL1.SEG", "DTL1", false, true},
      {"DTL1.QZO", "", "DTL1.QZO", "DTL1", false, true},
      {"OUTTRE.TXT", "", "OUTTRE.TXT", "DTL1", false, false},
      {"DG2.T35", "", "DG2.T35", "DTL2", true, false},                // the perturbed-gap run's solution file
      {"tank.DTL", "DTL2S.SEG", "DTL2S.SEG", "DTL2", true, false},  // a hard link: the stem-ring run's file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control + " " + c.link);
    TempDir dir;
    const std::string control = TwoCells();
    WriteText(c.control, control);
    if (!c.link.empty()) fs::create_hard_link(c.control, c.link);
    EXPECT_EQ(RunDtlOscen(c.control), c.clash.empty() ? 1 : 2) << ReadText("program.out");
    EXPECT_EQ(ReadText(c.control), control);
    const std::string out = ReadText("program.out");
    if (c.clash.empty()) {
      const std::string path = fs::absolute(c.control).string();
      EXPECT_NE(out.find("The run log " + path + " would overwrite the control file " + path + "."), std::string::npos)
          << out;
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename().string());
      EXPECT_EQ(left.size(), 2u);  // the control file and this test's program.out
      continue;
    }
    const std::string refusal = "Problem " + c.root + ": its file " + c.clash + " is the control file " + c.control + ".";
    EXPECT_NE(out.find(refusal + "  The control file is kept; the problem is skipped."), std::string::npos) << out;
    const std::string log = ReadText(fs::path(c.control).stem().string() + ".LOG");
    EXPECT_TRUE(HasLines(log, {refusal, "The control file is kept; the problem is skipped."})) << log;
    EXPECT_EQ(fs::exists("DTL1.T35"), c.firstRuns);
    EXPECT_EQ(fs::exists("DTL2.QT"), c.secondRuns);
    EXPECT_EQ(FinalFrequencies(log).size(), (c.firstRuns ? 1u : 0u) + (c.secondRuns ? 1u : 0u)) << log;
  }
}

// A mesh too fine for the mesh generator is refused before the cell's
// first file; the next cell runs.
TEST(DtlOscenProgramTest, AMeshTooFineIsRefusedAtOnce) {
  struct Case {
    std::string meshLines;
    std::string spacing;  // as the refusal shows it
    std::string count;    // the point count, when the case fixes it
  };
  // Counts beyond the planners' saturation are "more than" it, never a
  // saturated figure taken for the real one.
  for (const Case& c : {Case{"MESH_SIZE 1e-9", "1.0E-09", ""}, Case{"MESH_SIZE 1e-12", "1.0E-12", "more than 1.E+15"},
                        Case{"MESH_SIZE 1e-300", "1.0-300", "more than 1.E+15"},
                        Case{"MESH_SIZE 0.0005", "5.0E-04", ""},
                        Case{"MESH_SIZE 0.0005\nINCREMENT 1", "5.0E-04", ""}}) {  // uniform spacing
    SCOPED_TRACE(c.meshLines);
    TempDir dir;
    WriteText("tank.DTL", TwoCellsWithFirstMesh(c.meshLines));
    EXPECT_EQ(RunDtlOscen("tank.DTL"), 2) << ReadText("program.out");
    const std::string log = ReadText("tank.LOG");
    const std::vector<std::string> problems = Problems(log);
    ASSERT_EQ(problems.size(), 2u) << log;
    const std::string first = "Problem DTL1: the mesh spacing " + c.spacing + " cm (MESH_SIZE) gives a logical mesh of";
    const std::string last = "Increase MESH_SIZE.  The problem is skipped.";
    EXPECT_NE(problems[0].find(first + "\n"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(c.count + " points (KMAX x LMAX); the mesh generator takes at most 10000000.\n" + last),
              std::string::npos)
        << problems[0];
    const std::string out = ReadText("program.out");
    EXPECT_NE(out.find(first + " "), std::string::npos) << out;
    EXPECT_EQ(problems[0].find("Results of run"), std::string::npos) << problems[0];
    EXPECT_FALSE(fs::exists("DTL1.QT"));
    EXPECT_FALSE(fs::exists("DTL1.T35"));
    EXPECT_EQ(FinalFrequencies(problems[1]).size(), 1u) << problems[1];
  }
}

// Input faults are named for what they are, each refusing its cell only.
TEST(DtlOscenProgramTest, CellValueFaultsNameTheValue) {
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"G_OVER_Beta_lambda   1.5",
       "Problem 1: G_OVER_BETA_LAMBDA = 1.5 makes the gap longer than the cell: it must not exceed 1.  The problem "
       "is skipped."},
      {"BETA                 -0.08",
       "Problem 1: BETA = -0.08 is unphysical: the particle velocity must be positive.  The problem is skipped."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    std::string file = TwoCells();
    const std::string keyword = c.line.substr(0, c.line.find(' '));
    const std::size_t at = file.find("\n" + keyword + " ") + 1;
    file.replace(at, file.find('\n', at) - at, c.line);
    WriteText("tank.DTL", file);
    EXPECT_EQ(RunDtlOscen("tank.DTL"), 2) << ReadText("program.out");
    const std::string log = ReadText("tank.LOG");
    EXPECT_NE(ReadText("program.out").find(c.message), std::string::npos) << ReadText("program.out");
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    for (const char* misleading : {"The gap length is not positive.", "The cavity length has not been specified.",
                                   "There were no problems to solve"})
      EXPECT_EQ(log.find(misleading), std::string::npos) << log;
  }
}

// Starts the program on a control file in the current directory as a child
// process without settings or a terminal (stdin /dev/null, its output in
// program.out); returns its process id.
pid_t StartDtlOscen(const std::string& control) {
  const int out = open("program.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = testing::StartProgram(QZ_DTLOSCEN_PATH, {control}, -1, out, out);
  close(out);
  return pid;
}

// Waits until the run log holds the text, after the text `after` when one is
// given (at most two minutes); false when the program ended before.
bool RunsUntilLogged(pid_t pid, const std::string& text, const std::string& after = "",
                     const std::string& logName = "tank.LOG") {
  const auto logged = [&] {
    const std::string log = ReadText(logName);
    const std::size_t from = log.find(after);
    return from != std::string::npos && log.find(text, from) != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!logged() && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs the program on the control file, as tank.DTL, and sends it the
// signal once its run log holds the text (after `after`, when given): its
// exit code, or -1 when it ended before or by the signal itself.
int ExitCodeOfSignalWhenLogged(const std::string& control, int signal, const std::string& text,
                               const std::string& after = "") {
  WriteText("tank.DTL", control);
  const pid_t pid = StartDtlOscen("tank.DTL");
  if (pid <= 0 || !RunsUntilLogged(pid, text, after)) {
    ADD_FAILURE() << "the program ended before it logged " << text << "\n" << ReadText("program.out");
    return -1;
  }
  kill(pid, signal);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A signal after the first of two cells stops the run: the first cell is kept
// tuned in the rewritten control file, the second is not accepted, the log
// was readable while the program ran and ends, whole, with the stop line.
TEST(DtlOscenProgramTest, StopSignalAfterTheFirstCellKeepsItAndEndsTheRun) {
  struct Case {
    int signal;
    const char* name;
    int exitCode;
  };
  for (const Case& c : {Case{SIGINT, "SIGINT", 130}, Case{SIGTERM, "SIGTERM", 143}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The second cell on a fine mesh, so that it is still running when the
    // signal comes.
    std::string control = TwoCells();
    control.replace(control.find("START                4"), 0, "MESH_size            0.015\n");
    ASSERT_EQ(ExitCodeOfSignalWhenLogged(control, c.signal, "End of problem DTL1."), c.exitCode)
        << ReadText("program.out");

    const std::string log = ReadText("tank.LOG");
    EXPECT_TRUE(log.ends_with(std::string("\nThe updated control file is tank00.DTL.\n\nRun stopped by ") + c.name +
                              ".\n"))
        << log;
    EXPECT_EQ(log.find("End of problem DTL2."), std::string::npos) << log;
    const std::string rewritten = ReadText("tank00.DTL");
    EXPECT_EQ(Numbers(rewritten, R"(\nSTART +(-?[0-9]+)\n)"), (std::vector<double>{-2, 4})) << rewritten;
  }
}

// The run log is a file the run keeps as well: a solution file named as it
// (TAPE35EXTENSION LOG with the control file DTL1.DTL) refuses its cell, the
// other cell runs, and the log stays a log.
TEST(DtlOscenProgramTest, NoSolutionFileWritesOverTheRunLog) {
  TempDir dir;
  const std::string control = TwoCells();
  WriteText("DTL1.DTL", control);
  WriteText("QZ.INI", "[GLOBAL]\nTAPE35EXTENSION LOG\n");
  EXPECT_EQ(RunDtlOscen("DTL1.DTL"), 2) << ReadText("program.out");
  EXPECT_EQ(ReadText("DTL1.DTL"), control);
  const std::string log = ReadText("DTL1.LOG");
  EXPECT_NE(log.find("Starting log file: " + fs::absolute("DTL1.LOG").string()), std::string::npos) << log;
  const std::string refusal = "Problem DTL1: its file DTL1.LOG is the run log " + fs::absolute("DTL1.LOG").string() + ".";
  EXPECT_TRUE(HasLines(log, {refusal, "That file is kept; the problem is skipped."})) << log;
  EXPECT_EQ(FinalFrequencies(log).size(), 1u) << log;  // the second cell
  EXPECT_TRUE(fs::exists("DTL2.LOG"));
}

// The first cell of the two-cell fixture alone, the lines put before its START
// and its START replaced.
std::string FirstCellWith(const std::string& lines, const std::string& start) {
  std::string file = TwoCells();
  file = file.substr(0, file.find("; second cell")) + "ENDFILE\n";
  file.replace(file.find("START                2"), 22, lines + "START " + start);
  return file;
}

// The START values of a control file.
std::vector<double> Starts(const std::string& file) { return Numbers(file, R"(\nSTART +(-?[0-9]+)\n)"); }

// A cell whose stem-ring tuning or perturbed-gap run fails is not done: the
// rewritten control file keeps its START positive, and a run on that file
// tunes the cell again.
TEST(DtlOscenProgramTest, CellWithAFailedLaterRunIsTunedAgainByTheNextRun) {
  struct Case {
    std::string lines;
    std::string start;
    std::string why;
  };
  for (const Case& c : {Case{"STEM_DIAMETER 2.0\nSTEMRINGW 100\n", "2", "its stem-ring tuning failed"},
                        Case{"GAP_CHANGE 100\n", "4", "its perturbed-gap run failed"},
                        Case{"GAP_CHANGE -100\n", "4", "its perturbed-gap run failed"}}) {
    SCOPED_TRACE(c.lines);
    TempDir dir;
    WriteText("tank.DTL", FirstCellWith(c.lines, c.start));
    EXPECT_EQ(RunDtlOscen("tank.DTL"), 2) << ReadText("program.out");
    const std::string log = ReadText("tank.LOG");
    EXPECT_NE(log.find("Problem DTL1 is not kept as tuned: " + c.why + "."), std::string::npos) << log;
    EXPECT_EQ(Starts(ReadText("tank00.DTL")), std::vector<double>{std::stod(c.start)}) << ReadText("tank00.DTL");
    // The rewritten file run again: the cell is tuned again from run 1.
    EXPECT_EQ(RunDtlOscen("tank00.DTL"), 2) << ReadText("program.out");
    const std::string again = ReadText("tank00.LOG");
    EXPECT_NE(again.find("Starting run  1"), std::string::npos) << again;
    EXPECT_EQ(Starts(ReadText("tank01.DTL")), std::vector<double>{std::stod(c.start)});
  }
}

// SIGINT during the stem-ring run: the cell is not kept, its START stays
// positive in the rewritten control file, as the run log says.
TEST(DtlOscenProgramTest, StopDuringTheStemRingRunLeavesTheCellToBeTunedAgain) {
  TempDir dir;
  std::string control = FirstCellWith("STEM_DIAMETER 2.0\nSTEMRINGW 1.0\n", "2");
  control.replace(control.find("MESH_size            0.2"), 24, "MESH_size            0.05");
  ASSERT_EQ(ExitCodeOfSignalWhenLogged(control, SIGINT, "Stem run"), 130) << ReadText("program.out");
  const std::string log = ReadText("tank.LOG");
  EXPECT_TRUE(log.ends_with("\n Problem DTL1 is not kept as tuned: its stem-ring tuning was stopped.  Its START stays "
                            "2 in the updated control file, so that a new run tunes it again.\nThe updated control "
                            "file is tank00.DTL.\n\nRun stopped by SIGINT.\n"))
      << log;
  EXPECT_EQ(Starts(ReadText("tank00.DTL")), std::vector<double>{2}) << ReadText("tank00.DTL");
}

// The value that a free-format log line gives after the text, in the part of
// the log from `from` on; NaN when there is none.
double LoggedValue(const std::string& log, std::size_t from, const std::string& text) {
  const std::size_t at = log.find(text, from);
  if (from == std::string::npos || at == std::string::npos) return std::nan("");
  return std::stod(log.substr(at + text.size()));
}

// The text of a keyword's value in the last cell of a control file.
std::string LastCellValue(const std::string& file, const std::string& keyword) {
  std::smatch m;
  const std::string last = file.substr(file.rfind("\nSEQuence_number"));
  return std::regex_search(last, m, std::regex("\n" + keyword + " +(\\S+)")) ? m[1].str() : "";
}

// A stop signal in a later run of a cell, with no one to answer the stop
// menu: the run ends with the signal's code, and the rewritten control file
// keeps the cell as the menu's Stop keeps it, with the values its last run
// started from, as the run log says, also when no cell was accepted before
// (cell 1 done in an earlier run); the file run again starts the cell
// there. The stop line names the signal and no loss.
TEST(DtlOscenProgramTest, StopSignalInALaterRunKeepsTheCellsLastStart) {
  struct Case {
    int signal;
    const char* name;
    int exitCode;
    bool firstDone;  // cell 1 read as done: no cell is accepted in the run
  };
  for (const Case& c : {Case{SIGTERM, "SIGTERM", 143, false}, Case{SIGHUP, "SIGHUP", 129, false},
                        Case{SIGINT, "SIGINT", 130, false}, Case{SIGTERM, "SIGTERM", 143, true}}) {
    SCOPED_TRACE(std::string(c.name) + (c.firstDone ? ", cell 1 done before" : ""));
    TempDir dir;
    // Cell 2 tuned by the tank diameter it takes from cell 1, on a mesh fine
    // enough to be still running when the signal comes.
    std::string control = TwoCells();
    control.replace(control.find("START                4"), 22, "MESH_size            0.01\nSTART                2");
    if (c.firstDone) control.replace(control.find("START                2"), 22, "START                -2");
    // Run 2 of cell 2 has started once the mesh generator has read its input.
    ASSERT_EQ(ExitCodeOfSignalWhenLogged(control, c.signal, "Memory used", "Problem  2 of  2, Starting run  2"),
              c.exitCode)
        << ReadText("program.out");

    const std::string log = ReadText("tank.LOG");
    EXPECT_EQ(log.find("Starting run  3"), std::string::npos) << log;
    EXPECT_EQ(log.find("gives no valid cell outline"), std::string::npos) << log;
    // Run 2 started from the diameter of the first change.
    const double start = LoggedValue(log, log.find("Problem  2 of  2"), "New cavity diameter = ");
    ASSERT_TRUE(std::isfinite(start)) << log;
    const std::string rewritten = ReadText("tank00.DTL");
    EXPECT_EQ(Starts(rewritten), (std::vector<double>{-2, 2})) << rewritten;
    // The diameter as the file writes numbers: the run's start to its last
    // bit where they read back to the same double.
    const std::string diameter = LastCellValue(rewritten, "DIAMeter");
    ASSERT_EQ(diameter, RewrittenNumber(start)) << rewritten;
    EXPECT_TRUE(log.ends_with("\n Problem DTL2 was stopped: its START stays 2 in the updated control file, with the "
                              "values its last run started from, so that a new run starts there.\n"
                              "The updated control file is tank00.DTL.\n\nRun stopped by " +
                              std::string(c.name) + ".\n"))
        << log;
    if (c.signal != SIGTERM || c.firstDone) continue;

    // The file run again: cell 1 is skipped, cell 2 starts from that diameter.
    const pid_t again = StartDtlOscen("tank00.DTL");
    ASSERT_GT(again, 0);
    ASSERT_TRUE(RunsUntilLogged(again, "Freq =", "", "tank00.LOG")) << ReadText("program.out");
    kill(again, SIGTERM);
    ASSERT_EQ(waitpid(again, nullptr, 0), again);
    const std::string rerun = ReadText("tank00.LOG");
    EXPECT_EQ(rerun.find("Problem  1 of  2, Starting run"), std::string::npos) << rerun;
    EXPECT_EQ(LoggedValue(rerun, rerun.find("Problem  2 of  2, Starting run  1"), "cavity diameter = "),
              std::stod(diameter))
        << rerun;
  }
}

// A run log that cannot be written (it lies on a full file system, in a user
// and mount namespace where one can be made): the run goes on and tunes its
// cells, the box says what failed, and the exit code is 2.
TEST(DtlOscenProgramTest, RunLogOnAFullDiskIsReportedAndFailsTheRun) {
  TempDir run;
  const std::string D = run.Path().string();
  fs::create_directory(run.Path() / "m");
  WriteText(run.Path() / "tank.DTL", TwoCells());
  WriteText(run.Path() / "run.sh",
            "D='" + D + "'\n"
            "mount -t tmpfs -o size=64k tmpfs \"$D/m\" || exit 99\n"
            "dd if=/dev/zero of=\"$D/m/fill\" bs=1024 count=128 2>/dev/null || true\n"
            "cd \"$D\" && ln -s m/tank.LOG tank.LOG || exit 99\n"
            "rc=0\n"
            "env -i HOME=\"$D\" QZDIR=\"$D\" QZINI=\"$D\" '" QZ_DTLOSCEN_PATH
            "' tank.DTL </dev/null 2>\"$D/stderr.out\" >/dev/null || rc=$?\n"
            "echo $rc >\"$D/rc\"\n");
  const int status =
      std::system(("PATH=/usr/sbin:/usr/bin:/sbin:/bin unshare -rm sh '" + D + "/run.sh' >/dev/null 2>&1").c_str());
  if (!fs::exists(run.Path() / "rc")) GTEST_SKIP() << "no file system of its own here: " << status;
  EXPECT_EQ(ReadText(run.Path() / "rc"), "2\n");
  const std::string box = "The run log " + D + "/tank.LOG could not be written: " + std::strerror(ENOSPC) +
                          ".  The run goes on; the log is not complete.";
  const std::string errors = ReadText(run.Path() / "stderr.out");
  EXPECT_NE(errors.find(box), std::string::npos) << errors;
  EXPECT_EQ(errors.find(box), errors.rfind(box)) << errors;  // reported once
  const std::string rewritten = ReadText(run.Path() / "tank00.DTL");
  EXPECT_EQ(Numbers(rewritten, R"(\nSTART +(-?[0-9]+)\n)"), (std::vector<double>{-2, -4})) << rewritten;
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// --- Cells on the values of a cell that was not accepted ------------------------

// The shipped example tank on a coarse mesh, with the lines put before cell 1's
// START; cells 2 to 4 name their own DELTA_FREQUENCY 0.01.
std::string ExampleTank(const std::string& firstCellLines) {
  std::string control = CoarseExampleTank();
  control.replace(control.find("START                2"), 0, firstCellLines);
  control.replace(control.find("BETA                 0.0817"), 0, "DELTA_FREQUENCY 0.01\n");
  return control;
}

// Cell 1 not accepted for the reason given: the rewritten control file keeps
// all four cells to be tuned again, and the run log says for each of cells 2
// to 4 which cell its diameter comes from.
void ExpectAllLeftToBeTunedAgain(const std::string& log, const std::string& rewritten, const std::string& reason) {
  EXPECT_EQ(Starts(rewritten), (std::vector<double>{2, 4, 4, 4})) << rewritten;
  const auto line = [](int cell, const std::string& why) {
    const std::string from = "DTL" + std::to_string(cell - 1);
    return "Problem DTL" + std::to_string(cell) + " takes DIAMETER by PREVIOUS from problem " + from + ", " + why +
           ": its START stays 4 in the updated control file, so that a new run tunes it again after " + from + ".";
  };
  EXPECT_NE(log.find(line(2, reason)), std::string::npos) << log;
  for (int cell : {3, 4}) EXPECT_NE(log.find(line(cell, "which is itself left to be tuned again")), std::string::npos) << log;
}

// The control file run as a user runs it again: all four cells are tuned, and
// cells 2 to 4 take the tank diameter that cell 1 was tuned to.
void ExpectRerunTunesOneTank(const std::string& name, const std::string& rewrittenName) {
  ASSERT_EQ(RunDtlOscen(name), 0) << ReadText("program.out");
  const std::string log = ReadText(fs::path(name).replace_extension(".LOG"));
  EXPECT_EQ(FinalFrequencies(log).size(), 4u) << log;
  const std::string rewritten = ReadText(rewrittenName);
  EXPECT_EQ(Starts(rewritten), (std::vector<double>{-2, -4, -4, -4})) << rewritten;
  const std::vector<std::string> problems = Problems(log);
  ASSERT_EQ(problems.size(), 4u) << log;
  const std::vector<Try> diameters = Tries(problems[0], "cavity diameter");
  ASSERT_FALSE(diameters.empty()) << problems[0];
  const std::vector<double> carried = Numbers(log, R"(For this problem DIAMETER = *([0-9.eE+-]+))");
  ASSERT_EQ(carried.size(), 3u) << log;
  for (double d : carried) EXPECT_NEAR(d, diameters.back().value, 1e-9) << log;
  EXPECT_NE(diameters.back().value, 52.0);
}

// Cell 1 fails (a tolerance no run can meet): cells 2 to 4 are tuned on its
// untuned diameter, but the rewritten file leaves them to be tuned again; with
// the tolerance mended it tunes one tank.
TEST(DtlOscenProgramTest, CellsOnTheValuesOfAFailedCellAreTunedAgainAfterIt) {
  TempDir dir;
  WriteText("tank01.DTL", ExampleTank("DELTA_FREQUENCY 1e-12\n"));
  ASSERT_EQ(RunDtlOscen("tank01.DTL"), 2) << ReadText("program.out");
  const std::string log = ReadText("tank01.LOG");
  EXPECT_EQ(FinalFrequencies(log).size(), 3u) << log;
  std::string rewritten = ReadText("tank02.DTL");
  ExpectAllLeftToBeTunedAgain(log, rewritten, "which failed in this run");

  const std::size_t at = rewritten.find("\nDELTA_");
  ASSERT_NE(at, std::string::npos) << rewritten;
  const std::size_t end = rewritten.find('\n', at + 1);
  rewritten.replace(at, end - at, "\nDELTA_FREQUENCY 0.01");
  WriteText("tank02.DTL", rewritten);
  ExpectRerunTunesOneTank("tank02.DTL", "tank03.DTL");
}

// Cell 1 fails as above, with cells 2 and 3 changed as given: a cell marked
// done between passes on the value it carries from the failed cell (and by
// REPLACE keeps the word, not the number that never held), a cell that names
// its own values ends the dependence. With the tolerance mended
// the rewritten file tunes one tank.
TEST(DtlOscenProgramTest, DependenceOnAFailedCellFollowsTheCarriedValue) {
  struct Case {
    const char* what;
    const char* cell2;  // put before cell 2's START code
    const char* start2;
    const char* cell3;  // put before cell 3's START
    std::vector<double> starts;
    std::vector<std::string> logLines;  // the dependence lines, in order
    bool oneTank;                       // all four cells name one diameter after the run again
  };
  const std::string tail = ": its START stays 4 in the updated control file, so that a new run tunes it again after ";
  const std::vector<Case> cases = {
      {"cell 2 marked done", "", "-4", "", {2, -4, 4, 4},
       {"Problem DTL3 takes DIAMETER by PREVIOUS from problem DTL2, which carries it from problem DTL1, which "
        "failed in this run" + tail + "DTL1.",
        "Problem DTL4 takes DIAMETER by PREVIOUS from problem DTL3, which is itself left to be tuned again" + tail +
            "DTL3."},
       true},
      {"cell 2 marked done, by REPLACE", "DIAMeter REPLACE\n", "-4", "", {2, -4, 4, 4},
       {"Problem DTL3 takes DIAMETER by REPLACE from problem DTL2, which carries it from problem DTL1, which "
        "failed in this run" + tail + "DTL1.",
        "Problem DTL4 takes DIAMETER by REPLACE from problem DTL3, which is itself left to be tuned again" + tail +
            "DTL3."},
       true},
      {"cell 2 by REPLACE, cell 3 its own values", "DIAMeter REPLACE\n", "4", "DIAMeter 52.2\nG_OVER_Beta_lambda 0.212\n", {2, 4, -4, -4},
       {"Problem DTL2 takes DIAMETER by REPLACE from problem DTL1, which failed in this run" + tail + "DTL1."},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string control = ExampleTank("DELTA_FREQUENCY 1e-12\n");
    const std::size_t second = control.find("START                4");
    const std::size_t third = control.find("START                4", second + 1);
    control.replace(third, 0, c.cell3);
    control.replace(second, std::string("START                4").size(), c.cell2 + std::string("START ") + c.start2);
    WriteText("tank01.DTL", control);
    ASSERT_EQ(RunDtlOscen("tank01.DTL"), 2) << ReadText("program.out");
    const std::string log = ReadText("tank01.LOG");
    std::string rewritten = ReadText("tank02.DTL");
    EXPECT_EQ(Starts(rewritten), c.starts) << rewritten;
    std::vector<std::string> found;
    for (std::size_t at = log.find(" takes "); at != std::string::npos; at = log.find(" takes ", at + 1)) {
      const std::size_t begin = log.find_first_not_of(' ', log.rfind('\n', at) + 1);
      found.push_back(log.substr(begin, log.find('\n', at) - begin));
    }
    EXPECT_EQ(found, c.logLines) << log;

    const std::size_t at = rewritten.find("\nDELTA_");
    ASSERT_NE(at, std::string::npos) << rewritten;
    rewritten.replace(at, rewritten.find('\n', at + 1) - at, "\nDELTA_FREQUENCY 0.01");
    WriteText("tank02.DTL", rewritten);
    ASSERT_EQ(RunDtlOscen("tank02.DTL"), 0) << ReadText("program.out");
    const std::string again = ReadText("tank03.DTL");
    EXPECT_EQ(Starts(again), (std::vector<double>{-2, -4, -4, -4})) << again;
    if (!c.oneTank) continue;
    const std::vector<double> diameters = Numbers(again, R"(\nDIAMeter +(?:[A-Z]+ +; )?([0-9.]+)(?: +; [A-Z]+)?\n)");
    ASSERT_EQ(diameters.size(), 4u) << again;
    for (double d : diameters) EXPECT_EQ(d, diameters[0]) << again;
  }
}

// The real chain in process, the user's Stop in the first run of cell 1 (the
// error the stop menu's Stop leaves) and no answer to the question whether to
// abort the session: the run goes on and ends with 0, and the rewritten file
// leaves every cell to be tuned again.
void ChainStoppedInTheFirstCell(const std::string& meshInputName) {
  RunWholeChain(meshInputName);
  if (CellTuningState.ProblemIndex == 1) Messages.ErrorNumber = 56;
}

class StoppedFirstCellTest : public testing::ScriptedChainTest {};

TEST_F(StoppedFirstCellTest, CellsOnTheValuesOfAStoppedCellAreTunedAgainAfterIt) {
  DtlRunChain = &ChainStoppedInTheFirstCell;
  ASSERT_EQ(RunProgram(ExampleTank(""), "tank01.DTL"), 0);
  const std::string log = ReadText("tank01.LOG");
  EXPECT_NE(log.find("Quazel programs aborted with Error 56."), std::string::npos) << log;
  EXPECT_EQ(FinalFrequencies(log).size(), 3u) << log;
  ExpectAllLeftToBeTunedAgain(log, ReadText("tank02.DTL"), "which was stopped in this run");
  ExpectRerunTunesOneTank("tank02.DTL", "tank03.DTL");
}

}  // namespace
}  // namespace qz
