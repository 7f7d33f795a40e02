// The tuning program's loop over the problems of a control file and the end
// of its run, in process with a scripted stage chain: the particle velocity,
// cell length and gap each cell is built with, the vary codes, the carried
// columns, the refused values, the results-table control file, the run
// log's headings and the exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "common/files/file_replacement.h"
#include "common/files/protected_files.h"
#include "common/run/errors.h"
#include "dtl/updated_control_file.h"
#include "tests/dtl/scripted_chain.h"

namespace qz {
namespace {

using testing::ChainCalls;
using testing::ChainScript;
using testing::HasLines;
using testing::kRequiredLines;
using testing::ReadText;
using testing::ScriptedCall;
using testing::ScriptedRun;
using testing::WriteText;

constexpr double kClight = 2.99792458e10;  // cm/s
constexpr double kFrequencyHz = 201.25e6;  // FREQUENCY of kRequiredLines

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A control file: the required columns, a gap ratio, then the problems.
std::string Control(const std::string& problems) {
  return kRequiredLines + "G_OVER_BETA_LAMBDA 0.25\n" + problems + "ENDFILE\n";
}

class ProblemLoopTest : public testing::ScriptedChainTest {
 protected:
  void Settings(const std::string& lines) { WriteText(dir.Path() / "QZ.INI", "[GLOBAL]\n" + lines); }

  std::vector<const ScriptedCall*> CallsOf(int problem) const {
    std::vector<const ScriptedCall*> calls;
    for (const auto& call : ChainCalls)
      if (call.problem == problem) calls.push_back(&call);
    return calls;
  }

  bool Shown(const std::string& title, const std::string& text) const {
    return std::any_of(script->shown.begin(), script->shown.end(),
                       [&](const platform::Dialog& d) { return d.title == title && d.text == text; });
  }
};

// --- Start-up and the end of the run -------------------------------------------

struct StartUpCase {
  const char* name;
  std::vector<std::string> files;      // written with a one-cell control file
  std::vector<std::string> arguments;  // after the program name
  std::vector<std::string> dialog;     // answers of the file dialog
  int exitCode;
  std::string chosen;      // the control file read; empty: none
  std::string missingBox;  // title of the missing-file box; empty: none
};

void PrintTo(const StartUpCase& c, std::ostream* os) { *os << c.name; }

class StartUpTest : public ProblemLoopTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpTest, ControlFileIsChosenFromTheArgumentOrTheDialog) {
  const StartUpCase& c = GetParam();
  for (const std::string& file : c.files) WriteText(dir.Path() / file, Control("BETA 0.04\nSTART 1\n"));
  std::vector<std::string> arguments{"DTLoscen"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  platform::SetProgramArguments(arguments);
  script->fileAnswers.assign(c.dialog.begin(), c.dialog.end());
  int code = -1;
  try {
    RunDtlOscen();
  } catch (const platform::ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, c.exitCode);
  if (c.missingBox.empty()) {
    EXPECT_TRUE(script->shown.empty());
  } else {
    ASSERT_FALSE(script->shown.empty());
    EXPECT_EQ(script->shown[0].title, c.missingBox);
    EXPECT_EQ(script->shown[0].text,
              "This file does not exist.  Press Cancel to quit.\nOr, press OK to choose a different file.");
  }
  if (c.chosen.empty()) {
    EXPECT_TRUE(ChainCalls.empty());
    return;
  }
  EXPECT_EQ(ControlFile.ControlFileName, c.chosen);
  EXPECT_EQ(ChainCalls.size(), 1u);
  // The end of the run records the control file for the next start.
  EXPECT_EQ(PreferenceFile.LastFile(testing::kDtlPreferenceSlot), (dir.Path() / c.chosen).string());
}

INSTANTIATE_TEST_SUITE_P(
    ProblemLoop, StartUpTest,
    ::testing::Values(
        StartUpCase{"NamedFile", {"cells.DTL"}, {"cells.DTL"}, {}, 0, "cells.DTL", ""},
        StartUpCase{"UpperCaseExtensionAdded", {"cells.DTL"}, {"cells"}, {}, 0, "cells.DTL", ""},
        StartUpCase{"LowerCaseExtensionAdded", {"cells.dtl"}, {"cells"}, {}, 0, "cells.dtl", ""},
        StartUpCase{"OtherExtensionNotReplaced", {"cells.DTL"}, {"cells.txt"}, {}, 70, "", "cells.txt"},
        StartUpCase{"ChosenInTheDialog", {"cells.DTL"}, {}, {"cells.DTL"}, 0, "cells.DTL", ""},
        StartUpCase{"ExtensionAddedInTheDialog", {"cells.DTL"}, {}, {"cells"}, 0, "cells.DTL", ""},
        StartUpCase{"OtherExtensionNotReplacedInTheDialog", {"cells.DTL"}, {}, {"cells.txt"}, 70, "", "cells.txt"},
        StartUpCase{"DialogCancelled", {"cells.DTL"}, {}, {}, 70, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an argument the dialog opens in the directory of the control file
// the last run used, with that file's name.
TEST_F(ProblemLoopTest, DialogStartsFromTheLastControlFile) {
  std::filesystem::create_directory(dir.Path() / "tank");
  ASSERT_EQ(RunProgram(Control("BETA 0.04\nSTART 1\n"), "tank/cells.DTL"), 0);
  std::filesystem::current_path(dir.Path());
  ChainCalls.clear();
  platform::SetProgramArguments(std::vector<std::string>{"DTLoscen"});
  script->fileAnswers = {"cells.DTL"};
  int code = -1;
  try {
    RunDtlOscen();
  } catch (const platform::ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(script->fileDialogInitials.empty());
  EXPECT_EQ(script->fileDialogInitials.back(), "cells.DTL");
  EXPECT_EQ(std::filesystem::current_path(), dir.Path() / "tank");
  EXPECT_EQ(ChainCalls.size(), 1u);
}

// --- Particle velocity, cell length and gap ---------------------------------

struct VelocityCase {
  const char* name;
  std::string lines;  // of the one problem, before its START
  double beta;        // the cell is built with
  double length;      // cm
  std::vector<std::string> block;  // run-log lines of the warning, none when empty
  std::string box;
};

void PrintTo(const VelocityCase& c, std::ostream* os) { *os << c.name; }

class VelocityTest : public ProblemLoopTest, public ::testing::WithParamInterface<VelocityCase> {};

TEST_P(VelocityTest, CellIsBuiltWithTheSettledBetaAndLength) {
  const VelocityCase& c = GetParam();
  ASSERT_EQ(RunProgram(Control(c.lines + "START 1\n")), 0) << RunLog();
  ASSERT_EQ(ChainCalls.size(), 1u) << RunLog();
  const std::vector<double>& row = ChainCalls[0].working;
  EXPECT_NEAR(row[kDtlBeta], c.beta, 1e-12);
  EXPECT_NEAR(row[kDtlLength], c.length, 1e-9 * c.length);
  const std::string log = RunLog();
  if (c.block.empty()) {
    EXPECT_EQ(row[kDtlBeta], 1.0);  // exactly, not just close to it
    EXPECT_EQ(log.find("Warning:"), std::string::npos) << log;
    EXPECT_TRUE(script->shown.empty());
    return;
  }
  EXPECT_TRUE(HasLines(log, c.block)) << log;
  EXPECT_LT(log.find(c.block[0]), log.find(" Problem  1")) << "the warning comes before the heading\n" << log;
  EXPECT_TRUE(Shown("Warning", c.box));
}

const double kBetaLambdaOne = kClight / kFrequencyHz;  // cm, beta-lambda at BETA 1

INSTANTIATE_TEST_SUITE_P(
    ProblemLoop, VelocityTest,
    ::testing::Values(
        VelocityCase{"BetaAboveOne",
                     "BETA 1.2\nPHASE_LENGTH 90\n",
                     1.0,
                     kBetaLambdaOne * 90.0 / 180.0,
                     {"Warning:  This problem has an unphysical value for", "the particle velocity: BETA = 1.2.",
                      "This calculation will use BETA = 1.0."},
                     "Warning:  This problem has an unphysical value for  the particle velocity: BETA = 1.2.  "
                     "This calculation will use BETA = 1.0."},
        VelocityCase{"LengthJustAboveOneWithinTolerance", "LENGTH " + Number(1.000004 * kBetaLambdaOne) + "\n", 1.0,
                     1.000004 * kBetaLambdaOne, {}, ""},
        VelocityCase{"LengthAboveOne",
                     "LENGTH " + Number(1.0001 * kBetaLambdaOne) + "\n",
                     1.0001,
                     1.0001 * kBetaLambdaOne,
                     {"Warning:  The particle velocity calculated from the cavity length and design frequency for this",
                      "problem has unphysical value BETA = 1.0001.  You can modify the cavity length in the",
                      "control file, use BETA to set the cavity length, or set a larger value of BetaTolerance in "
                      "QZ.INI."},
                     "Warning:  The particle velocity calculated from the cavity length and design frequency for this"
                     "  problem has unphysical value BETA = 1.0001.  You can modify the cavity length in the  control "
                     "file, use BETA to set the cavity length, or set a larger value of BetaTolerance in QZ.INI."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProblemLoopTest, ProblemWithoutBetaOrLengthIsReportedAndTheNextOneRuns) {
  EXPECT_EQ(RunProgram(Control("START 1\nBETA 0.04\nSTART 1\n")), kExitCellNotTuned) << RunLog();
  const std::string log = RunLog();
  EXPECT_TRUE(HasLines(log, {"The cavity length has not been specified.", "Enter a value for either BETA or LENGTH",
                             "in the control file."}))
      << log;
  EXPECT_TRUE(Shown("Error",
                    "The cavity length has not been specified.  Enter a value for either BETA or LENGTH in the "
                    "control file."));
  EXPECT_EQ(log.find(" Problem  1"), std::string::npos) << "the problem ends before its heading\n" << log;
  EXPECT_TRUE(CallsOf(1).empty());
  EXPECT_EQ(CallsOf(2).size(), 1u);
}

TEST_F(ProblemLoopTest, GapComesFromItsRatioOrTheRatioFromTheGap) {
  // Problem 1 (skipped) names both, which stores 0 for its own gap; problem 2
  // names neither and keeps the ratio 1.5 with the gap 2.0.
  const std::string control = kRequiredLines +
                              "BETA 0.04\nG_OVER_BETA_LAMBDA 1.5\nGAP_LENGTH 2.0\nSTART -1\n"
                              "START 1\n"
                              "G_OVER_BETA_LAMBDA 0.25\nSTART 1\nENDFILE\n";
  ASSERT_EQ(RunProgram(control), 0) << RunLog();
  const double betaLambda = kClight * 0.04 / kFrequencyHz;
  ASSERT_EQ(CallsOf(2).size(), 1u);
  EXPECT_DOUBLE_EQ(CallsOf(2)[0]->working[kDtlGapLength], 2.0);
  EXPECT_DOUBLE_EQ(CallsOf(2)[0]->working[kDtlGOverBetaLambda], 2.0 / betaLambda);
  ASSERT_EQ(CallsOf(3).size(), 1u);
  EXPECT_DOUBLE_EQ(CallsOf(3)[0]->working[kDtlGapLength], 0.25 * betaLambda);
  EXPECT_DOUBLE_EQ(CallsOf(3)[0]->working[kDtlGOverBetaLambda], 0.25);
}

// --- Vary codes and the problem heading -------------------------------------

TEST_F(ProblemLoopTest, VaryCodeDecidesWhetherAndHowTheCellRuns) {
  Settings("LOGDATEANDTIME NO\n");
  struct Case {
    const char* start;
    const char* line;  // the run log's second heading line
    std::size_t runs;
    double dslope;
    double startRun;  // START as the cell runs
  };
  const Case cases[] = {
      {"-0.5", "START code = 0, no tuning", 1, -1.0, 1.0},  // truncated to 0: run once, untuned
      {"1", "START code = 1, no tuning", 1, -1.0, 1.0},
      {"3", "START code = 3, tune varying drift-tube diameter", 1, 1.0, 3.0},
      {"-1", "START code =-1, skip (no tuning)", 0, 0.0, 0.0},
      {"-4", "START code =-4, skip (tuned varying gap)", 0, 0.0, 0.0},
  };
  std::string problems;
  for (const Case& c : cases) problems += "BETA 0.04\nSTART " + std::string(c.start) + "\n";
  ASSERT_EQ(RunProgram(Control(problems)), 0) << RunLog();
  const std::string log = RunLog();
  for (int i = 1; i <= static_cast<int>(std::size(cases)); ++i) {
    const Case& c = cases[i - 1];
    SCOPED_TRACE(c.start);
    EXPECT_TRUE(HasLines(log, {"", "", "", "", " Problem  " + std::to_string(i), c.line})) << log;
    const auto calls = CallsOf(i);
    ASSERT_EQ(calls.size(), c.runs);
    if (c.runs == 0) continue;
    EXPECT_EQ(calls[0]->dslope, c.dslope);
    EXPECT_EQ(calls[0]->working[kDtlStart], c.startRun);
  }
}

TEST_F(ProblemLoopTest, HeadingCarriesTheDateAndTimeFromCharacter60) {
  ASSERT_EQ(RunProgram(Control("BETA 0.04\nSTART -1\n")), 0);
  const std::regex dated(R"((^|\n) Problem  1 {48}\d\d-\d\d-\d{4}  \d\d:\d\d:\d\d\n)");
  EXPECT_TRUE(std::regex_search(RunLog(), dated)) << RunLog();
}

TEST_F(ProblemLoopTest, ControlFileWithoutProblemsToSolveEndsWithTheBoxAndCodeZero) {
  ASSERT_EQ(RunProgram(Control("BETA 0.04\nSTART -1\nSTART -3\n")), 0) << RunLog();
  EXPECT_TRUE(ChainCalls.empty());
  const std::string log = RunLog();
  EXPECT_TRUE(HasLines(log, {" There were no problems to solve in file tank.DTL.",
                             " Check the \"vary #\" parameter on the START lines.",
                             " The program skips problems with negative values for \"vary #.\""}))
      << log;
  EXPECT_TRUE(Shown("Error",
                    "There were no problems to solve in file tank.DTL. Check the \"vary #\" parameter on the START "
                    "lines. The program skips problems with negative values for \"vary #.\""));
}

// --- Carried columns ---------------------------------------------------------

TEST_F(ProblemLoopTest, CarriedColumnsAreLoggedInCapitalsAfterTheHeading) {
  const std::string control =
      Control("BETA 0.04\nSTART 1\nDIAMETER PREVIOUS\nDRIFT_TUBE_DIAMETER REPLACE\nSTART 1\n");
  ASSERT_EQ(RunProgram(control), 0) << RunLog();
  const std::string log = RunLog();
  EXPECT_TRUE(HasLines(log, {"START code = 1, no tuning", "PREVIOUS option selected for DIAMETER.",
                             "For this problem DIAMETER = 52.610000000",
                             "REPLACE option selected for DRIFT_TUBE_DIAMETER.",
                             "For this problem DRIFT_TUBE_DIAMETER = 16.000000000", ""}))
      << log;
  // Only problem 2 carries columns.
  EXPECT_LT(log.find(" Problem  2"), log.find("option selected")) << log;
}

// A cell tuned by its diameter hands its tuned diameter to the next cell, and
// a normalisation field that the next cell carries is the one it is
// normalised with.
TEST_F(ProblemLoopTest, CarriedColumnsTakeThePreviousCellsFinalValues) {
  testing::LinearCell model;
  model.f0 = 353.0;
  std::vector<double> chosenEzero;
  ChainScript = [&] {
    chosenEzero.push_back(ProblemVariables.EZERO);
    if (CellTuningState.ProblemIndex == 1) ProblemVariables.EZERO = 3e6;  // the field the run normalised to
    return model();
  };
  const std::string control = kRequiredLines +
                              "FREQUENCY 352.2\nBETA 0.08\nG_OVER_BETA_LAMBDA 0.21\nE0_NORMALIZATION 2.5\nSTART 2\n"
                              "DIAMETER PREVIOUS\nE0_NORMALIZATION PREVIOUS\nSTART 1\nENDFILE\n";
  ASSERT_EQ(RunProgram(control), 0) << RunLog();
  const auto first = CallsOf(1);
  const auto second = CallsOf(2);
  ASSERT_GE(first.size(), 2u) << RunLog();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_DOUBLE_EQ(second[0]->working[kDtlDiameter], first.back()->working[kDtlDiameter]);
  EXPECT_NE(first.back()->working[kDtlDiameter], 52.61);
  EXPECT_EQ(chosenEzero.front(), 2.5e6);
  EXPECT_EQ(chosenEzero.back(), 3e6);
  EXPECT_TRUE(HasLines(RunLog(), {"PREVIOUS option selected for E0_NORMALIZATION.",
                                  "For this problem E0_NORMALIZATION = 3.0000000000"}))
      << RunLog();
}

// --- Refused values ------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::string lines;  // problem 1's own values and START; problem 2 restores them
  std::string restore;
  std::string refusal;  // run-log line and box text; empty: the cell runs
  int exitCode;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public ProblemLoopTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, UnusableValueEndsOnlyItsProblem) {
  const RefusalCase& c = GetParam();
  EXPECT_EQ(RunProgram(Control("BETA 0.04\n" + c.lines + c.restore + "START 1\n")), c.exitCode) << RunLog();
  const std::string log = RunLog();
  EXPECT_EQ(CallsOf(2).size(), 1u) << log;
  if (c.refusal.empty()) {
    EXPECT_EQ(CallsOf(1).size(), 1u) << log;
    EXPECT_TRUE(script->shown.empty());
    return;
  }
  EXPECT_TRUE(CallsOf(1).empty());
  EXPECT_TRUE(HasLines(log, {c.refusal})) << log;
  EXPECT_TRUE(Shown("Error", c.refusal));
}

INSTANTIATE_TEST_SUITE_P(
    ProblemLoop, RefusalTest,
    ::testing::Values(
        RefusalCase{"ZeroFrequency", "FREQUENCY 0\nSTART 2\n", "FREQUENCY 201.25\n",
                    "Problem 1: FREQUENCY = 0.0 must be greater than 0.  The problem is skipped.", kExitCellNotTuned},
        RefusalCase{"NegativePhaseLength", "PHASE_LENGTH -90\nSTART 1\n", "PHASE_LENGTH 180\n",
                    "Problem 1: PHASE_LENGTH = -90 must be greater than 0.  The problem is skipped.",
                    kExitCellNotTuned},
        RefusalCase{"ZeroToleranceOfATunedCell", "DELTA_FREQUENCY 0\nSTART 4\n", "DELTA_FREQUENCY 0.01\n",
                    "Problem 1: DELTA_FREQUENCY = 0.0 must be greater than 0 for a tuned cell.  The problem is "
                    "skipped.",
                    kExitCellNotTuned},
        RefusalCase{"ZeroToleranceOfAnUntunedCell", "DELTA_FREQUENCY 0\nSTART 1\n", "DELTA_FREQUENCY 0.01\n", "",
                    kExitNormal},
        // A skipped problem is refused too, but it was not to be tuned.
        RefusalCase{"ZeroFrequencyOfASkippedCell", "FREQUENCY 0\nSTART -2\n", "FREQUENCY 201.25\n",
                    "Problem 1: FREQUENCY = 0.0 must be greater than 0.  The problem is skipped.", kExitNormal}),
    [](const auto& info) { return std::string(info.param.name); });

// --- End of the run --------------------------------------------------------------

struct TableCase {
  const char* name;
  std::string problems;
  bool voltrin;
  std::vector<std::string> files;  // listed in tank.RDV; none: no such file
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class TableControlTest : public ProblemLoopTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableControlTest, ResultsTableControlFileOnlyForRisingBeta) {
  const TableCase& c = GetParam();
  if (c.voltrin) Settings("VOLTRINDATA YES\n");
  ASSERT_EQ(RunProgram(Control(c.problems)), 0) << RunLog();
  const std::filesystem::path rdv = dir.Path() / "tank.RDV";
  if (c.files.empty()) {
    EXPECT_FALSE(std::filesystem::exists(rdv)) << ReadText(rdv);
    return;
  }
  std::vector<std::string> list{"Files"};
  list.insert(list.end(), c.files.begin(), c.files.end());
  list.push_back("EndFiles");
  EXPECT_TRUE(HasLines(ReadText(rdv), list)) << ReadText(rdv);
  // The control file has no titles; the runs' status titles are none of them.
  EXPECT_TRUE(HasLines(ReadText(rdv), {"Title", "No title available from DTLoscen control file."})) << ReadText(rdv);
}

INSTANTIATE_TEST_SUITE_P(
    ProblemLoop, TableControlTest,
    ::testing::Values(
        TableCase{"Rising", "BETA 0.04\nSTART 1\nBETA 0.05\nSTART 1\n", true, {"DTL1.VTI", "DTL2.VTI"}},
        TableCase{"RisingWithoutTheSetting", "BETA 0.04\nSTART 1\nBETA 0.05\nSTART 1\n", false, {}},
        TableCase{"RepeatedBeta", "BETA 0.1\nSTART 1\nBETA 0.2\nSTART 1\nSTART 1\n", true, {}},
        TableCase{"OneProblem", "BETA 0.04\nSTART 1\n", true, {}},
        // Skipped problems settle their BETA too, also from their LENGTH.
        TableCase{"SkippedRising", "BETA 0.04\nSTART -1\nBETA 0.05\nSTART -1\n", true, {"DTL1.VTI", "DTL2.VTI"}},
        TableCase{"SkippedFalling", "BETA 0.05\nSTART -1\nBETA 0.04\nSTART -1\n", true, {}},
        TableCase{"SkippedFallingLength", "LENGTH 8\nSTART -1\nLENGTH 6\nSTART -1\n", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A control file named as the results-table control file is not replaced by it.
TEST_F(ProblemLoopTest, ResultsTableControlFileNeverReplacesTheControlFile) {
  Settings("VOLTRINDATA YES\n");
  const std::string control = Control("BETA 0.04\nSTART 1\nBETA 0.05\nSTART 1\n");
  EXPECT_EQ(RunProgram(control, "tank.RDV"), kExitCellNotTuned) << RunLog();  // a file not written fails the run
  EXPECT_EQ(ReadText(dir.Path() / "tank.RDV"), control);
  EXPECT_TRUE(Shown("Error", "The results-table control file tank.RDV could not be written: tank.RDV is the control file " +
                                 (dir.Path() / "tank.RDV").string() + ", which the run does not write over."));
}

struct ExitCase {
  const char* name;
  std::string control;
  std::function<ScriptedRun()> chain;
  int exitCode;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitCodeTest : public ProblemLoopTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodeTest, ExitCodeTellsHowTheRunEnded) {
  ChainScript = GetParam().chain;
  EXPECT_EQ(RunProgram(GetParam().control), GetParam().exitCode) << RunLog();
}

// The frequency the program asked for, except in run 1 of problem 1.
std::function<ScriptedRun()> FirstRun(std::function<void(ScriptedRun&)> change) {
  return [change] {
    ScriptedRun r{ProblemVariables.FREQ};
    if (CellTuningState.ProblemIndex == 1 && CellTuningState.RunNumber == 1) change(r);
    return r;
  };
}

const std::string kTwoCells = Control("BETA 0.04\nSTART 2\nBETA 0.05\nSTART 1\n");

INSTANTIATE_TEST_SUITE_P(
    ProblemLoop, ExitCodeTest,
    ::testing::Values(
        ExitCase{"AllTuned", kTwoCells, nullptr, kExitNormal},
        ExitCase{"ControlFileFault", kRequiredLines + "BETA 0.04\nNOT_A_KEYWORD 1\nSTART 1\nENDFILE\n", nullptr, 1},
        ExitCase{"NothingSolved", kTwoCells, FirstRun([](ScriptedRun& r) { r.rfEnabled = 0; }), kExitCellNotTuned},
        // The user's Stop in the last cell: no question, and the run has not failed.
        ExitCase{"LastCellStoppedByTheUser", Control("BETA 0.04\nSTART 1\nBETA 0.05\nSTART 2\n"),
                 [] {
                   Messages.ErrorNumber = CellTuningState.ProblemIndex == 2 ? 56 : 0;
                   return ScriptedRun{ProblemVariables.FREQ};
                 },
                 kExitNormal}),
    [](const auto& info) { return std::string(info.param.name); });

// The user's Stop in the mesh generator (46) or the RF solver (56) ends that
// cell only; the next one runs and the run has not failed.
TEST_F(ProblemLoopTest, StoppedCellDoesNotEndTheRun) {
  ChainScript = FirstRun([](ScriptedRun&) { Messages.ErrorNumber = 46; });
  ASSERT_EQ(RunProgram(kTwoCells), kExitNormal);
  EXPECT_TRUE(HasLines(RunLog(), {"Continuing with the next problem."})) << RunLog();
  EXPECT_EQ(CallsOf(2).size(), 1u);
  EXPECT_NE(RunLog().find("End of problem DTL2."), std::string::npos) << RunLog();
}

// The START values of a control file.
std::vector<int> Starts(const std::string& file) {
  std::vector<int> starts;
  const std::regex start(R"((?:^|\n)START +(-?[0-9]+))");
  for (auto it = std::sregex_iterator(file.begin(), file.end(), start); it != std::sregex_iterator(); ++it)
    starts.push_back(std::stoi((*it)[1]));
  return starts;
}

// Yes to "abort the entire session?" after the user's Stop ends the whole
// run as stopped, not as a success: the next cell does not run. The stopped
// first cell is kept with its last start although no cell was accepted.
TEST_F(ProblemLoopTest, AbortOfTheSessionEndsTheRunAsStopped) {
  ChainScript = FirstRun([this](ScriptedRun&) {
    Messages.ErrorNumber = 56;
    script->PushButtonPress(6);
  });
  ASSERT_EQ(RunProgram(kTwoCells), platform::kExitStopped) << RunLog();
  // The line that names what stopped the run is the log's last.
  EXPECT_TRUE(RunLog().ends_with("\n Problem DTL1 was stopped: its START stays 2 in the updated control file, with "
                                 "the values its last run started from, so that a new run starts there.\n"
                                 "The updated control file is tank00.DTL.\n"
                                 "Aborting the rest of the DTLoscen session.\n"))
      << RunLog();
  EXPECT_EQ(Starts(ReadText(dir.Path() / "tank00.DTL")), (std::vector<int>{2, 1}));
  EXPECT_TRUE(CallsOf(2).empty());
}

// --- A cell's later runs and the rewritten control file ------------------------------

bool InGapRun() { return DtlProblem.MeshInputName.starts_with("DG"); }

struct LaterRunCase {
  const char* name;
  std::string lines;  // of the cell, before its START
  int start;
  bool fails;        // the stem-ring or perturbed-gap run does not solve
  std::string notKept;  // the log's reason; empty: the cell is done
};

void PrintTo(const LaterRunCase& c, std::ostream* os) { *os << c.name; }

class LaterRunTest : public ProblemLoopTest, public ::testing::WithParamInterface<LaterRunCase> {};

// A cell is done only when its stem-ring and perturbed-gap runs are: while
// one is to come, or when one failed, the rewritten control file keeps the
// cell's tuned values with START positive, so that a new run tunes it again.
TEST_P(LaterRunTest, CellIsMarkedDoneOnlyWhenEveryRunOfItSucceeded) {
  const LaterRunCase& c = GetParam();
  std::vector<int> startsDuringLaterRuns;
  ChainScript = [&] {
    ScriptedRun r{ProblemVariables.FREQ};
    if (CellTuningState.StemRingRun != 0 || InGapRun()) {
      startsDuringLaterRuns.push_back(Starts(ReadText(dir.Path() / "tank00.DTL")).at(0));
      if (c.fails) r.rfEnabled = 0;
    }
    return r;
  };
  const std::string control = Control("BETA 0.04\nDELTA_FREQUENCY 0.1\nFILENAME_PREFIX DTL DG\n" + c.lines +
                                      "START " + std::to_string(c.start) + "\n");
  EXPECT_EQ(RunProgram(control), c.notKept.empty() ? kExitNormal : kExitCellNotTuned) << RunLog();
  ASSERT_FALSE(startsDuringLaterRuns.empty());
  for (int start : startsDuringLaterRuns) EXPECT_EQ(start, c.start);
  const std::string rewritten = ReadText(dir.Path() / "tank00.DTL");
  EXPECT_EQ(Starts(rewritten), std::vector<int>{c.notKept.empty() ? -c.start : c.start}) << rewritten;
  // The log says the START as the file holds it.
  std::smatch written;
  ASSERT_TRUE(std::regex_search(rewritten, written, std::regex(R"(\nSTART +(\S+))")));
  const std::string line = "Problem DTL1 is not kept as tuned: " + c.notKept + ".  Its START stays " +
                           written[1].str() + " in the updated control file, so that a new run tunes it again.";
  EXPECT_EQ(RunLog().find(line) != std::string::npos, !c.notKept.empty()) << RunLog();
}

INSTANTIATE_TEST_SUITE_P(
    ProblemLoop, LaterRunTest,
    ::testing::Values(
        LaterRunCase{"StemRingTuned", "STEM_DIAMETER 2.0\nSTEMRINGW 1.0\n", 2, false, ""},
        LaterRunCase{"StemRingFailed", "STEM_DIAMETER 2.0\nSTEMRINGW 1.0\n", 2, true, "its stem-ring tuning failed"},
        LaterRunCase{"PerturbedGapRun", "GAP_CHANGE 0.1\n", 4, false, ""},
        LaterRunCase{"PerturbedGapRunFailed", "GAP_CHANGE 0.1\n", 4, true, "its perturbed-gap run failed"},
        LaterRunCase{"UntunedCellWithBoth", "STEM_DIAMETER 2.0\nSTEMRINGW 1.0\nGAP_CHANGE 0.1\n", 1, false, ""},
        // START 0 runs as 1; the file and the log keep the 0 it was read with.
        LaterRunCase{"UntunedCellStemRingFailed", "STEM_DIAMETER 2.0\nSTEMRINGW 1.0\n", 0, true,
                     "its stem-ring tuning failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop during the stem-ring run leaves the cell to be tuned again.
TEST_F(ProblemLoopTest, StopDuringTheStemRingRunLeavesTheCellToBeTunedAgain) {
  ChainScript = [this] {
    if (CellTuningState.StemRingRun == 0) script->Push(platform::EventType::StopSignal, SIGINT);
    return ScriptedRun{ProblemVariables.FREQ};
  };
  const std::string control =
      Control("BETA 0.04\nDELTA_FREQUENCY 0.1\nSTEM_DIAMETER 2.0\nSTEMRINGW 1.0\nSTART 2\n");
  EXPECT_EQ(RunProgram(control), platform::kExitStopped) << RunLog();
  EXPECT_TRUE(RunLog().ends_with("\nRun stopped by SIGINT.\n")) << RunLog();
  EXPECT_EQ(Starts(ReadText(dir.Path() / "tank00.DTL")), std::vector<int>{2});
}

// A rewrite whose directory could not be synced is written: the run says
// that a power loss may undo it, ends normally, and its next rewrite takes
// the file for its own.
TEST_F(ProblemLoopTest, ARewriteWhoseDirectoryWasNotSyncedIsWrittenAndSaid) {
  ChainScript = [&] {
    if (CellTuningState.ProblemIndex == 1) DirectorySyncFault = [](std::string_view) { return EIO; };
    if (CellTuningState.ProblemIndex == 2) DirectorySyncFault = nullptr;
    return ScriptedRun{ProblemVariables.FREQ};
  };
  const int code = RunProgram(Control("BETA 0.04\nSTART 1\nBETA 0.05\nSTART 1\n"));
  DirectorySyncFault = nullptr;
  EXPECT_EQ(code, kExitNormal) << RunLog();
  EXPECT_NE(RunLog().find("tank00.DTL was written, but its directory could not be synced"), std::string::npos)
      << RunLog();
  EXPECT_NE(RunLog().find("it may not survive"), std::string::npos) << RunLog();
  EXPECT_EQ(RunLog().find("was not written"), std::string::npos) << RunLog();
  EXPECT_TRUE(RunLog().ends_with("\nThe updated control file is tank00.DTL.\n")) << RunLog();
  EXPECT_EQ(Starts(ReadText(dir.Path() / "tank00.DTL")), (std::vector<int>{-1, -1}));
}

class RewriteFailureTest : public ProblemLoopTest, public ::testing::WithParamInterface<bool> {};

// A rewrite of the control file that fails fails the run, unless a later
// rewrite (which carries every cell) succeeds.
TEST_P(RewriteFailureTest, UnwrittenControlFileFailsTheRunUnlessALaterRewriteSucceeds) {
  const bool mended = GetParam();
  const std::filesystem::path rewritten = dir.Path() / "tank00.DTL";
  ChainScript = [&] {
    // The rewritten file cannot be written (a full disk) after the first
    // cell, and after the second too unless mended.
    if (CellTuningState.ProblemIndex == 1)
      FileReplacementFault = [](std::string_view target) { return target.ends_with("tank00.DTL") ? ENOSPC : 0; };
    if (CellTuningState.ProblemIndex == 2 && mended) FileReplacementFault = nullptr;
    return ScriptedRun{ProblemVariables.FREQ};
  };
  const int code = RunProgram(Control("BETA 0.04\nSTART 1\nBETA 0.05\nSTART 1\n"));
  FileReplacementFault = nullptr;
  const std::string line = "The updated control file tank00.DTL was not written.";
  if (mended) {
    EXPECT_EQ(code, kExitNormal) << RunLog();
    EXPECT_EQ(RunLog().find(line), std::string::npos) << RunLog();
    EXPECT_TRUE(RunLog().ends_with("\nThe updated control file is tank00.DTL.\n")) << RunLog();
    EXPECT_EQ(Starts(ReadText(rewritten)), (std::vector<int>{-1, -1}));
  } else {
    EXPECT_EQ(code, kExitCellNotTuned) << RunLog();
    EXPECT_TRUE(RunLog().ends_with(line + "\n")) << RunLog();
  }
}

INSTANTIATE_TEST_SUITE_P(ProblemLoop, RewriteFailureTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Mended" : "NotMended"); });

// --- A cell left to be tuned again ------------------------------------------------

struct LeftCellCase {
  const char* name;
  std::function<void(ScriptedRun&, platform::ScriptedBackend&)> run2;  // what cell 2's second run does
  std::string said;  // how the log says the cell ended
  int exitCode;
};

void PrintTo(const LeftCellCase& c, std::ostream* os) { *os << c.name; }

class LeftCellTest : public ProblemLoopTest, public ::testing::WithParamInterface<LeftCellCase> {};

// The text of a keyword's value in problem k's block of a control file.
std::string BlockValue(const std::string& file, int k, const std::string& keyword) {
  std::size_t at = 0;
  for (int n = 0; n < k && at != std::string::npos; ++n) at = file.find("\nSEQuence_number", at + 1);
  if (at == std::string::npos) return "";
  const std::string block = file.substr(at, file.find("\nSEQuence_number", at + 1) - at);
  std::smatch m;
  return std::regex_search(block, m, std::regex("\n" + keyword + " +(\\S+)")) ? m[1].str() : "";
}

// Cell 2 (START 2.5, tuned by the tank diameter) fails or is stopped in or
// right after its second run, once cell 1 has been accepted: however the run
// goes on or ends, the rewritten file holds the diameter that run started
// from and the START the cell was read with, and the run log's line quotes
// that START as the file has it.
TEST_P(LeftCellTest, FileKeepsTheLastStartAndTheLogQuotesIt) {
  const LeftCellCase& c = GetParam();
  ChainScript = [&] {
    ScriptedRun r{ProblemVariables.FREQ};
    if (CellTuningState.ProblemIndex != 2) return r;
    r.freq -= CellTuningState.RunNumber == 1 ? 1.0 : 0.5;
    r.tuningRate = 2.0;
    if (CellTuningState.RunNumber == 2) c.run2(r, *script);
    return r;
  };
  const int code =
      RunProgram(Control("BETA 0.04\nSTART 1\nBETA 0.05\nDELTA_FREQUENCY 0.01\nSTART 2.5\nBETA 0.06\nSTART 1\n"));
  EXPECT_EQ(code, c.exitCode) << RunLog();
  ASSERT_GE(CallsOf(2).size(), 2u);
  const std::string rewritten = ReadText(dir.Path() / "tank00.DTL");
  EXPECT_EQ(BlockValue(rewritten, 2, "DIAMeter"), RewrittenNumber(CallsOf(2)[1]->working[kDtlDiameter]))
      << rewritten;
  EXPECT_EQ(BlockValue(rewritten, 2, "START"), "2.5") << rewritten;
  const std::string line = "Problem DTL2 " + c.said +
                           ": its START stays 2.5 in the updated control file, with the values its last run started "
                           "from, so that a new run starts there.";
  const std::string log = RunLog();
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_LT(log.find(line), log.rfind("The updated control file is tank00.DTL.")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    ProblemLoop, LeftCellTest,
    ::testing::Values(
        LeftCellCase{"Failed", [](ScriptedRun& r, platform::ScriptedBackend&) { r.rfEnabled = 0; }, "failed",
                     kExitCellNotTuned},
        // No answer to whether to abort the session: cell 3 runs.
        LeftCellCase{"StoppedByTheUser", [](ScriptedRun&, platform::ScriptedBackend&) { Messages.ErrorNumber = 56; },
                     "was stopped", kExitNormal},
        LeftCellCase{"SessionAbandoned",
                     [](ScriptedRun&, platform::ScriptedBackend& s) {
                       Messages.ErrorNumber = 56;
                       s.PushButtonPress(6);
                     },
                     "was stopped", platform::kExitStopped},
        // Served before run 3 starts.
        LeftCellCase{"StopSignal",
                     [](ScriptedRun&, platform::ScriptedBackend& s) { s.Push(platform::EventType::StopSignal, SIGTERM); },
                     "was stopped", platform::kExitTerminated}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Files of the problems ---------------------------------------------------------

TEST_F(ProblemLoopTest, RootNameUsedTwiceIsWarnedBeforeItsFilesAreReplaced) {
  const std::string control =
      Control("BETA 0.04\nSEQUENCE_NUMBER 5\nSTART -1\nSEQUENCE_NUMBER 5\nSTART 1\nSEQUENCE_NUMBER 5\nSTART 1\n");
  ASSERT_EQ(RunProgram(control), 0) << RunLog();
  const std::string warning =
      "Problem 3 has the root name DTL5 of an earlier problem; its files replace the earlier ones.";
  const std::string log = RunLog();
  // Problem 1 was skipped and wrote nothing; problem 3 replaces problem 2's files.
  EXPECT_EQ(log.find("Problem 2 has the root name"), std::string::npos) << log;
  ASSERT_NE(log.find(" " + warning), std::string::npos) << log;
  EXPECT_LT(log.find(" " + warning), log.find("Problem  3 of  3, Starting run  1")) << log;
  EXPECT_TRUE(Shown("Warning", warning));
}

TEST_F(ProblemLoopTest, GapChangeOfAPerturbedGapRunDoesNotReachTheNextCell) {
  const std::string control = Control(
      "BETA 0.04\nFILENAME_PREFIX DTL DG\nGAP_CHANGE 0.1\nSTART 1\n"
      "FILENAME_PREFIX DTL\nGAP_CHANGE 0\nSTART 1\n");
  ASSERT_EQ(RunProgram(control), 0) << RunLog();
  EXPECT_NE(ReadText(dir.Path() / "DG1.QT").find("Gap changed by"), std::string::npos);
  const std::string second = ReadText(dir.Path() / "DTL2.QT");
  EXPECT_FALSE(second.empty());
  EXPECT_EQ(second.find("Gap changed by"), std::string::npos) << second;
}

// --- Cells on the values of a cell that was not accepted ----------------------

struct DependenceCase {
  const char* name;
  std::string problems;
  bool firstFails;          // run 1 of problem 1 solves nothing
  std::vector<int> starts;  // of the rewritten control file
  std::string leftLine;     // the run log's line for problem 2; empty: none
};

void PrintTo(const DependenceCase& c, std::ostream* os) { *os << c.name; }

class DependenceTest : public ProblemLoopTest, public ::testing::WithParamInterface<DependenceCase> {};

// A cell that takes a column by PREVIOUS or REPLACE from a cell not accepted
// in this run keeps a positive START, whatever its own result; one that takes
// its values from an accepted cell or one marked done before the run does not.
TEST_P(DependenceTest, CellOnValuesNotAcceptedStaysToBeTunedAgain) {
  const DependenceCase& c = GetParam();
  ChainScript = FirstRun([&c](ScriptedRun& r) { r.converged = c.firstFails ? 0 : 1; });
  RunProgram(Control(c.problems));
  const std::string log = RunLog();
  EXPECT_EQ(Starts(ReadText(dir.Path() / "tank00.DTL")), c.starts) << ReadText(dir.Path() / "tank00.DTL");
  if (c.leftLine.empty())
    EXPECT_EQ(log.find(" takes "), std::string::npos) << log;
  else
    EXPECT_NE(log.find(c.leftLine), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    ProblemLoop, DependenceTest,
    ::testing::Values(
        DependenceCase{"UntunedCellOnAFailedCell", "BETA 0.04\nSTART 2\nBETA 0.05\nMESH_SIZE REPLACE\nSTART 1\n", true,
                       {2, 1},
                       "Problem DTL2 takes MESH_SIZE by REPLACE from problem DTL1, which failed in this run: its START "
                       "stays 1 in the updated control file, so that a new run tunes it again after DTL1."},
        // Refused before its runs: a failed cell as well.
        DependenceCase{"CellOnARefusedCell",
                       "BETA 0.04\nPHASE_LENGTH 0\nSTART 2\nPHASE_LENGTH 180\nDIAMETER PREVIOUS\nSTART 4\n", false,
                       {2, 4}, "Problem DTL2 takes DIAMETER by PREVIOUS from problem DTL1, which failed in this run"},
        DependenceCase{"CellOnAnAcceptedCell", "BETA 0.04\nSTART 2\nBETA 0.05\nDIAMETER PREVIOUS\nSTART 4\n", false,
                       {-2, -4}, ""},
        DependenceCase{"CellOnACellDoneBefore", "BETA 0.04\nSTART -2\nBETA 0.05\nDIAMETER PREVIOUS\nSTART 4\n", false,
                       {-2, -4}, ""},
        // A cell marked done is not checked: an unusable value in it fails nothing.
        DependenceCase{"CellOnACellDoneBeforeWithAnUnusableValue",
                       "BETA 0.04\nPHASE_LENGTH 0\nSTART -2\nPHASE_LENGTH 180\nDIAMETER PREVIOUS\nSTART 4\n", false,
                       {-2, -4}, ""},
        // The vary code carries no dimension of the cell.
        DependenceCase{"OnlyTheStartCarried", "BETA 0.04\nSTART 2\nBETA 0.05\nSTART PREVIOUS\n", true, {2, -2}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz
