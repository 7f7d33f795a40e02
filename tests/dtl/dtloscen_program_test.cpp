// The DTLoscen program run as a user runs it, on copies of control files in
// a directory of its own: the example tank tuned end to end, the rewritten
// control file rerun, the choice of the control file and the exit codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/problem_constants.h"
#include "dtl/dtloscen.h"
#include "tests/dtl/dtl_test_support.h"

namespace qz {
namespace {

using testing::ReadText;
using testing::WriteText;

// Runs the program in the current directory without settings or a terminal;
// returns its exit code.
int RunDtlOscen(const std::string& arguments) {
  const std::string here = std::filesystem::current_path().string();
  const std::string command = "env -i HOME='" + here + "' QZDIR='" + here + "' QZINI='" + here + "' '" +
                              QZ_DTLOSCEN_PATH "' " + arguments + " </dev/null >program.out 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<double> FinalFrequencies(const std::string& log) {
  std::vector<double> values;
  const std::regex line(R"(Final frequency = *([0-9.eE+-]+) MHz\.)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    values.push_back(std::stod((*it)[1]));
  return values;
}

std::string Example() { return ReadText(std::filesystem::path(QZ_EXAMPLES_DIR) / "tank.DTL"); }

TEST(DtlOscenProgramTest, ExampleTankTunesAndItsRewrittenFileSkipsEveryCell) {
  TempDir dir;
  WriteText("tank.DTL", Example());
  ASSERT_EQ(RunDtlOscen("tank.DTL"), 0) << ReadText("program.out");

  const std::string log = ReadText("tank.LOG");
  const std::vector<double> finals = FinalFrequencies(log);
  ASSERT_EQ(finals.size(), 2u) << log;
  for (double f : finals) EXPECT_LT(std::fabs(f - 352.2), 0.05) << log;
  // Cell 2's stem-ring runs and its perturbed-gap run.
  EXPECT_NE(log.find("Interpolate a new wedge height:"), std::string::npos) << log;
  EXPECT_NE(log.find("Results of perturbed-gap run"), std::string::npos) << log;
  for (const char* file : {"DTL1.QT", "DTL1.SEG", "DTL1.QZO", "DTL2.QT", "DTL2.SEG", "DTL2.QZO", "DTL2S.QT",
                           "DTL2S.SEG", "DG2.QT", "DG2.SEG"})
    EXPECT_TRUE(std::filesystem::exists(file)) << file;

  // The tuned values and the done marks in the rewritten file.
  const std::string rewritten = ReadText("tank00.DTL");
  EXPECT_NE(rewritten.find("START                 -2"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("START                 -4"), std::string::npos) << rewritten;
  std::smatch diameter;
  ASSERT_TRUE(std::regex_search(rewritten, diameter, std::regex(R"(DIAMeter +([0-9.]+))")));
  EXPECT_GT(std::fabs(std::stod(diameter[1]) - 52.0), 1e-3);  // the first cell was tuned by its diameter
  EXPECT_TRUE(std::regex_search(rewritten, std::regex(R"(STEMRINGH +[0-9.]+)"))) << rewritten;

  // The rerun finds nothing left to tune.
  ASSERT_EQ(RunDtlOscen("tank00.DTL"), 0) << ReadText("program.out");
  const std::string rerun = ReadText("tank00.LOG");
  EXPECT_NE(rerun.find("There were no problems to solve in file"), std::string::npos) << rerun;
  EXPECT_TRUE(FinalFrequencies(rerun).empty());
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
  std::string file = Example();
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
  std::string file = Example();
  file.replace(file.find("DELTA_FREQUENCY      0.05"), 25, "DELTA_FREQUENCY      1e-9");
  WriteText("tight.DTL", file);
  EXPECT_EQ(RunDtlOscen("tight.DTL"), 2) << ReadText("program.out");
  // A control-file fault ends the program with 1.
  WriteText("bad.DTL", "FREQUENCY 352.2\nSTART 2\nENDFILE\n");
  EXPECT_EQ(RunDtlOscen("bad.DTL"), 1) << ReadText("program.out");
  // A divisor of the set-up that cannot be used refuses the cell, which counts as failed.
  file = Example();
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

}  // namespace
}  // namespace qz
