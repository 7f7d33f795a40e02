// The rewritten control file read back by DTLoscen itself: a cell accepted
// in a run gives the frequency it was accepted at whatever the cells before
// it become, a failed cell starts where its last run started, a pair that
// disagrees is said; and a table of random tanks made from the example,
// each run, its rewritten file run again with every cell run once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/dtl/dtl_test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::HasLines;
using testing::ProgramRun;
using testing::ReadText;
using testing::RunProgramIn;
using testing::WriteText;

constexpr double kTarget = 352.2;
constexpr double kTolerance = 0.01;

// The example tank on a coarse mesh (cell 1 up to its START line when
// firstCellOnly), which keeps its runs short.
std::string ExampleTank(bool firstCellOnly = false) {
  std::string text = ReadText(fs::path(QZ_EXAMPLES_DIR) / "tank01.DTL");
  text = std::regex_replace(text, std::regex(R"(\nMESH_size +[0-9.]+)"), "\nMESH_size 0.2");
  if (firstCellOnly) text = text.substr(0, text.find("\nSTART"));
  return text;
}

ProgramRun RunIn(const fs::path& dir, const std::string& control) {
  return RunProgramIn(dir, QZ_DTLOSCEN_PATH, control);
}

// The final frequency of each cell the run accepted, by root name.
std::map<std::string, double> FinalFrequencies(const std::string& log) {
  std::map<std::string, double> found;
  const std::regex re(R"(End of problem ([A-Za-z0-9_]+)\.[^\n]*\n *Final frequency = *([-0-9.eE+]+) MHz\.)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
    found[(*it)[1]] = std::stod((*it)[2]);
  return found;
}

// The START values of a control file, in order.
std::vector<double> Starts(const std::string& text) {
  std::vector<double> starts;
  const std::regex re(R"((?:^|\n)START +([-0-9.]+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    starts.push_back(std::stod((*it)[1]));
  return starts;
}

// The text with the START line of cell k (from 1) replaced.
std::string WithStart(const std::string& text, int k, const std::string& value) {
  std::size_t at = 0;
  for (int n = 0; n < k; ++n) {
    at = text.find("\nSTART", at + 1);
    if (at == std::string::npos) return text;
  }
  const std::size_t end = text.find('\n', at + 1);
  return text.substr(0, at) + "\nSTART " + value + text.substr(end);
}

// The values of "Freq = f  <name> = v" lines of a log, in order.
std::vector<double> TryValues(const std::string& log, const std::string& name) {
  std::vector<double> values;
  const std::regex re("Freq = *[-0-9.eE+]+ +" + name + " = *([-0-9.eE+]+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
    values.push_back(std::stod((*it)[1]));
  return values;
}

std::string LogOf(const fs::path& dir, const std::string& root) { return ReadText(dir / (root + ".LOG")); }

// A mesh-generator input without what names the run (its title lines, up to
// the first namelist) and the starting frequency: what the cell's
// dimensions and mesh make.
std::string MeshOf(const fs::path& qt) {
  if (!fs::exists(qt)) return {};
  const std::string text = ReadText(qt);
  std::string kept;
  std::size_t at = text.find("&REG");
  if (at == std::string::npos) return text;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (!line.starts_with("FREQ=")) kept += line + "\n";
    at = end + 1;
  }
  return kept;
}

// The text with every START line set to 1.
std::string AllRunOnce(const std::string& text) {
  return std::regex_replace(text, std::regex(R"((^|\n)START +[-0-9.]+)"), "$1START 1");
}

// The control text up to cell k (from 1), whose START becomes 1.
std::string UpToCellRunOnce(const std::string& text, int k) {
  std::size_t at = 0;
  for (int n = 0; n < k; ++n) {
    at = text.find("\nSTART", at + 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(0, at) + "\nSTART 1\nENDFILE\n";
}

// Cell k (from 1), skipped in a run of the control file, run once from the
// rewritten file and from the control file (each cut after it): the same
// frequency and mesh; "" when so.
std::string SkippedCellAsInItsFile(const fs::path& dir, const std::string& control, const std::string& rewritten,
                                   int k) {
  const std::string root = "DTL" + std::to_string(k);
  const auto run = [&](const std::string& name, const std::string& text) {
    fs::remove(dir / (root + ".QT"));
    WriteText(dir / (name + ".DTL"), UpToCellRunOnce(text, k));
    RunIn(dir, name + ".DTL");
    const std::map<std::string, double> found = FinalFrequencies(LogOf(dir, name));
    return std::make_pair(found.count(root) != 0 ? found.at(root) : std::nan(""), MeshOf(dir / (root + ".QT")));
  };
  const auto fromFile = run("cutsource", control);
  const auto fromRewrite = run("cutrewrite", rewritten);
  if (fromFile.first == fromRewrite.first && fromFile.second == fromRewrite.second) return {};
  return "skipped cell " + root + " read back at " + std::to_string(fromRewrite.first) + " MHz, from its file at " +
         std::to_string(fromFile.first) + (fromFile.second == fromRewrite.second ? "" : ", with another mesh") + "\n" +
         LogOf(dir, "cutrewrite");
}

class RoundTripProgramTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// GAP_Length PREVIOUS after a skipped cell: cell 3 is accepted with the
// 1.43 cm gap, and read back (run once) it still has it when cell 1, now
// done, names its gap ratio as well.
TEST_F(RoundTripProgramTest, AcceptedCellWithGapByPreviousReadsBackAsAccepted) {
  std::string first = ExampleTank(true);
  first = std::regex_replace(first, std::regex(R"(\nG_OVER_Beta_lambda +[0-9.]+)"), "\nGAP_Length 1.43");
  WriteText("tank01.DTL", first + "\nSTART 1\nBETA 0.0817\nSTART -4\nBETA 0.0833\nGAP_Length PREVIOUS\nSTART 2\nENDFILE\n");
  ASSERT_EQ(RunIn(dir.Path(), "tank01.DTL").exitCode, 0) << LogOf(dir.Path(), "tank01");
  const std::map<std::string, double> run1 = FinalFrequencies(LogOf(dir.Path(), "tank01"));
  ASSERT_EQ(run1.count("DTL3"), 1u);
  ASSERT_LT(std::fabs(run1.at("DTL3") - kTarget), kTolerance);

  const std::string rewritten = ReadText("tank02.DTL");
  ASSERT_EQ(Starts(rewritten), (std::vector<double>{-1, -4, -2})) << rewritten;
  WriteText("again.DTL", WithStart(rewritten, 3, "1"));
  ASSERT_EQ(RunIn(dir.Path(), "again.DTL").exitCode, 0) << LogOf(dir.Path(), "again");
  const std::map<std::string, double> run2 = FinalFrequencies(LogOf(dir.Path(), "again"));
  ASSERT_EQ(run2.count("DTL3"), 1u) << LogOf(dir.Path(), "again");
  EXPECT_NEAR(run2.at("DTL3"), run1.at("DTL3"), 1e-3) << rewritten;
}

// OUTER_nose_radius PREVIOUS after a skipped cell whose face angle is 0:
// once that cell is run it takes the inner nose radius, and the done cell
// after it keeps its own 0.5.
TEST_F(RoundTripProgramTest, AcceptedCellKeepsItsDimensionsWhenTheCellBeforeIsRun) {
  std::string first = ExampleTank(true);
  first = std::regex_replace(first, std::regex(R"(\nOUTER_nose_radius +[0-9.]+)"), "\nOUTER_nose_radius 0.5");
  WriteText("tank01.DTL", first + "\nSTART -1\nBETA 0.0817\nFACE_angle 10\nFLAT_length PREVIOUS\n"
                                  "OUTER_nose_radius PREVIOUS\nSTART 2\nENDFILE\n");
  ASSERT_EQ(RunIn(dir.Path(), "tank01.DTL").exitCode, 0) << LogOf(dir.Path(), "tank01");
  const std::map<std::string, double> run1 = FinalFrequencies(LogOf(dir.Path(), "tank01"));
  ASSERT_EQ(run1.count("DTL2"), 1u);

  const std::string rewritten = ReadText("tank02.DTL");
  ASSERT_EQ(Starts(rewritten), (std::vector<double>{-1, -2})) << rewritten;
  WriteText("again.DTL", WithStart(WithStart(rewritten, 1, "1"), 2, "1"));
  ASSERT_EQ(RunIn(dir.Path(), "again.DTL").exitCode, 0) << LogOf(dir.Path(), "again");
  const std::map<std::string, double> run2 = FinalFrequencies(LogOf(dir.Path(), "again"));
  ASSERT_EQ(run2.size(), 2u) << LogOf(dir.Path(), "again");
  EXPECT_NEAR(run2.at("DTL2"), run1.at("DTL2"), 1e-3) << rewritten;
  EXPECT_LT(std::fabs(run2.at("DTL2") - kTarget), kTolerance);
}

// A cell that cannot meet its tolerance fails; read back, its next run
// starts from the gap its last run started from, not from the ratio of the
// cell before: with later cells accepted after it, and as the tank's last
// cell, after the file was written for the cell before it.
TEST_F(RoundTripProgramTest, FailedCellStartsWhereItsLastRunStarted) {
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "the failed cell is the last" : "later cells are accepted");
    std::string tank = ExampleTank();
    tank = std::regex_replace(tank, std::regex(R"(\nBETA +0\.0817\n)"), "\nBETA 0.0817\nDELTA_FREQUENCY 1e-9\n");
    tank = std::regex_replace(tank, std::regex(R"(\nBETA +0\.0833\n)"), "\nBETA 0.0833\nDELTA_FREQUENCY 0.01\n");
    if (last) tank = tank.substr(0, tank.find("\nBETA 0.0833")) + "\nENDFILE\n";
    WriteText("tank01.DTL", tank);
    fs::remove("tank02.DTL");
    ASSERT_EQ(RunIn(dir.Path(), "tank01.DTL").exitCode, 2) << LogOf(dir.Path(), "tank01");
    const std::string log1 = LogOf(dir.Path(), "tank01");
    const std::size_t from = log1.find("Problem  2");
    const std::string cell2 = log1.substr(from, log1.find("Problem  3") - from);
    const std::vector<double> tries1 = TryValues(cell2, "gap");
    ASSERT_GE(tries1.size(), 3u) << cell2;
    ASSERT_NE(tries1.back(), tries1.front());

    const std::string rewritten = ReadText("tank02.DTL");
    ASSERT_EQ(Starts(rewritten).at(1), 4) << rewritten;
    // Only cell 2 is run again.
    std::string again = rewritten;
    if (!last) again = WithStart(WithStart(again, 3, "-4"), 4, "-4");
    WriteText("again.DTL", again);
    RunIn(dir.Path(), "again.DTL");
    const std::vector<double> tries2 = TryValues(LogOf(dir.Path(), "again"), "gap");
    ASSERT_FALSE(tries2.empty()) << LogOf(dir.Path(), "again");
    EXPECT_NEAR(tries2.front(), tries1.back(), 1e-9 * tries1.back()) << rewritten;
  }
}

// A cell that fails after 10 tries, after the file was written for the cell
// before it: the rewrite gives it the gap (and ratio) its tenth run started
// from, not the next secant value, and read back its next run starts there.
TEST_F(RoundTripProgramTest, CellFailingAfterTenTriesIsWrittenWithItsLastStart) {
  WriteText("tank01.DTL", ExampleTank(true) + "\nSTART 1\nBETA 0.0817\nDELTA_FREQUENCY 1e-9\nSTART 4\nENDFILE\n");
  ASSERT_EQ(RunIn(dir.Path(), "tank01.DTL").exitCode, 2) << LogOf(dir.Path(), "tank01");
  const std::string log1 = LogOf(dir.Path(), "tank01");
  ASSERT_NE(log1.find("Frequency has not converged after 10 tries."), std::string::npos) << log1;
  const std::vector<double> tries1 = TryValues(log1, "gap");
  ASSERT_GE(tries1.size(), 10u) << log1;

  const std::string rewritten = ReadText("tank02.DTL");
  const std::string cell2 = rewritten.substr(rewritten.find("START                 -1"));
  std::smatch gap, ratio;
  ASSERT_TRUE(std::regex_search(cell2, gap, std::regex(R"(\nGAP_Length +([0-9.eE+-]+))"))) << rewritten;
  ASSERT_TRUE(std::regex_search(cell2, ratio, std::regex(R"(\nG_OVER_Beta_lambda +([0-9.eE+-]+))"))) << rewritten;
  EXPECT_NEAR(std::stod(gap[1]), tries1.back(), 1e-11 * tries1.back()) << rewritten;
  const double betaLambda = 2.99792458e10 * 0.0817 / (kTarget * 1e6);
  EXPECT_NEAR(std::stod(ratio[1]) * betaLambda, tries1.back(), 1e-11 * tries1.back()) << rewritten;

  WriteText("again.DTL", rewritten);
  RunIn(dir.Path(), "again.DTL");
  const std::string log2 = LogOf(dir.Path(), "again");
  const std::vector<double> tries2 = TryValues(log2, "gap");
  ASSERT_FALSE(tries2.empty()) << log2;
  EXPECT_NEAR(tries2.front(), tries1.back(), 1e-11 * tries1.back()) << rewritten;
  EXPECT_EQ(log2.find("disagrees"), std::string::npos) << log2;
}

// A cell with no face angle draws its nose with one arc, but the rewrite
// keeps the outer nose radius and flat the file gave: a cell appended to
// the rewritten file inherits them as the same cell does in one run.
TEST_F(RoundTripProgramTest, CellAppendedAfterAFaceAngleZeroCellIsAsInOneRun) {
  std::string first = ExampleTank(true);
  first = std::regex_replace(first, std::regex(R"(\nOUTER_nose_radius +[0-9.]+)"), "\nOUTER_nose_radius 0.5");
  first = std::regex_replace(first, std::regex(R"(\nFLAT_length +[0-9.]+)"), "\nFLAT_length 0.4");
  const std::string appended = "BETA 0.0817\nFACE_angle 10\nSTART 1\n";
  WriteText("one.DTL", first + "\nSTART 1\n" + appended + "ENDFILE\n");
  ASSERT_EQ(RunIn(dir.Path(), "one.DTL").exitCode, 0) << LogOf(dir.Path(), "one");
  const std::map<std::string, double> oneRun = FinalFrequencies(LogOf(dir.Path(), "one"));

  WriteText("tank01.DTL", first + "\nSTART 1\nENDFILE\n");
  ASSERT_EQ(RunIn(dir.Path(), "tank01.DTL").exitCode, 0) << LogOf(dir.Path(), "tank01");
  std::string rewritten = ReadText("tank02.DTL");
  EXPECT_TRUE(HasLines(rewritten, {"OUTER_nose_radius     0.5"})) << rewritten;
  EXPECT_TRUE(HasLines(rewritten, {"FLAT_length           0.4"})) << rewritten;
  rewritten.insert(rewritten.rfind("EndFile"), appended + "\n");
  WriteText("extended.DTL", rewritten);
  ASSERT_EQ(RunIn(dir.Path(), "extended.DTL").exitCode, 0) << LogOf(dir.Path(), "extended");
  const std::map<std::string, double> extended = FinalFrequencies(LogOf(dir.Path(), "extended"));
  ASSERT_EQ(oneRun.count("DTL2"), 1u);
  ASSERT_EQ(extended.count("DTL2"), 1u) << LogOf(dir.Path(), "extended");
  EXPECT_EQ(extended.at("DTL2"), oneRun.at("DTL2")) << rewritten;
}

// The rewrite of cells that hold a gap or length left over from another
// cell beside the ratio or BETA they take (by REPLACE beside the member
// used, carried on by the reader, named both ways in a done cell, a word
// held on one member): both members written describe the value the cell
// has, and the rewrite fed back raises no pair warning.
TEST_F(RoundTripProgramTest, RewriteFedBackRaisesNoPairWarning) {
  struct Case {
    const char* name;
    std::string cells;  // after the example's first cell, up to its START
  };
  const std::string first = ExampleTank(true);
  const Case cases[] = {
      {"REPLACE beside the member used", "START 1\nBETA 0.0817\nGAP_Length REPLACE\nSTART -4\n"
                                         "BETA 0.0833\nLENGTH REPLACE\nSTART -1\nBETA 0.085\nSTART 1\n"},
      {"a done cell naming both after a gap word", "START 1\nBETA 0.0817\nGAP_Length PREVIOUS\nSTART 1\n"
                                                   "BETA 0.0833\nGAP_Length 1.0\nG_OVER_Beta_lambda 0.215\n"
                                                   "START -4\nBETA 0.085\nSTART 1\n"},
      {"a gap carried on by the reader", "GAP_Length 1.430015131857\nSTART -2\nBETA 0.0815\nSTART -1\n"
                                         "BETA 0.083\nSTART 1\n"},
      {"a length carried on by the reader", "START 1\nBETA 0.0817\nLENGTH 5\nSTART -1\nBETA 0.0833\nSTART 1\n"
                                            "START -1\nDIAMeter 52.5\nSTART 1\n"},
      {"a BETA word beside a length", "START 1\nBETA 0.0817\nBETA REPLACE\nSTART -1\nLENGTH 7.5\nSTART -1\n"
                                      "BETA 0.0833\nSTART 1\n"},
      {"a ratio word beside a gap", "START 1\nBETA 0.0817\nG_OVER_Beta_lambda REPLACE\nSTART -1\nBETA 0.0825\n"
                                    "GAP_Length 1.6\nSTART -1\nBETA 0.0833\nSTART 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("tank02.DTL");
    WriteText("tank01.DTL", first + "\n" + c.cells + "ENDFILE\n");
    const int code = RunIn(dir.Path(), "tank01.DTL").exitCode;
    ASSERT_TRUE(code == 0 || code == 2) << LogOf(dir.Path(), "tank01");
    const std::string rewritten = ReadText("tank02.DTL");
    WriteText("again.DTL", rewritten);
    const ProgramRun again = RunIn(dir.Path(), "again.DTL");
    EXPECT_EQ(LogOf(dir.Path(), "again").find("disagrees"), std::string::npos) << rewritten << LogOf(dir.Path(), "again");
    EXPECT_EQ(again.err.find("disagrees"), std::string::npos) << again.err;
  }
}

// A word on the ratio carries the gap as a word on the gap does, after a
// cell that names only its gap: the cell takes that gap, and its rewrite,
// fed back, gives it again.
TEST_F(RoundTripProgramTest, RatioWordAfterACellWithOnlyAGapCarriesTheGap) {
  std::string first = ExampleTank(true);
  first = std::regex_replace(first, std::regex(R"(\nG_OVER_Beta_lambda +[0-9.]+)"), "\nGAP_Length 1.43");
  std::vector<double> frequencies;
  for (const char* word : {"GAP_Length PREVIOUS", "G_OVER_Beta_lambda PREVIOUS", "G_OVER_Beta_lambda REPLACE"}) {
    SCOPED_TRACE(word);
    fs::remove("tank02.DTL");
    WriteText("tank01.DTL", first + "\nSTART 1\nBETA 0.0817\nSTART -1\nBETA 0.0833\n" + word + "\nSTART 1\nENDFILE\n");
    ASSERT_EQ(RunIn(dir.Path(), "tank01.DTL").exitCode, 0) << LogOf(dir.Path(), "tank01");
    const std::map<std::string, double> run1 = FinalFrequencies(LogOf(dir.Path(), "tank01"));
    WriteText("again.DTL", WithStart(ReadText("tank02.DTL"), 3, "1"));
    ASSERT_EQ(RunIn(dir.Path(), "again.DTL").exitCode, 0) << LogOf(dir.Path(), "again");
    const std::map<std::string, double> run2 = FinalFrequencies(LogOf(dir.Path(), "again"));
    ASSERT_EQ(run1.count("DTL3"), 1u);
    ASSERT_EQ(run2.count("DTL3"), 1u);
    EXPECT_NEAR(run2.at("DTL3"), run1.at("DTL3"), 1e-6) << ReadText("tank02.DTL");
    frequencies.push_back(run1.at("DTL3"));
  }
  ASSERT_EQ(frequencies.size(), 3u);
  EXPECT_EQ(frequencies[1], frequencies[0]);
  EXPECT_EQ(frequencies[2], frequencies[0]);
}

// GAP_Length PREVIOUS carries the gap ratio: the run log gives the gap the
// cell has, the ratio of the cell before times its own beta-lambda.
TEST_F(RoundTripProgramTest, GapByPreviousLogsTheGapTheCellHas) {
  WriteText("tank01.DTL", ExampleTank(true) + "\nSTART 1\nBETA 0.0817\nGAP_Length PREVIOUS\nSTART 1\nENDFILE\n");
  ASSERT_EQ(RunIn(dir.Path(), "tank01.DTL").exitCode, 0);
  const std::string log = LogOf(dir.Path(), "tank01");
  const std::smatch m = [&] {
    std::smatch found;
    std::regex_search(log, found, std::regex(R"(For this problem GAP_LENGTH = *([0-9.]+))"));
    return found;
  }();
  ASSERT_FALSE(m.empty()) << log;
  const double betaLambda = 2.99792458e10 * 0.0817 / (kTarget * 1e6);
  EXPECT_NEAR(std::stod(m[1]), 0.21 * betaLambda, 1e-9) << log;
}

// Both members of a pair named by numbers in the second cell: said when the
// one left lies beyond its own last digit from what the cell has, whatever
// the sources of the frequency, phase length and BETA it is set up from; in
// the run log and the warning box.
TEST_F(RoundTripProgramTest, DisagreeingPairIsSaid) {
  struct Case {
    const char* lines;                // what the second cell names
    std::vector<std::string> said;    // the run log's lines, none when empty
  };
  const std::string gap = "Problem 2: GAP_Length 2.5 disagrees with G_OVER_Beta_lambda 0.21, which gives 1.430";
  const Case cases[] = {
      {"G_OVER_Beta_lambda 0.21\nGAP_Length 1.0\n",
       {"Problem 2: GAP_Length 1 disagrees with G_OVER_Beta_lambda 0.21, which gives 1.430"}},
      {"G_OVER_Beta_lambda 0.21\nGAP_Length 1.43\n", {}},
      {"G_OVER_Beta_lambda 0.2099977778627\nGAP_Length 1.43\n", {}},
      {"BETA 0.08\nLENGTH 7.5\n", {"Problem 2: LENGTH 7.5 disagrees with BETA 0.08, which gives 6.80"}},
      {"BETA 0.08\nLENGTH 6.81\n", {}},
      // Short numbers: the member taken is taken exactly.
      {"BETA 0.1\nLENGTH 5\n", {"Problem 2: LENGTH 5 disagrees with BETA 0.1, which gives 8.51"}},
      {"G_OVER_Beta_lambda 0.2\nGAP_Length 1.0\n",
       {"Problem 2: GAP_Length 1 disagrees with G_OVER_Beta_lambda 0.2, which gives 1.36"}},
      // The cell's set-up from columns carried by PREVIOUS.
      {"FREQuency PREVIOUS\nG_OVER_Beta_lambda 0.21\nGAP_Length 2.5\n", {gap}},
      {"PHASE_length PREVIOUS\nG_OVER_Beta_lambda 0.21\nGAP_Length 2.5\n", {gap}},
      {"BETA PREVIOUS\nG_OVER_Beta_lambda 0.21\nGAP_Length 2.5\n", {gap}},
      {"BETA PREVIOUS\nG_OVER_Beta_lambda 0.21\nGAP_Length 1.43\n", {}},
      // Both pairs.
      {"BETA 0.1\nLENGTH 5\nG_OVER_Beta_lambda 0.2\nGAP_Length 1.0\n",
       {"Problem 2: LENGTH 5 disagrees with BETA 0.1, which gives 8.51",
        "Problem 2: GAP_Length 1 disagrees with G_OVER_Beta_lambda 0.2, which gives 1.70"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // Done cells: the file is read and each cell set up, nothing is run.
    WriteText("pair.DTL", ExampleTank(true) + "\nSTART -1\n" + c.lines + "START -1\nENDFILE\n");
    const ProgramRun run = RunIn(dir.Path(), "pair.DTL");
    const std::string log = LogOf(dir.Path(), "pair");
    if (c.said.empty()) {
      EXPECT_EQ(log.find("disagrees"), std::string::npos) << log;
      continue;
    }
    for (const std::string& said : c.said) {
      EXPECT_NE(log.find(said), std::string::npos) << log;
      const std::string taken = said.find("GAP") != std::string::npos ? "G_OVER_Beta_lambda" : "BETA";
      const std::string left = taken == "BETA" ? "LENGTH" : "GAP_Length";
      EXPECT_NE(log.find(taken + " is taken, " + left + " is left."), std::string::npos) << log;
      EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    }
  }
}

// Cells read back from the rewritten file with every START 1: a cell
// accepted in the first run builds the mesh of its accepted run and gives
// its final frequency to the last printed digit; a cell the run skipped
// gives what the file it was read from gives. A face-angle cell (its
// accepted angle not exact in 13 digits), a gap carried as a gap beside the
// ratio its set-up makes, a cell that takes its LENGTH, a skipped cell whose
// ratio came as 0 by REPLACE beside its gap. A cell that failed builds the
// mesh its last run started from: one that takes its LENGTH beside BETA 0
// after a cell with a BETA, tuned by its gap.
TEST_F(RoundTripProgramTest, RewrittenCellsReadBackToTheirRun) {
  struct Case {
    const char* name;
    std::string control;
    std::vector<int> skipped;  // cells (from 1) compared with the file read
    std::vector<std::string> failed = {};  // roots of the cells that fail
    std::string settings = {};  // QZ.INI of both runs, none when empty
  };
  std::string faceAngle = ExampleTank(true);
  faceAngle = std::regex_replace(faceAngle, std::regex(R"(\nFACE_angle +[0-9.]+)"), "\nFACE_angle -5");
  faceAngle = std::regex_replace(faceAngle, std::regex(R"(\nMESH_size +[0-9.]+)"), "\nMESH_size 0.04");
  faceAngle = std::regex_replace(faceAngle, std::regex(R"(\nDELTA_FREQUENCY +[0-9.]+)"), "\nDELTA_FREQUENCY 0.005");
  std::string gapOnly = ExampleTank(true);
  gapOnly = std::regex_replace(gapOnly, std::regex(R"(\nG_OVER_Beta_lambda +[0-9.]+)"), "\nGAP_Length 1.2513");
  const std::string e0t =
      std::regex_replace(ExampleTank(true), std::regex(R"(\nE0_Normalization +[0-9.]+)"), "\nE0T_Normalization 2.2");
  const Case cases[] = {
      {"a cell normalised by its E0T", e0t + "\nSTART -1\nBETA 0.0817\nSTART 1\nENDFILE\n", {1}},
      {"a cell given E0 alone, the settings asking for E0T",
       ExampleTank(true) + "\nSTART -1\nBETA 0.0817\nSTART 1\nENDFILE\n", {1}, {}, "[GLOBAL]\nNORMALIZATION E0T\n"},
      {"a face-angle cell", faceAngle + "\nSTART 5\nENDFILE\n", {}},
      {"a gap carried as a gap",
       gapOnly + "\nSTART -1\nBETA 0.0817\nG_OVER_Beta_lambda PREVIOUS\nSTART 1\nBETA 0.0833\nSTART 1\nENDFILE\n", {1}},
      {"a cell that takes its LENGTH, and one after it that takes BETA",
       ExampleTank(true) + "\nSTART -1\nLENGTH 6.95\nSTART 1\nBETA 0.0833\nSTART 1\nENDFILE\n", {1}},
      {"a skipped cell with a ratio of 0",
       gapOnly + "\nSTART -1\nBETA 0.0817\nG_OVER_Beta_lambda REPLACE\nSTART -1\nBETA 0.0833\nSTART 1\nENDFILE\n",
       {1, 2}},
      {"a failed cell that takes its LENGTH beside BETA 0",
       ExampleTank(true) + "\nSTART -1\nBETA 0\nLENGTH 6.95\nDELTA_FREQUENCY 1e-9\nSTART 4\nENDFILE\n", {1}, {"DTL2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("tank02.DTL");
    fs::remove("QZ.INI");
    if (!c.settings.empty()) WriteText("QZ.INI", c.settings);
    WriteText("tank01.DTL", c.control);
    ASSERT_EQ(RunIn(dir.Path(), "tank01.DTL").exitCode, c.failed.empty() ? 0 : 2) << LogOf(dir.Path(), "tank01");
    const std::map<std::string, double> run1 = FinalFrequencies(LogOf(dir.Path(), "tank01"));
    ASSERT_FALSE(run1.empty() && c.failed.empty());
    std::map<std::string, std::string> meshes1;
    for (const auto& [root, frequency] : run1) meshes1[root] = MeshOf(root + ".QT");
    for (const std::string& root : c.failed) meshes1[root] = MeshOf(root + ".QT");
    const std::string rewritten = ReadText("tank02.DTL");

    WriteText("again.DTL", AllRunOnce(rewritten));
    ASSERT_EQ(RunIn(dir.Path(), "again.DTL").exitCode, 0) << rewritten << LogOf(dir.Path(), "again");
    const std::map<std::string, double> run2 = FinalFrequencies(LogOf(dir.Path(), "again"));
    for (const auto& [root, frequency] : run1) {
      ASSERT_EQ(run2.count(root), 1u) << root << "\n" << rewritten;
      EXPECT_EQ(run2.at(root), frequency) << root << "\n" << rewritten;
      EXPECT_EQ(MeshOf(root + ".QT"), meshes1.at(root)) << root << "\n" << rewritten;
    }
    // A failed cell's last run was not its first: the drive point of a
    // first run lies elsewhere, whatever the dimensions.
    const auto withoutDrivePoint = [](const std::string& mesh) {
      return std::regex_replace(mesh, std::regex(R"((^|\n)[XY]DRI=[^\n]*)"), "$1");
    };
    for (const std::string& root : c.failed) {
      // Written as it ran: with the LENGTH it took, and BETA 0 so that no BETA carries.
      const std::string cell = rewritten.substr(rewritten.rfind("\nSEQuence_number"));
      EXPECT_TRUE(std::regex_search(cell, std::regex(R"(\nBETA +0\.0\n(.*\n)?LENGTH +6\.95\n)"))) << rewritten;
      ASSERT_FALSE(meshes1.at(root).empty()) << root;
      EXPECT_EQ(withoutDrivePoint(MeshOf(root + ".QT")), withoutDrivePoint(meshes1.at(root))) << root << "\n"
                                                                                              << rewritten;
    }
    for (const int k : c.skipped)
      EXPECT_EQ(SkippedCellAsInItsFile(dir.Path(), c.control, rewritten, k), "") << rewritten;
  }
  fs::remove("QZ.INI");
}

// Named beside the other member of its pair, a BETA or gap ratio of 0 does
// not hold: the cell is the one the other member alone gives.
TEST_F(RoundTripProgramTest, PairMemberNamedZeroDoesNotHold) {
  const std::string first = ExampleTank(true) + "\nSTART -1\n";
  const std::pair<const char*, const char*> cases[] = {
      {"BETA 0\nLENGTH 6.8\n", "LENGTH 6.8\n"},
      {"LENGTH 6.8\nBETA 0\n", "LENGTH 6.8\n"},
      {"G_OVER_Beta_lambda 0\nGAP_Length 1.2513\n", "GAP_Length 1.2513\n"},
  };
  for (const auto& [withZero, alone] : cases) {
    SCOPED_TRACE(withZero);
    WriteText("alone.DTL", first + alone + "START 1\nENDFILE\n");
    ASSERT_EQ(RunIn(dir.Path(), "alone.DTL").exitCode, 0) << LogOf(dir.Path(), "alone");
    const std::string mesh = MeshOf("DTL2.QT");
    const std::map<std::string, double> expected = FinalFrequencies(LogOf(dir.Path(), "alone"));
    WriteText("zero.DTL", first + withZero + "START 1\nENDFILE\n");
    ASSERT_EQ(RunIn(dir.Path(), "zero.DTL").exitCode, 0) << LogOf(dir.Path(), "zero");
    EXPECT_EQ(FinalFrequencies(LogOf(dir.Path(), "zero")), expected);
    EXPECT_EQ(MeshOf("DTL2.QT"), mesh);
  }
}

// --- Random tanks from the example -----------------------------------------

// A tank of 2 to 4 cells from the example: random START codes, PREVIOUS and
// REPLACE on random columns, and now and then a cell that cannot meet its
// tolerance.
std::string RandomTank(unsigned seed) {
  std::mt19937 random(seed);
  const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; };
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::string text = ExampleTank(true);
  if (chance(0.5)) text = std::regex_replace(text, std::regex(R"(\nG_OVER_Beta_lambda +[0-9.]+)"), "\nGAP_Length 1.43");
  if (chance(0.3)) text = std::regex_replace(text, std::regex(R"(\nFACE_angle +[0-9.]+)"), "\nFACE_angle 8");
  if (chance(0.6)) text = std::regex_replace(text, std::regex(R"(\nOUTER_nose_radius +[0-9.]+)"), "\nOUTER_nose_radius 0.4");
  const std::vector<std::string> codes = {"1", "2", "4", "5", "-1", "-1", "-2", "-4", "-4"};
  const std::vector<std::string> runCodes = {"1", "2", "2", "4", "4", "5"};
  const std::vector<std::string> columns = {"DIAMeter",          "G_OVER_Beta_lambda", "GAP_Length",
                                            "GAP_Length",        "OUTER_nose_radius",  "OUTER_nose_radius",
                                            "OUTER_nose_radius", "FLAT_length",        "DRIFT_TUBE_Diameter",
                                            "E0_Normalization",  "CORNER_radius",      "BORE_radius"};
  const int cells = std::uniform_int_distribution<int>(2, 4)(random);
  double beta = 0.08;
  for (int k = 1; k <= cells; ++k) {
    if (k > 1) {
      beta += 0.0015;
      text += "\nBETA " + std::to_string(beta) + "\n";
      const int words = std::uniform_int_distribution<int>(2, 5)(random);
      for (int w = 0; w < words; ++w) text += pick(columns) + (chance(0.5) ? " PREVIOUS\n" : " REPLACE\n");
      if (chance(0.5)) text += "FACE_angle " + std::string(chance(0.3) ? "0" : "6") + "\n";
    }
    text += std::string("DELTA_FREQUENCY ") + (chance(0.15) ? "1e-9" : "0.01") + "\n";
    // The last cell is run; those before it are often skipped.
    std::string code = k < cells ? pick(codes) : pick(runCodes);
    text += "START " + code + "\n";
  }
  return text + "ENDFILE\n";
}

struct TankResult {
  std::string failure;  // empty when every accepted cell read back as accepted
};

// The part of a run log that cell k (from 1) wrote.
std::string CellSection(const std::string& log, int k) {
  const auto heading = [](int n) { return "\n Problem" + std::string(n < 10 ? "  " : " ") + std::to_string(n); };
  const std::size_t from = log.find(heading(k) + " ");
  if (from == std::string::npos) return {};
  const std::size_t to = log.find(heading(k + 1) + " ", from);
  return log.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// What the rewritten file gives cell k (from 1) for the keyword: its number,
// NaN when the cell names it by a word or not at all.
double RewrittenNumber(const std::string& text, int k, const std::string& keyword) {
  std::size_t from = 0;
  for (int n = 0; n < k; ++n) {
    from = text.find("\nSEQuence_number", from + 1);
    if (from == std::string::npos) return std::nan("");
  }
  const std::size_t to = text.find("\nSEQuence_number", from + 1);
  const std::string block = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
  std::smatch m;
  if (!std::regex_search(block, m, std::regex("\n" + keyword + " +([-0-9.]+(?:[eE][-+]?[0-9]+)?)(?: |$|\n)")))
    return std::nan("");
  return std::stod(m[1]);
}

std::string Digits(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.13g", v);
  return text;
}

// A cell that ran and failed with every run's try in the log is written
// with the value its last run started from; "" when each is.
std::string FailedCellsWrittenWithTheirLastStart(const std::vector<double>& before, const std::vector<double>& after,
                                                 const std::string& log, const std::string& rewritten) {
  const std::map<int, std::pair<std::string, std::string>> varied = {
      {2, {"cavity diameter", "DIAMeter"}},
      {3, {"drift-tube diameter", "DRIFT_TUBE_Diameter"}},
      {4, {"gap", "GAP_Length"}},
      {5, {"face angle", "FACE_angle"}}};
  for (std::size_t k = 0; k < before.size(); ++k) {
    const auto it = varied.find(static_cast<int>(before[k]));
    if (it == varied.end() || after[k] < 0.0) continue;
    const std::string section = CellSection(log, static_cast<int>(k + 1));
    const std::vector<double> tries = TryValues(section, it->second.first);
    std::size_t runs = 0;
    for (std::size_t at = section.find("Starting run"); at != std::string::npos; at = section.find("Starting run", at + 1))
      ++runs;
    if (tries.empty() || tries.size() != runs) continue;
    const double written = RewrittenNumber(rewritten, static_cast<int>(k + 1), it->second.second);
    if (std::isnan(written)) continue;
    if (std::fabs(written - tries.back()) > 1e-11 * std::fabs(tries.back()) + 1e-12)
      return "cell " + std::to_string(k + 1) + " failed after a run from " + it->second.second + " " +
             Digits(tries.back()) + " but is written with " + Digits(written);
  }
  return {};
}

// Runs the tank, then its rewritten file with every cell run once; each
// cell accepted in the first run must give the frequency it was accepted at,
// each failed cell is written with its last start, and the rewritten file
// raises no pair warning.
TankResult RunRandomTank(const fs::path& dir, unsigned seed) {
  fs::create_directories(dir);
  const std::string control = RandomTank(seed);
  WriteText(dir / "tank01.DTL", control);
  const int code = RunIn(dir, "tank01.DTL").exitCode;
  const std::string trace = "seed " + std::to_string(seed) + "\n" + control;
  if (code != 0 && code != 2) return {"first run ended " + std::to_string(code) + "\n" + trace};
  const std::map<std::string, double> run1 = FinalFrequencies(LogOf(dir, "tank01"));
  if (!fs::exists(dir / "tank02.DTL")) return {};
  const std::string rewritten = ReadText(dir / "tank02.DTL");
  const std::vector<double> before = Starts(control), after = Starts(rewritten);
  if (before.size() != after.size()) return {"the rewritten file has another cell count\n" + trace + rewritten};
  if (const std::string fault = FailedCellsWrittenWithTheirLastStart(before, after, LogOf(dir, "tank01"), rewritten);
      !fault.empty())
    return {fault + "\n" + trace + rewritten};
  // Every cell is run once: the cells before an accepted one become what
  // their own values give.
  std::vector<std::string> accepted;
  std::map<std::string, std::string> meshes1;
  for (std::size_t k = 0; k < before.size(); ++k) {
    if (before[k] < 0.0 || after[k] >= 0.0) continue;
    const std::string root = "DTL" + std::to_string(k + 1);
    accepted.push_back(root);
    meshes1[root] = MeshOf(dir / (root + ".QT"));
  }
  WriteText(dir / "again.DTL", AllRunOnce(rewritten));
  RunIn(dir, "again.DTL");
  if (LogOf(dir, "again").find("disagrees") != std::string::npos)
    return {"the rewritten file raises a pair warning\n" + trace + rewritten + LogOf(dir, "again")};
  const std::map<std::string, double> run2 = FinalFrequencies(LogOf(dir, "again"));
  for (const std::string& root : accepted) {
    if (run1.count(root) == 0 || run2.count(root) == 0)
      return {root + " has no final frequency\n" + trace + rewritten + LogOf(dir, "again")};
    if (run2.at(root) != run1.at(root))
      return {root + " read back at " + std::to_string(run2.at(root)) + " MHz, accepted at " +
              std::to_string(run1.at(root)) + "\n" + trace + rewritten};
    if (MeshOf(dir / (root + ".QT")) != meshes1.at(root))
      return {root + " read back with another mesh\n" + trace + rewritten};
  }
  // A skipped cell, when no cell before it failed, is what its file gives.
  for (std::size_t k = 0; k < before.size(); ++k) {
    if (before[k] >= 0.0 && after[k] >= 0.0) break;
    if (before[k] >= 0.0) continue;
    if (const std::string fault = SkippedCellAsInItsFile(dir, control, rewritten, static_cast<int>(k + 1));
        !fault.empty())
      return {fault + "\n" + trace + rewritten};
  }
  return {};
}

TEST_F(RoundTripProgramTest, RandomTanksReadBackAsAccepted) {
  constexpr unsigned kTanks = 32;
  constexpr unsigned kParallel = 4;
  for (unsigned first = 0; first < kTanks; first += kParallel) {
    std::vector<std::future<TankResult>> runs;
    for (unsigned seed = first; seed < std::min(kTanks, first + kParallel); ++seed)
      runs.push_back(std::async(std::launch::async, RunRandomTank, dir.Path() / std::to_string(seed), 5400u + seed));
    for (auto& run : runs) {
      const TankResult result = run.get();
      EXPECT_TRUE(result.failure.empty()) << result.failure;
    }
  }
}

}  // namespace
}  // namespace qz
