// The tuning program's cell tuning, stem-ring tuning and perturbed-gap run,
// run in process with a scripted stage chain: the frequencies each run
// reports are given, and the dimensions, tolerances and files of each run,
// the run log, the rewritten control file and the exit code are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "common/problem/problem_constants.h"
#include "common/text/text.h"
#include "dtl/half_cell_outline.h"
#include "dtl/stage_hooks.h"
#include "tests/dtl/scripted_chain.h"

namespace qz {
namespace {

using testing::ChainCalls;
using testing::ChainScript;
using testing::HasLines;
using testing::LinearCell;
using testing::ReadText;
using testing::RunSequence;
using testing::ScriptedCall;
using testing::ScriptedRun;
using testing::WorkingValue;

constexpr double kClight = 2.99792458e10;  // cm/s

// A cell of a 352.2 MHz tank: tank diameter 52 cm, drift tube 9 cm, stems
// 2 cm, BETA 0.08 and gap 0.21 beta-lambda (1.4300151318568994 cm).
std::string CellLines(const std::string& extra = "", const std::string& start = "START 2\n") {
  return "FREQUENCY 352.2\n"
         "DELTA_FREQUENCY 0.01\n"
         "DIAMETER 52\n"
         "CORNER_RADIUS 0.5\n"
         "INNER_NOSE_RADIUS 0.2\n"
         "OUTER_NOSE_RADIUS 0.2\n"
         "DRIFT_TUBE_DIAMETER 9\n"
         "BORE_RADIUS 1\n"
         "STEM_DIAMETER 2\n"
         "BETA 0.08\n"
         "G_OVER_BETA_LAMBDA 0.21\n" +
         extra + start;
}

std::string OneCell(const std::string& extra = "", const std::string& start = "START 2\n",
                    const std::string& head = "") {
  return head + CellLines(extra, start) + "ENDFILE\n";
}

ScriptedRun Solved(double freq, double tuningRate = 2.0, double stemShift = 0.0) {
  return ScriptedRun{freq, tuningRate, stemShift};
}

std::vector<ScriptedCall> RingCalls() {
  std::vector<ScriptedCall> calls;
  for (const ScriptedCall& c : ChainCalls)
    if (c.stemRingRun == 1) calls.push_back(c);
  return calls;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A value of the rewritten control file, NaN when the keyword is missing.
double RewrittenValue(const std::string& keyword) {
  const std::string text = ReadText(Trimmed(ControlFile.RewrittenControlName));
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("\\n" + keyword + " +(-?[0-9.eE+-]+)", std::regex::icase)))
    return std::numeric_limits<double>::quiet_NaN();
  return std::stod(m[1]);
}

class TuningLoopTest : public testing::ScriptedChainTest {
 protected:
  void SetUp() override {
    ScriptedChainTest::SetUp();
    WriteSettings("[GLOBAL]\nLOGDATEANDTIME NO\n");
  }
  // A fresh run in an emptied directory, for the next case of a table.
  void StartOver() {
    TearDown();
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(entry);
    SetUp();
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& d : script->shown) texts.push_back(d.text);
    return texts;
  }
  bool BoxShown(const std::string& text) const {
    const std::vector<std::string> texts = BoxTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // True when the text went to the status bar's third part (the cell and run).
  bool StatusShown(const std::string& text) const {
    for (std::size_t k = 0; k < script->statusTexts.size(); ++k)
      if (script->statusTexts[k] == text && script->statusParts[k] == 3) return true;
    return false;
  }
};

// The cell tuned by its diameter: the linear model reaches 352.2 MHz by the
// secant, the rewritten file marks it done.
TEST_F(TuningLoopTest, DiameterTunedCellConvergesOnALinearModel) {
  LinearCell model;
  model.f0 = 353.0;
  ChainScript = model;
  ASSERT_EQ(RunProgram(OneCell()), 0) << RunLog();
  ASSERT_GE(ChainCalls.size(), 2u);
  EXPECT_NE(RunLog().find("Final frequency = 352.2"), std::string::npos) << RunLog();
  EXPECT_EQ(RewrittenValue("START"), -2.0);
}

// START 0 and 1 run once with the frequency itself as tolerance and DSLOPE
// -1, are accepted whatever the frequency and marked done with START -1.
TEST_F(TuningLoopTest, UntunedCellRunsOnceAndIsAcceptedWhateverItsFrequency) {
  for (const char* start : {"START 0\n", "START 1\n"}) {
    SCOPED_TRACE(start);
    StartOver();
    ChainScript = RunSequence({Solved(300.0)});
    ASSERT_EQ(RunProgram(OneCell("", start)), 0) << RunLog();
    ASSERT_EQ(ChainCalls.size(), 1u);
    EXPECT_EQ(ChainCalls[0].target, 352.2);
    EXPECT_EQ(ChainCalls[0].tolerance, 352.2);
    EXPECT_EQ(ChainCalls[0].dslope, -1.0);
    const std::string log = RunLog();
    EXPECT_EQ(log.find("Freq ="), std::string::npos) << log;
    EXPECT_TRUE(HasLines(log, {" End of problem DTL1.", " Final frequency = 300 MHz."})) << log;
    EXPECT_EQ(RewrittenValue("START"), -1.0);
  }
}

// A tuned cell's first run has the tolerance DELTA_FREQUENCY and DSLOPE +1;
// within the tolerance it is accepted at once, and the final mesh input is
// written with DSLOPE -1.
TEST_F(TuningLoopTest, CellWithinToleranceAtRunOneIsAccepted) {
  ChainScript = RunSequence({Solved(352.20345678)});
  ASSERT_EQ(RunProgram(OneCell()), 0) << RunLog();
  ASSERT_EQ(ChainCalls.size(), 1u);
  EXPECT_EQ(ChainCalls[0].tolerance, 0.01);
  EXPECT_EQ(ChainCalls[0].dslope, 1.0);
  const std::string log = RunLog();
  EXPECT_TRUE(HasLines(log, {" Results of run  1", " Freq = 352.20345678     cavity diameter = 52"})) << log;
  EXPECT_TRUE(HasLines(
      log, {" End of problem DTL1.", " Final frequency = 352.2035 MHz.", " Trellan input file is DTL1.QT."}))
      << log;
  EXPECT_EQ(log.find("Tuning rate from QZO"), std::string::npos);
  EXPECT_EQ(log.find("Starting run  2"), std::string::npos);
  EXPECT_NE(ReadText("DTL1.QT").find("DSLOPE=-1"), std::string::npos);
  EXPECT_EQ(RewrittenValue("START"), -2.0);
}

// The face angle moves by (target - f) / (0.0018 f) degrees, without a rate
// line; later runs have DSLOPE -1.
TEST_F(TuningLoopTest, FaceAngleFirstChangeUsesTheFixedRate) {
  ChainScript = RunSequence({Solved(400.0), Solved(401.0)});
  ASSERT_EQ(RunProgram(OneCell("FREQUENCY 401\nFACE_ANGLE 10\n", "START 5\n")), 0) << RunLog();
  ASSERT_EQ(ChainCalls.size(), 2u);
  EXPECT_NEAR(ChainCalls[1].working[kDtlFaceAngle], 10.0 + 1.388888889, 1e-9);
  EXPECT_EQ(ChainCalls[1].dslope, -1.0);
  EXPECT_EQ(RunLog().find("Tuning rate from QZO"), std::string::npos) << RunLog();
  EXPECT_EQ(RunLog().find("New face angle"), std::string::npos);
}

// Every new gap (first change and secant) also sets G_OVER_BETA_LAMBDA and
// the gap the outline draws; the secant lines show the tries in the formats
// fitted to each pair.
TEST_F(TuningLoopTest, GapSecantLinesAndEveryNewGapSetsGOverBetaLambda) {
  // A rate that moves the gap from 1.4300151318568994 to 1.4789 cm (the
  // program takes 5 times the rate the chain leaves).
  const double rate = (352.2 - 350.91234567) / (5.0 * (1.4789 - 1.4300151318568994));
  ChainScript = RunSequence({Solved(350.91234567, rate), Solved(352.6543), Solved(352.2)});
  ASSERT_EQ(RunProgram(OneCell("", "START 4\n")), 0) << RunLog();
  ASSERT_EQ(ChainCalls.size(), 3u);
  const double betaLambda = kClight * 0.08 / 352.2e6;
  for (std::size_t k = 1; k < 3; ++k) {
    const ScriptedCall& c = ChainCalls[k];
    EXPECT_NEAR(c.working[kDtlGOverBetaLambda], c.working[kDtlGapLength] / betaLambda, 1e-14) << k;
    EXPECT_EQ(c.cellGap, c.working[kDtlGapLength]) << k;
  }
  EXPECT_NEAR(ChainCalls[1].working[kDtlGapLength], 1.4789, 1e-13);
  EXPECT_NEAR(ChainCalls[2].working[kDtlGapLength], 1.466150873794, 1e-12);
  EXPECT_TRUE(HasLines(RunLog(), {" Interpolate a new gap:", "gap 1 = 1.430015131857  f1 = 350.91234567",
                                  "gap 2 = 1.478900000000  f2 = 352.65430000", "gap = 1.466150873794"}))
      << RunLog();
  EXPECT_NEAR(RewrittenValue("G_OVER_BETA_LAMBDA"), 1.466150873794 / betaLambda, 1e-9);
}

// Runs 1 and 2 within 1% of the tolerance: the slow-change block (no box),
// a first change from run 2's shift data, and run 2 again.
TEST_F(TuningLoopTest, SlowChangeRestartsAtRunTwoWithRunTwosShiftData) {
  ChainScript = RunSequence({Solved(351.0, 2.0), Solved(351.00005, 3.0), Solved(352.2)});
  ASSERT_EQ(RunProgram(OneCell()), 0) << RunLog();
  ASSERT_EQ(ChainCalls.size(), 3u);
  EXPECT_EQ(ChainCalls[2].runNumber, 2);
  const double d2 = 52.0 + 1.2 / 10.0;
  EXPECT_NEAR(ChainCalls[1].working[kDtlDiameter], d2, 1e-12);
  EXPECT_NEAR(ChainCalls[2].working[kDtlDiameter], d2 + (352.2 - 351.00005) / 15.0, 1e-12);
  const std::string log = RunLog();
  EXPECT_TRUE(HasLines(log, {"The frequency has changed by less than 1% of the frequency tolerance.",
                             "Compute the next parameter change from QZO frequency shift data."}))
      << log;
  EXPECT_EQ(Count(log, "Starting run  2"), 2u);
  EXPECT_EQ(log.find("Starting run  3"), std::string::npos);
  for (const std::string& text : BoxTexts()) EXPECT_EQ(text.find("less than 1%"), std::string::npos) << text;
}

// Ways a cell fails: the block in the log and its box, no acceptance, no
// rewritten control file, the solution file kept with SAVETAPE35 off, and
// exit code 2.
TEST_F(TuningLoopTest, FailedCells) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<ScriptedRun> tenTries;  // 1, 1/2, 1/4 ... MHz below the target, 0.1 cm a step
  for (int k = 0; k < 12; ++k) tenTries.push_back(Solved(352.2 - std::ldexp(1.0, -k)));
  const ScriptedRun rfOff{352.2, 2.0, 0.0, 0, 1};
  const ScriptedRun notConverged{351.0, 2.0, 0.0, 1, 0};
  const std::string notChanging = "The frequency is not changing with changes in cavity diameter.";
  const std::string impossible = "It may be impossible to tune this cell by varying cavity diameter.";
  struct Case {
    const char* name;
    std::string extra, start;
    std::vector<ScriptedRun> runs;
    std::vector<std::string> block;
    std::string box;
    std::size_t calls;
    int lastRun;
  };
  const std::vector<Case> cases = {
      {"three slow changes", "", "START 2\n",
       {Solved(300.0, 20.0), Solved(300.00001, 20.0), Solved(300.00002, 20.0), Solved(300.00003, 20.0)},
       {notChanging, impossible}, notChanging + " " + impossible, 4, 2},
      {"try 3 no nearer", "", "START 2\n", {Solved(350.0), Solved(351.0), Solved(351.0)}, {impossible}, impossible,
       3, 3},
      {"ten tries", "DELTA_FREQUENCY 0.001\n", "START 2\n", tenTries,
       {"Frequency has not converged after 10 tries."}, "Frequency has not converged after 10 tries.", 10, 10},
      // The diameter cannot move (rate 5e300), so after the slow change at
      // run 5 the tries 1 to 3 have one value (and try 4 is left from before):
      // slow changes and secant steps alternate without end.
      {"thirty runs", "", "START 2\n",
       {Solved(350.0, 1e300), Solved(351.0, 1e300), Solved(351.5, 1e300), Solved(352.1, 1e300),
        Solved(352.100001, 1e300), Solved(351.0, 1e300)},
       {"Frequency has not converged after 30 runs."}, "Frequency has not converged after 30 runs.", 30, 2},
      {"tuning rate 0", "", "START 2\n", {Solved(350.0, 0.0)},
       {"The QZO frequency-shift data give no tuning rate for cavity diameter."},
       "The QZO frequency-shift data give no tuning rate for cavity diameter.", 1, 1},
      {"tuning rate NaN", "", "START 3\n", {Solved(350.0, nan)},
       {"The QZO frequency-shift data give no tuning rate for drift-tube diameter."},
       "The QZO frequency-shift data give no tuning rate for drift-tube diameter.", 1, 1},
      {"nothing solved", "", "START 2\n", {rfOff}, {"The RF solver did not run in run 1: no frequency was solved."},
       "The RF solver did not run in run 1: no frequency was solved.", 1, 1},
      {"untuned, nothing solved", "", "START 1\n", {rfOff},
       {"The RF solver did not run in run 1: no frequency was solved."},
       "The RF solver did not run in run 1: no frequency was solved.", 1, 1},
      {"search not converged", "", "START 2\n", {Solved(350.0), notConverged},
       {"The resonance search did not converge in run 2."}, "The resonance search did not converge in run 2.", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartOver();
    WriteSettings("[GLOBAL]\nLOGDATEANDTIME NO\nSAVETAPE35 NO\n");
    ChainScript = RunSequence(c.runs);
    EXPECT_EQ(RunProgram(OneCell(c.extra, c.start)), kExitCellNotTuned);
    const std::string log = RunLog();
    EXPECT_TRUE(HasLines(log, c.block)) << log;
    EXPECT_TRUE(BoxShown(c.box));
    ASSERT_EQ(ChainCalls.size(), c.calls) << log;
    EXPECT_EQ(ChainCalls.back().runNumber, c.lastRun);
    EXPECT_EQ(log.find("End of problem"), std::string::npos) << log;
    // The cell ran: the rewritten file keeps it to be tuned again.
    const std::string rewritten = ReadText(Trimmed(ControlFile.RewrittenControlName));
    EXPECT_NE(rewritten.find("\nSTART                 " + c.start.substr(6, 1)), std::string::npos) << rewritten;
    EXPECT_TRUE(std::filesystem::exists("DTL1.T35"));
  }
}

// The stop menu's Finish ends a search as the user's acceptance: its
// frequency is a tuning point and the cell is tuned.
TEST_F(TuningLoopTest, SearchEndedByTheUsersFinishIsUsed) {
  ScriptedRun finished{353.0, 2.0, 0.0, 1, 0};
  finished.finishedAfterCycle = 3;
  ChainScript = RunSequence({finished, Solved(352.2)});
  ASSERT_EQ(RunProgram(OneCell()), 0) << RunLog();
  const std::string log = RunLog();
  EXPECT_TRUE(HasLines(log, {"Resonance search ended by the user after cycle 3; its frequency is used."})) << log;
  EXPECT_TRUE(HasLines(log, {" Results of run  1", " Freq = 353     cavity diameter = 52"})) << log;
  EXPECT_NE(log.find("End of problem DTL1."), std::string::npos) << log;
  EXPECT_EQ(RewrittenValue("START"), -2.0);
}

// The tenth run ends with its secant lines, then the failure.
TEST_F(TuningLoopTest, TenthRunsSecantLinesComeBeforeTheNotConvergedBlock) {
  std::vector<ScriptedRun> runs;
  for (int k = 0; k < 12; ++k) runs.push_back(Solved(352.2 - std::ldexp(1.0, -k)));
  ChainScript = RunSequence(runs);
  EXPECT_EQ(RunProgram(OneCell("DELTA_FREQUENCY 0.001\n")), kExitCellNotTuned);
  const std::string log = RunLog();
  const std::size_t lastSecant = log.rfind("\ncavity diameter = ");
  const std::size_t block = log.find("Frequency has not converged after 10 tries.");
  ASSERT_NE(block, std::string::npos) << log;
  EXPECT_LT(log.find("Starting run 10"), lastSecant);
  EXPECT_LT(lastSecant, block);
  EXPECT_EQ(Count(log, " Interpolate a new cavity diameter:"), 9u);
}

// The perturbed-gap run: <second prefix><sequence>.QT with the gap
// GAP_LENGTH + GAP_CHANGE, DSLOPE +1 and the frequency as tolerance.
TEST_F(TuningLoopTest, PerturbedGapRunWritesItsOwnInputWithTheChangedGap) {
  ChainScript = [] { return Solved(CellTuningState.CellGap > 1.52 ? 352.5 : 352.2); };
  std::string control = OneCell("GAP_CHANGE 0.05\n", "START 2\n", "FILENAME_PREFIX DTL DG\n");
  control.replace(control.find("G_OVER_BETA_LAMBDA 0.21"), 23, "GAP_LENGTH 1.5");
  ASSERT_EQ(RunProgram(control), 0) << RunLog();
  ASSERT_EQ(ChainCalls.size(), 2u);
  const ScriptedCall& dg = ChainCalls[1];
  EXPECT_EQ(dg.meshInputName, "DG1.QT");
  EXPECT_EQ(dg.segFileName, "DG1.SEG");
  EXPECT_DOUBLE_EQ(dg.cellGap, 1.55);
  EXPECT_EQ(dg.working[kDtlGapLength], 1.5);
  EXPECT_EQ(dg.dslope, 1.0);
  EXPECT_EQ(dg.target, 352.2);
  EXPECT_EQ(dg.tolerance, 352.2);
  EXPECT_NE(ReadText("DG1.QT").find("DSLOPE=1"), std::string::npos);
  EXPECT_NE(ReadText("DTL1.QT").find("DSLOPE=-1"), std::string::npos);
  EXPECT_TRUE(StatusShown("Problem  1 of  1, dg run"));
  const std::string log = RunLog();
  EXPECT_TRUE(HasLines(log, {"", "Problem  1 of  1, Starting dg run,File DG1.QT ---------------"})) << log;
  EXPECT_TRUE(HasLines(log, {" Results of perturbed-gap run", " Freq = 352.5    g = 1.55",
                             " File DG1.QT has geometry for FREQ= 352.5"}))
      << log;
}

TEST_F(TuningLoopTest, NoPerturbedGapRunWithoutSecondPrefixOrGapChange) {
  for (const auto& [head, change] : std::vector<std::pair<std::string, std::string>>{
           {"FILENAME_PREFIX DTL\n", "GAP_CHANGE 0.05\n"}, {"FILENAME_PREFIX DTL DG\n", "GAP_CHANGE 0\n"}}) {
    SCOPED_TRACE(head + change);
    StartOver();
    ChainScript = RunSequence({Solved(352.2)});
    ASSERT_EQ(RunProgram(OneCell(change, "START 2\n", head)), 0) << RunLog();
    EXPECT_EQ(ChainCalls.size(), 1u);
    EXPECT_EQ(RunLog().find("dg run"), std::string::npos);
  }
}

// With SAVETAPE35 off the solution files of the accepted cell and of its
// perturbed-gap run go, those of the ring runs and of a failed cell stay;
// with it on, all stay.
TEST_F(TuningLoopTest, SaveTape35DecidesWhichSolutionFilesStay) {
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save);
    StartOver();
    WriteSettings(std::string("[GLOBAL]\nLOGDATEANDTIME NO\nSAVETAPE35 ") + (save ? "YES\n" : "NO\n"));
    ChainScript = [] {
      if (CellTuningState.ProblemIndex == 2) return ScriptedRun{352.2, 2.0, 0.5, 0, 1};  // nothing solved
      return Solved(CellTuningState.StemRingRun == 1 ? 352.7 : 352.2, 2.0, 0.5);
    };
    const std::string control = "FILENAME_PREFIX DTL DG\n" + CellLines("STEMRINGW 1\nGAP_CHANGE 0.05\n") +
                                "BETA 0.082\nSTART 2\nENDFILE\n";
    EXPECT_EQ(RunProgram(control), kExitCellNotTuned) << RunLog();
    EXPECT_EQ(std::filesystem::exists("DTL1.T35"), save);
    EXPECT_TRUE(std::filesystem::exists("DTL1S.T35"));
    EXPECT_EQ(std::filesystem::exists("DG1.T35"), save);
    EXPECT_TRUE(std::filesystem::exists("DTL2.T35"));
  }
}

// D 52, d 9, stems 2, W 1: the ring starts at the tip radius 10.99116 cm;
// a first ring run within the tolerance of FREQUENCY + the stems' shift
// keeps it, and the rewritten control file holds it.
TEST_F(TuningLoopTest, RingAcceptedAtItsFirstRunKeepsTheStartHeight) {
  ChainScript = [] { return Solved(CellTuningState.StemRingRun == 1 ? 352.705 : 352.2, 2.0, 0.5); };
  ASSERT_EQ(RunProgram(OneCell("STEMRINGW 1\n")), 0) << RunLog();
  const std::vector<ScriptedCall> ring = RingCalls();
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_NEAR(ring[0].working[kDtlStemRingH], 10.99116, 1e-5);
  EXPECT_EQ(ring[0].meshInputName, "DTL1S.QT");
  EXPECT_EQ(ring[0].segFileName, "DTL1S.SEG");
  EXPECT_EQ(ring[0].dslope, -1.0);
  EXPECT_DOUBLE_EQ(ring[0].target, 352.7);
  EXPECT_EQ(ring[0].tolerance, 0.01);
  EXPECT_TRUE(std::filesystem::exists("DTL1S.QT"));
  EXPECT_TRUE(std::filesystem::exists("DTL1.QT"));
  EXPECT_NEAR(RewrittenValue("STEMRINGH"), 10.99116, 1e-5);
  EXPECT_TRUE(StatusShown("Problem  1 of  1, Stem run  2"));
  const std::string log = RunLog();
  EXPECT_NE(log.find("\nProblem  1 of  1, Stem run  2\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n\nProblem  1 of  1, Stem run"), std::string::npos) << log;
  EXPECT_NE(log.find("\n Freq = 352.705     Ytip = 10.991"), std::string::npos) << log;
}

// The ring's first secant runs from the ring-less cell (tip d/2 = 4.5 cm
// at FREQUENCY); the last ring run lies within DELTA_FREQUENCY of the
// target, and its height is the one written back.
TEST_F(TuningLoopTest, RingTunedBySecantFromTheRinglessTry) {
  // f(y) = 352.2 + 0.02 (y - 4.5)^2: the target 352.7 lies at y = 9.5.
  ChainScript = [] {
    if (CellTuningState.StemRingRun == 0) return Solved(352.2, 2.0, 0.5);
    const double y = WorkingValue(kDtlStemRingH);
    return Solved(352.2 + 0.02 * (y - 4.5) * (y - 4.5), 2.0, 0.5);
  };
  ASSERT_EQ(RunProgram(OneCell("STEMRINGW 1\n")), 0) << RunLog();
  const std::vector<ScriptedCall> ring = RingCalls();
  ASSERT_GE(ring.size(), 3u);
  const auto freqOf = [](const ScriptedCall& c) {
    const double y = c.working[kDtlStemRingH];
    return 352.2 + 0.02 * (y - 4.5) * (y - 4.5);
  };
  const double y1 = ring[0].working[kDtlStemRingH], f1 = freqOf(ring[0]);
  EXPECT_NEAR(ring[1].working[kDtlStemRingH], y1 + (352.7 - f1) * (y1 - 4.5) / (f1 - 352.2), 1e-12);
  EXPECT_LT(std::fabs(freqOf(ring.back()) - 352.7), 0.01);
  EXPECT_NEAR(RewrittenValue("STEMRINGH"), ring.back().working[kDtlStemRingH], 1e-9);
  const std::string log = RunLog();
  EXPECT_TRUE(HasLines(log, {" Interpolate a new wedge height:", "Ytip 1 =  4.50000000000  f1 = 352.200000000"}))
      << log;
  EXPECT_NE(log.find("\nProblem  1 of  1, Stem run  4\n"), std::string::npos) << log;
}

// Ways a ring fails after its cell was accepted: the block and box, exit
// code 2. A slow change fails at once, in every cell alike.
TEST_F(TuningLoopTest, FailedRings) {
  const std::string notChanging = "The frequency is not changing with changes in Ytip.";
  const std::string impossible = "It may be impossible to tune this cell by varying Ytip.";
  struct Case {
    const char* name;
    std::string control;
    std::function<double(int)> ringFreq;  // by ring run 1, 2, ...
    int rfOffFrom;                        // first ring run without a solution
    std::vector<std::string> block;
    std::string box;
    std::size_t ringRuns;
    std::size_t cells = 1;  // cells whose ring fails so
  };
  const std::string oneCell = OneCell("STEMRINGW 1\n");
  const std::vector<Case> cases = {
      {"nine ring runs", OneCell("STEMRINGW 1\nDELTA_FREQUENCY 1e-12\n"),
       [](int k) { return 352.7 - std::pow(11.0, -k); }, 99, {"Frequency has not converged after 10 tries."},
       "Frequency has not converged after 10 tries.", 9},
      {"slow change in two cells", CellLines("STEMRINGW 1\n") + "BETA 0.082\nSTART 2\nENDFILE\n",
       [](int) { return 352.2; }, 99, {notChanging, impossible}, notChanging + " " + impossible, 2, 2},
      {"try 3 no nearer", oneCell, [](int) { return 352.6; }, 99, {impossible}, impossible, 2},
      {"nothing solved", oneCell, [](int) { return 352.7; }, 1,
       {"The RF solver did not run in run 2: no frequency was solved."},
       "The RF solver did not run in run 2: no frequency was solved.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartOver();
    int ringRun = 0;
    ChainScript = [&] {
      if (CellTuningState.StemRingRun == 0) {
        ringRun = 0;
        return Solved(352.2, 2.0, 0.5);
      }
      ++ringRun;
      ScriptedRun r = Solved(c.ringFreq(ringRun), 2.0, 0.5);
      r.rfEnabled = ringRun >= c.rfOffFrom ? 0 : 1;
      return r;
    };
    EXPECT_EQ(RunProgram(c.control), kExitCellNotTuned);
    const std::string log = RunLog();
    EXPECT_TRUE(HasLines(log, c.block)) << log;
    EXPECT_EQ(Count(log, c.block[0]), c.cells);
    EXPECT_TRUE(BoxShown(c.box));
    EXPECT_EQ(RingCalls().size(), c.ringRuns) << log;
    EXPECT_EQ(log.find("less than 1%"), std::string::npos);
    EXPECT_EQ(log.find("dg run"), std::string::npos);
  }
}

// Runs after the first start from the cell's chosen normalisation, ring
// runs from the reset's; E0_NORMALIZATION follows the field level of the
// cell's runs but not of its ring runs.
TEST_F(TuningLoopTest, NormalisationOfCellAndRingRuns) {
  ChainScript = [] {
    ScriptedRun r = Solved(CellTuningState.StemRingRun == 1 ? 352.7 : (ChainCalls.size() == 1 ? 350.0 : 352.2),
                           2.0, 0.5);
    r.ezero = CellTuningState.StemRingRun == 1 ? 7e6 : 5e6;
    return r;
  };
  ASSERT_EQ(RunProgram(OneCell("E0_NORMALIZATION 3\nSTEMRINGW 1\n")), 0) << RunLog();
  ASSERT_EQ(ChainCalls.size(), 3u);
  EXPECT_EQ(ChainCalls[0].ezero, 3e6);
  EXPECT_EQ(ChainCalls[1].ezero, 3e6);
  EXPECT_EQ(ChainCalls[2].stemRingRun, 1);
  EXPECT_EQ(ChainCalls[2].ezero, 1e6);
  // The rewrite keeps the level the cell was run with, not the solved one.
  EXPECT_EQ(RewrittenValue("E0_NORMALIZATION"), 3.0);
}

// The volume rule has no start height when the stems have no length.
TEST_F(TuningLoopTest, RingWithoutStemLengthHasNoStartHeight) {
  ProblemVariables.PI = 4.0 * std::atan(1.0);
  WorkingValues.AbscissaTolerance = 1e-6;
  EXPECT_TRUE(std::isnan(StemRingStartHeight(9.0, 9.0, 2.0, 1.0)));
}

// The status bar and the run-log headings name the problem among all the
// problems read, the run, the ring runs and the perturbed-gap run.
TEST_F(TuningLoopTest, StatusBarAndHeadingsOfRuns) {
  ChainScript = RunSequence({Solved(350.0, 2.0, 0.5), Solved(351.0, 2.0, 0.5), Solved(352.2, 2.0, 0.5),
                             Solved(352.7, 2.0, 0.5), Solved(352.3, 2.0, 0.5)});
  const std::string control = "FILENAME_PREFIX DTL DG\n" +
                              CellLines("STEMRINGW 1\nGAP_CHANGE 0.05\n", "START -2\n") +
                              "BETA 0.081\nSTART 2\nBETA 0.082\nSTART -2\nBETA 0.083\nSTART -2\nENDFILE\n";
  ASSERT_EQ(RunProgram(control), 0) << RunLog();
  ASSERT_EQ(ChainCalls.size(), 5u);
  EXPECT_DOUBLE_EQ(ChainCalls[4].target, 352.7);  // the perturbed-gap run keeps the ring's target
  const std::string root = ChainCalls[0].meshInputName.substr(0, ChainCalls[0].meshInputName.size() - 3);
  const std::string dgRoot = "DG" + root.substr(3);
  for (const char* text : {"Problem  2 of  4, Run  1", "Problem  2 of  4, Run  3", "Problem  2 of  4, Stem run  2",
                           "Problem  2 of  4, dg run"})
    EXPECT_TRUE(StatusShown(text)) << text;
  const std::string log = RunLog();
  EXPECT_TRUE(HasLines(log, {"", "Problem  2 of  4, Starting run  3, File " + root + ".QT ---------------"})) << log;
  EXPECT_TRUE(HasLines(log, {"", "Problem  2 of  4, Starting dg run,File " + dgRoot + ".QT ---------------"}))
      << log;
}

// ---- Safeguarded steps ----

// A curve through the points (value, frequency), linear between them and
// beyond the ends.
double Curve(const std::vector<std::pair<double, double>>& points, double x) {
  std::size_t k = 1;
  while (k + 1 < points.size() && x > points[k].first) ++k;
  const auto& [x0, f0] = points[k - 1];
  const auto& [x1, f1] = points[k];
  return f0 + (f1 - f0) * (x - x0) / (x1 - x0);
}

// The rate the chain must leave for a first change from x0 (frequency f0)
// to x1 (the program takes 5 times the rate).
double RateFor(double f0, double x0, double x1) { return (352.2 - f0) / (5.0 * (x1 - x0)); }

// Steps on curves where the plain secant leaves what the tries have shown:
// a flat, non-monotonic stretch sends the ring's secant outside its
// bracket, a concave curve sends the gap's secant to a negative gap, and a
// curve without a root in the valid range drives the gap toward 0. Every try
// stays inside the valid range and, once the tries lie on both sides of the
// target, strictly between the latest tries below and above it.
TEST_F(TuningLoopTest, SecantStepsStayInsideTheBracketAndTheValidRange) {
  const double gap0 = 0.21 * kClight * 0.08 / 352.2e6;
  struct Case {
    const char* name;
    bool ring;
    std::vector<std::pair<double, double>> curve;  // frequency by tip radius or gap
    double rate;                                   // the cell's rate (gap cases)
    double lo, hi;                                 // the valid range, exclusive
    std::string replacement;                       // a part of the replacement line
    int exitCode;
    std::vector<std::string> block;  // the failure's block
  };
  // The ring target 353.09 MHz lies at 8.5 and 13.5 cm; the curve is flat
  // and falling beyond 10.33 cm, where the start height 10.99 lies.
  const std::vector<std::pair<double, double>> ringCurve = {{4.5, 352.2},    {6.0, 352.79},  {9.0, 353.15},
                                                            {10.33, 353.193}, {10.99, 353.18}, {16.0, 353.0},
                                                            {26.0, 352.0}};
  const std::vector<std::pair<double, double>> concave = {{0.0, 347.2}, {1.0, 357.2}, {10.0, 361.7}};
  const std::vector<std::pair<double, double>> noRoot = {{0.0, 356.5}, {10.0, 361.5}};
  const std::vector<Case> cases = {
      {"flat, non-monotonic ring", true, ringCurve, 0.0, 4.5, 26.0, "lies outside the bracket 4.5 to", 0, {}},
      {"gap overshooting to a negative gap", false, concave, RateFor(Curve(concave, gap0), gap0, 1.2), 0.0,
       gap0 * 1e3, "gives no valid cell outline; using 0.56", 0, {}},
      {"gap without a root", false, noRoot, RateFor(Curve(noRoot, gap0), gap0, 1.2), 0.0, gap0 * 1e3,
       "gives no valid cell outline; using", kExitCellNotTuned,
       {"Problem with this cell geometry.", "The gap length is not positive."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartOver();
    ChainScript = [&c] {
      if (!c.ring) return Solved(Curve(c.curve, CellTuningState.CellGap), c.rate);
      if (CellTuningState.StemRingRun == 0) return Solved(352.2, 2.0, 0.89);
      return Solved(Curve(c.curve, WorkingValue(kDtlStemRingH)), 2.0, 0.89);
    };
    EXPECT_EQ(RunProgram(OneCell(c.ring ? "STEMRINGW 1\n" : "", c.ring ? "START 2\n" : "START 4\n")), c.exitCode);
    const std::string log = RunLog();
    EXPECT_NE(log.find(c.replacement), std::string::npos) << log;
    EXPECT_EQ(log.find('*'), std::string::npos) << log;  // every secant value printed in full
    EXPECT_TRUE(HasLines(log, c.block)) << log;

    const double target = c.ring ? 353.09 : 352.2;
    std::vector<std::pair<double, double>> tries;  // value, frequency - target
    if (c.ring) tries.emplace_back(4.5, 352.2 - target);  // the ring-less cell
    for (const ScriptedCall& call : ChainCalls) {
      if (c.ring != (call.stemRingRun == 1)) continue;
      const double x = c.ring ? call.working[kDtlStemRingH] : call.cellGap;
      EXPECT_GT(x, c.lo);
      EXPECT_LT(x, c.hi);
      const auto below = std::find_if(tries.rbegin(), tries.rend(), [](const auto& t) { return t.second < 0.0; });
      const auto above = std::find_if(tries.rbegin(), tries.rend(), [](const auto& t) { return t.second > 0.0; });
      if (below != tries.rend() && above != tries.rend()) {
        EXPECT_GT(x, std::min(below->first, above->first)) << x;
        EXPECT_LT(x, std::max(below->first, above->first)) << x;
      }
      tries.emplace_back(x, Curve(c.curve, x) - target);
    }
    ASSERT_GE(tries.size(), 3u);
    if (c.exitCode == 0) {
      EXPECT_LT(std::fabs(tries.back().second), 0.01) << log;
      EXPECT_NE(log.find("End of problem"), std::string::npos);
    } else {
      EXPECT_EQ(log.find("End of problem"), std::string::npos);
    }
  }
}

// A cell that fails at a step whose outline no halving mends, after the
// control file was written for the cell before it: the rewrite gives it the
// gap (and ratio) its last run started from, not the step refused.
TEST_F(TuningLoopTest, CellFailingAtARefusedOutlineIsWrittenWithItsLastStart) {
  const double betaLambda = kClight * 0.08 / 352.2e6;
  const double gap0 = 0.21 * betaLambda;
  const std::vector<std::pair<double, double>> noRoot = {{0.0, 356.5}, {10.0, 361.5}};
  ChainScript = [&] {
    if (CellTuningState.ProblemIndex == 1) return Solved(352.2);
    return Solved(Curve(noRoot, CellTuningState.CellGap), RateFor(Curve(noRoot, gap0), gap0, 1.2));
  };
  ASSERT_EQ(RunProgram(CellLines("", "START 1\n") + "START 4\nENDFILE\n"), kExitCellNotTuned) << RunLog();
  ASSERT_TRUE(HasLines(RunLog(), {"Problem with this cell geometry.", "The gap length is not positive."})) << RunLog();
  double lastStart = 0.0;
  for (const ScriptedCall& call : ChainCalls)
    if (call.problem == 2) lastStart = call.cellGap;
  ASSERT_GT(lastStart, 0.0);
  ASSERT_NE(lastStart, gap0);
  const std::string text = ReadText(Trimmed(ControlFile.RewrittenControlName));
  const std::string cell2 = text.substr(text.find("START                 -1"));
  std::smatch gap, ratio;
  ASSERT_TRUE(std::regex_search(cell2, gap, std::regex("\nGAP_Length +([0-9.eE+-]+)"))) << text;
  ASSERT_TRUE(std::regex_search(cell2, ratio, std::regex("\nG_OVER_Beta_lambda +([0-9.eE+-]+)"))) << text;
  EXPECT_NEAR(std::stod(gap[1]), lastStart, 1e-11 * lastStart) << text;
  EXPECT_NEAR(std::stod(ratio[1]), lastStart / betaLambda, 1e-11) << text;
  EXPECT_TRUE(HasLines(text, {"START                 4"})) << text;
}

// The gap's secant value -9 cm does not fit the format of the tries 1.43 and
// 1.2 cm; its line widens the field instead of printing asterisks.
TEST_F(TuningLoopTest, SecantValueWiderThanItsTriesIsPrintedInFull) {
  const double gap0 = 0.21 * kClight * 0.08 / 352.2e6;
  const std::vector<std::pair<double, double>> concave = {{0.0, 347.2}, {1.0, 357.2}, {10.0, 361.7}};
  ChainScript = [&] { return Solved(Curve(concave, CellTuningState.CellGap), RateFor(Curve(concave, gap0), gap0, 1.2)); };
  ASSERT_EQ(RunProgram(OneCell("", "START 4\n")), 0) << RunLog();
  std::smatch m;
  const std::string log = RunLog();
  ASSERT_TRUE(std::regex_search(log, m, std::regex("\ngap 2 = 1\\.2[0-9]*  f2 = [0-9.]+\ngap =( *-[0-9.]+)\n"))) << log;
  EXPECT_NEAR(std::stod(m[1]), -9.0, 1e-9);
}

// A face angle tried at or below 0 draws the nose with one arc; the user's
// outer nose radius and flat stay for every try above 0, and the rewritten
// file keeps them whatever the accepted angle, so that a cell appended to
// it inherits what the file gave.
TEST_F(TuningLoopTest, FaceAngleAtOrBelowZeroKeepsTheUsersNoseForLaterTries) {
  struct Case {
    double root;  // the face angle that gives 352.2 MHz
    double outer, flat;  // in the rewritten file
  };
  for (const Case& c : {Case{1.0, 0.35, 0.1}, Case{-0.5, 0.35, 0.1}}) {
    SCOPED_TRACE(c.root);
    StartOver();
    struct Outline {
      double angle, outer, flat, rowOuter, rowFlat;
    };
    std::vector<Outline> outlines;
    ChainScript = [&] {
      const HalfCellDimensionsData& d = HalfCellDimensions;
      const double angle = WorkingValue(kDtlFaceAngle);
      outlines.push_back({angle, d.ro, d.f, WorkingValue(kDtlOuterNoseRadius), WorkingValue(kDtlFlatLength)});
      return Solved(352.2 + 5.0 * (angle - c.root));
    };
    std::string control = OneCell("FACE_ANGLE 4\nFLAT_LENGTH 0.1\n", "START 5\n");
    control.replace(control.find("OUTER_NOSE_RADIUS 0.2"), 21, "OUTER_NOSE_RADIUS 0.35");
    ASSERT_EQ(RunProgram(control), 0) << RunLog();
    ASSERT_GE(outlines.size(), 3u);
    bool triedBelowZero = false;
    for (const Outline& o : outlines) {
      SCOPED_TRACE(o.angle);
      EXPECT_EQ(o.rowOuter, 0.35);
      EXPECT_EQ(o.rowFlat, 0.1);
      EXPECT_EQ(o.outer, o.angle > 0.0 ? 0.35 : 0.2);
      EXPECT_EQ(o.flat, o.angle > 0.0 ? 0.1 : 0.0);
      triedBelowZero = triedBelowZero || o.angle <= 0.0;
    }
    EXPECT_TRUE(triedBelowZero);
    EXPECT_NEAR(outlines.back().angle, c.root, 1e-9);
    EXPECT_NE(RunLog().find("is not above 0: this outline uses OUTER_NOSE_RADIUS = 0.2 and FLAT_LENGTH = 0."),
              std::string::npos)
        << RunLog();
    EXPECT_EQ(RewrittenValue("OUTER_NOSE_RADIUS"), c.outer);
    const double flat = RewrittenValue("FLAT_LENGTH");
    EXPECT_EQ(std::isnan(flat) ? 0.0 : flat, c.flat);
  }
}

// A ring whose volume rule puts its tip beyond the tank wall: the outline's
// fault names STEMRINGH and the two radii; no ring run.
TEST_F(TuningLoopTest, RingTipOutsideItsRangeIsAGeometryFault) {
  ChainScript = [] { return Solved(352.2, 2.0, 0.5); };
  std::string control = OneCell("STEMRINGW 0.2\n");
  control.replace(control.find("STEM_DIAMETER 2"), 15, "STEM_DIAMETER 6");
  EXPECT_EQ(RunProgram(control), kExitCellNotTuned);
  EXPECT_TRUE(RingCalls().empty());
  const std::string log = RunLog();
  EXPECT_TRUE(std::regex_search(
      log, std::regex("Problem with this cell geometry\\.\nSTEMRINGH = [0-9.]+ must lie between the drift-tube "
                      "radius 4\\.5 and the tank radius 26\\.")))
      << log;
}

// ---- Runs that count only when they succeeded ----

// A perturbed-gap run that solved nothing, did not converge or could not
// write its segment file is a failed run: its block and box (the segment
// file's hook reports its own), no results lines, exit code 2.
TEST_F(TuningLoopTest, FailedPerturbedGapRunFailsTheCell) {
  struct Case {
    ScriptedRun run;
    bool segmentFileFailed;
    std::string line;  // the block and box; empty when the hook reports it
  };
  const Case cases[] = {
      {ScriptedRun{352.5, 2.0, 0.0, 0, 1}, false,
       "The RF solver did not run in the perturbed-gap run: no frequency was solved."},
      {ScriptedRun{352.5, 2.0, 0.0, 1, 0}, false, "The resonance search did not converge in the perturbed-gap run."},
      {Solved(352.5), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StartOver();
    ChainScript = [&c] {
      const bool dg = CellTuningState.CellGap > 1.52;
      DtlSegmentRanges.SegmentFileFailed = dg && c.segmentFileFailed;
      return dg ? c.run : Solved(352.2);
    };
    std::string control = OneCell("GAP_CHANGE 0.05\n", "START 2\n", "FILENAME_PREFIX DTL DG\n");
    control.replace(control.find("G_OVER_BETA_LAMBDA 0.21"), 23, "GAP_LENGTH 1.5");
    EXPECT_EQ(RunProgram(control), kExitCellNotTuned);
    EXPECT_EQ(ChainCalls.size(), 2u);
    const std::string log = RunLog();
    if (!c.line.empty()) {
      EXPECT_TRUE(HasLines(log, {c.line})) << log;
      EXPECT_TRUE(BoxShown(c.line));
    }
    EXPECT_EQ(log.find("Results of perturbed-gap run"), std::string::npos) << log;
    EXPECT_EQ(log.find("has geometry for FREQ"), std::string::npos) << log;
  }
  DtlSegmentRanges.SegmentFileFailed = false;
}

// The accepted cell's final mesh-generator input cannot be written (a
// directory holds its name): the cell fails, and the rewritten control file
// keeps it to be tuned again.
TEST_F(TuningLoopTest, UnwrittenFinalInputFailsTheCell) {
  ChainScript = [] {
    std::filesystem::remove("DTL1.QT");
    std::filesystem::create_directory("DTL1.QT");
    return Solved(352.2);
  };
  EXPECT_EQ(RunProgram(OneCell()), kExitCellNotTuned);
  const std::string log = RunLog();
  EXPECT_NE(log.find("DTL1.QT could not be written"), std::string::npos) << log;
  EXPECT_EQ(log.find("End of problem"), std::string::npos) << log;
  const std::string rewritten = ReadText(Trimmed(ControlFile.RewrittenControlName));
  EXPECT_EQ(rewritten.find("\nSTART                 -"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("\nSTART "), std::string::npos) << rewritten;
}

}  // namespace
}  // namespace qz
