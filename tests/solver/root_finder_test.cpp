// The root finder's rules on functions D(k^2) given in closed form, with
// the trial solution and the coefficient update replaced by nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "solver/resonance_search.h"
#include "solver/root_finder.h"
#include "platform/platform.h"
#include "tests/solver/solver_test_support.h"

namespace qz {
namespace {

// Stands in for the field solution: D as a function of k^2 alone. A test must assign it before its
// first step, since calling an empty std::function throws std::bad_function_call.
std::function<double(double)> SyntheticD;
int SolveCount = 0;

void CountSolve() { ++SolveCount; }
// Reads k^2 from the shared ProblemVariables, as the hook is handed only the output d. Whatever
// k^2 the last step left in XKSQ is therefore the point evaluated.
void EvaluateSynthetic(double& d) { d = SyntheticD(ProblemVariables.XKSQ); }
void NoUpdate() {}

// The match is on the whole line, so leading blanks and column positions are part of what the
// tests check.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Fixture that drives the root finder in two ways: EvaluateAt calls NextTrialK2 directly at chosen
// points, while other tests run the whole ResonanceSearch loop from StartAt. Both act on the
// global ProblemVariables, so SetUp assigns the values the tests rely on.
class RootFinderTest : public testing::SolverTest {
 protected:
  void SetUp() override {
    SolverTest::SetUp();
    ProblemVariablesData& pv = ProblemVariables;
    pv.PI = 4.0 * std::atan(1.0);
    pv.CLIGHT = 2.99792458e10;
    pv.NSPL = 1;
    pv.MAXCY = 19;
    pv.IMAX = 10;
    pv.NDRI = 55;
    pv.EPSIK = 1e-6;
    pv.DSTOLER = 0.02;
    // Slope of the one-point line until a step finds a better one: the "small" first-point case, D
    // = 0.0005, moves k^2 by 0.0005 / 1.
    pv.DSLOPE = -1.0;
    ResonanceHooks = {CountSolve, EvaluateSynthetic, NoUpdate};
    SolveCount = 0;
    // The history gets 20 entries for MAXCY = 19. Tests that change MAXCY afterwards only lower
    // it, so they stay within this allocation.
    ASSERT_TRUE(AllocateRootFinderHistory(pv.MAXCY + 1));
    RfSolverState.StageStartTime = StageClock();
  }

  static double Frequency(double ksq) { return testing::FrequencyOfK2(ksq); }
  // Sets k^2, its square root and the frequency together so the three agree. Changing XKSQ alone
  // would leave XK0 and FREQ describing another point.
  void StartAt(double ksq) {
    ProblemVariablesData& pv = ProblemVariables;
    pv.XKSQ = ksq;
    pv.XK0 = std::sqrt(ksq);
    pv.FREQ = Frequency(ksq);
    RfSolverState.StartFrequency = pv.FREQ;
  }
  // One root-finder step at each k^2 in turn, whatever the previous step chose.
  void EvaluateAt(std::initializer_list<double> points) {
    for (double x : points) {
      StartAt(x);
      // Overwrites XKSQ with the finder's own choice and counts the point in trials. The next
      // StartAt discards that choice, but the evaluated points stay in the history.
      NextTrialK2(trials);
      // A fatal assertion in a helper returns from the helper only: the remaining points are
      // skipped, but the calling test goes on.
      ASSERT_EQ(Messages.ErrorNumber, 0);
    }
  }

  // Number of points in the history, advanced by NextTrialK2. Setting it to 0 makes the next point
  // count as point 1 again.
  int trials = 0;
  ProblemVariablesData& pv = ProblemVariables;
};

constexpr double kStartK2 = 0.0578318618116;  // 1147.4253 MHz

// One rule for a history of a single point: the D to evaluate, and the METHOD, next k^2 and
// listing lines expected from it.
struct FirstPointCase {
  const char* name;
  std::function<double(double)> d;
  int method;
  double next;
  std::vector<std::string> announcement;
};

TEST_F(RootFinderTest, FirstPointRules) {
  const double x = kStartK2;
  // With D = 0.5 k^2 a line of slope -1 would raise k^2 by 50%, so the step is held to 1%; the
  // factor 1.0099999904632568 is 1.01 rounded to single precision. D = 0.0005 is under 1% of k^2
  // and the line is used as it is. With D = -0.95 k^2 the line would land at 0.05 k^2, close to
  // zero frequency, so k^2 is doubled instead.
  const FirstPointCase cases[] = {
      {"steep", [](double k) { return 0.5 * k; }, 8, 1.0099999904632568 * x,
       {"               Stepping k^2 1% from point 1."}},
      {"on the root", [](double) { return 1e-12; }, 8, 1.000001 * x, {}},
      {"small", [](double) { return 0.0005; }, 1, x + 0.0005,
       {"               Using a one-point line with slope=  -1.0."}},
      {"towards zero frequency", [](double k) { return -0.95 * k; }, 10, 2.0 * x,
       {"         Doubling the maximum k^2 to get away from the \"zero-frequency\"",
        "         root.  Starting the search over at cycle 2 with new starting",
        "         frequency = 1147.4253 MHz."}},
  };
  for (const FirstPointCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reopening for writing empties the listing, so the lines checked below come from this case
    // alone.
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
    trials = 0;
    pv.ICYCLE = 1;
    SyntheticD = c.d;
    EvaluateAt({x});
    EXPECT_EQ(pv.METHOD, c.method);
    EXPECT_DOUBLE_EQ(pv.XKSQ, c.next);
    EXPECT_EQ(trials, 1);
    // The history counts from 1, and the step has already stored the k^2 it chose as the second
    // point.
    EXPECT_EQ(RootFinderHistory.xk(2), c.next);
    const std::vector<std::string> lines = ListingLines();
    for (const std::string& line : c.announcement) EXPECT_TRUE(HasLine(lines, line)) << line;
    // The new k^2 and frequency end in column 70.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 1].size(), 70u);
    EXPECT_EQ(lines[lines.size() - 2].size(), 70u);
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 40), std::string(30, ' ') + "del(k^2) =");
  }
  EXPECT_NEAR(Frequency(1.0099999904632568 * x), 1153.14815, 5e-6);
  // Left by the last case. Frequency goes as the square root of k^2, so doubling k^2 gives
  // 1147.4253 * 1.41421 = 1622.7044 MHz.
  EXPECT_NEAR(pv.FREQ, 1622.7044, 5e-5);
  EXPECT_EQ(pv.ICYCLE, 1);  // the loop's next cycle is 2
}

TEST_F(RootFinderTest, ThreePointParabolaTakesTheRootWithSlopeNearMinusOne) {
  // The roots are (5 - 1.1) / 4 = 0.975 and (5 + 1.1) / 4 = 1.525, with slopes -1.1 and +1.1. Only
  // the lower one has a slope near -1.
  SyntheticD = [](double k) { return 2.0 * k * k - 5.0 * k + 2.97375; };
  EvaluateAt({0.95, 1.0, 1.05});
  EXPECT_EQ(pv.METHOD, 2);
  EXPECT_NEAR(pv.XKSQ, 0.975, 1e-12);
  const std::vector<std::string> lines = ListingLines();
  // The slopes in the rows below are differences between neighbours, not derivatives. At 0.95 it
  // is (-0.02625 - 0.02875) / 0.05 = -1.1, where the derivative is -1.2. The middle point uses
  // both neighbours: (-0.07125 - 0.02875) / 0.1 = -1.0.
  EXPECT_TRUE(HasLine(lines, "               Using the lower root of the three-point parabola."));
  // The end points of the sorted history have no curvature column.
  EXPECT_TRUE(HasLine(lines, "      Current point  1.0500000  -7.1250E-02  -9.0000E-01"));
  EXPECT_TRUE(HasLine(lines, "      Lower bound    0.9500000   2.8750E-02  -1.1000E+00"));
  EXPECT_TRUE(HasLine(lines, "      Upper bound    1.0000000  -2.6250E-02  -1.0000E+00   1.0000E+00"));
  EXPECT_TRUE(HasLine(lines, "      Solution      9.7500E-01   0.0000E+00  -1.1000E+00 (3-point)"));
  // Searching backwards finds the last such table in the listing, the one that holds all three
  // points.
  const auto best = std::find(lines.rbegin(), lines.rend(), "      BEST=2             k^2        D(k^2)      D'(k^2)");
  ASSERT_NE(best, lines.rend());
  // The base of a reverse iterator is the element after the one it refers to, so the copy starts
  // at the first row below the heading.
  const std::vector<std::string> rows(best.base(), best.base() + 3);
  EXPECT_EQ(rows[0], "      1 (cycle  0)   0.9500000   2.8750E-02  -1.1000E+00");
  EXPECT_EQ(rows[1], "      2 (cycle  1)   1.0000000  -2.6250E-02  -1.0000E+00");
  EXPECT_EQ(rows[2], "      3 (cycle  2)   1.0500000  -7.1250E-02  -9.0000E-01");
}

TEST_F(RootFinderTest, EarlyStepsAreLimitedToTenFifteenAndTwentyPercent) {
  // The root with negative slope is at 2, about twice the starting k^2, so every step here wants
  // to go too far. The limits apply to the current point: 1.01 * 1.10 = 1.111, 1.02 * 1.15 = 1.173
  // and 1.03 * 1.20 = 1.236. The fourth step still ends at 1.04 * 1.5 = 1.56, short of the root,
  // but without a restriction message.
  SyntheticD = [](double k) { return 0.6 * (2.0 - k) * (1.0 + 0.1 * (k - 2.0)); };
  const struct {
    double at;
    double next;
    const char* restriction;  // nullptr: none
  } steps[] = {{1.01, 1.111, "Restricting the step to 10% of k^2."},
               {1.02, 1.173, "Restricting the step to 15% of k^2."},
               {1.03, 1.236, "Restricting the step to 20% of k^2."},
               {1.04, 1.56, nullptr}};
  // Supplies point 1. As trials is not reset in the loop, the steps are taken with two, three,
  // four and five points in the history.
  EvaluateAt({1.0});
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
    EvaluateAt({step.at});
    EXPECT_EQ(pv.METHOD, 3);
    EXPECT_NEAR(pv.XKSQ, step.next, 1e-12);
    const std::vector<std::string> lines = ListingLines();
    const bool restricted = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("Restricting the step") != std::string::npos;
    });
    if (step.restriction != nullptr) {
      EXPECT_TRUE(HasLine(lines, std::string(15, ' ') + step.restriction));
    } else {
      EXPECT_FALSE(restricted);
    }
  }
}

TEST_F(RootFinderTest, FallbackStepsDownFurtherOnEveryVisit) {
  // Two points whose parabola of slope -1 at its zero does not exist.
  SyntheticD = [](double k) { return 0.1 - 20.0 * (k - 1.0); };
  const struct {
    int earlierVisits;
    int method;
    double next;
    const char* announcement;
  } visits[] = {{0, 4, 1.005, "Using a two-point line between points 1 and 2."},
                {1, 5, 0.94, "Stepping k^2 -6% to get away from the slope=+1 root."},
                {2, 5, 0.82, "Stepping k^2 -18% to get away from the slope=+1 root."},
                {3, 5, 0.50, "Stepping k^2 -50% to get away from the slope=+1 root."}};
  for (const auto& visit : visits) {
    SCOPED_TRACE(visit.earlierVisits);
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
    trials = 0;
    EvaluateAt({1.0});
    // Set between the two points, so that the second step sees this count whatever the first one
    // did to it.
    RootFinderState.FallbackCount = visit.earlierVisits;
    EvaluateAt({1.01});
    EXPECT_EQ(RootFinderState.FallbackCount, visit.earlierVisits + 1);
    EXPECT_EQ(pv.METHOD, visit.method);
    EXPECT_NEAR(pv.XKSQ, visit.next, 1e-12);
    EXPECT_TRUE(HasLine(ListingLines(), std::string(15, ' ') + visit.announcement));
  }
}

TEST_F(RootFinderTest, RunsOutOfTrialsWhenDStaysNegative) {
  // The only zero is at k^2 = 0, and the slope there, -0.95, is close to the -1 of a wanted root.
  // The search doubles k^2 and starts over once, then gives up with error 514.
  SyntheticD = [](double k) { return -0.95 * k; };
  RunSettings.OSCENSCAN = "ALWAYS";
  StartAt(kStartK2);
  ResonanceSearch(trials);
  EXPECT_EQ(Messages.ErrorNumber, 514);
  // Two passes of MAXCY + 1 = 20 solves, 40 in all.
  EXPECT_EQ(SolveCount, 2 * (pv.MAXCY + 1));
  EXPECT_EQ(RunState.EscapeArmed, 0);
  const std::vector<std::string> lines = ListingLines();
  EXPECT_TRUE(HasLine(lines, std::string(56, ' ') + "Start cycle  2"));
  EXPECT_TRUE(HasLine(lines, "Error 514"));
  EXPECT_TRUE(HasLine(lines, "cycles or less, please report this problem and send the input file to " +
                                 std::string(kSupportContact) + "."));
  const std::vector<std::string> table = testing::ReadLines("OscenScan.TBL");
  EXPECT_EQ(std::count(table.begin(), table.end(), "EndData"), 1);
  ASSERT_GE(table.size(), 2u);
  EXPECT_EQ(table.back(), "EndFile");
  // Every evaluation is a row: 2 (MAXCY + 1) - 1 of them.
  const auto data = std::find(table.begin(), table.end(), "Data");
  // The 3 takes off the Data, EndData and EndFile lines, which leaves 39 rows. If Data were absent
  // the difference would be -3 and the check would fail.
  EXPECT_EQ(table.end() - data - 3, 2 * (pv.MAXCY + 1) - 1);
  // The error box waits twice MESSAGETIME.
  EXPECT_TRUE(std::any_of(script->timers.begin(), script->timers.end(), [](const auto& timer) {
    return timer.second == 2000 * RunSettings.MessageTime;
  }));
}

TEST_F(RootFinderTest, OneCycleWithoutRestartHandsBackTheSolvedK2) {
  SyntheticD = [](double k) { return -0.95 * k; };
  pv.MAXCY = 1;
  StartAt(kStartK2);
  const double start = pv.FREQ;
  ResonanceSearch(trials);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  // Exact equality is meant: a first step on this D would double k^2, but the search must return
  // the frequency that was solved, with no pending change in DKSQ.
  EXPECT_EQ(pv.FREQ, start);
  EXPECT_EQ(pv.DKSQ, 0.0);
  EXPECT_EQ(ResonanceOutcome.Converged, 0);
  EXPECT_TRUE(HasLine(ListingLines(), "      Solution terminated at the maximum number of iterations."));
}

// Replaces CountSolve as the solve hook, so the request arrives while a cycle is under way and the
// search has to complete that cycle before ending.
void SolveAndFinish() {
  ++SolveCount;
  RunState.FinishRequested = 1;  // as the stop menu's Finish during the solve
}

TEST_F(RootFinderTest, FinishOrSeveralFixedPointsEndTheSearchAfterTheCycle) {
  SyntheticD = [](double k) { return 0.5 * k; };
  ResonanceHooks.SolveTrial = SolveAndFinish;
  StartAt(kStartK2);
  ResonanceSearch(trials);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(SolveCount, 1);
  EXPECT_TRUE(HasLine(ListingLines(), "      Solution terminated after cycle 1 at user request."));
  EXPECT_EQ(ResonanceOutcome.FinishedAfterCycle, 1);

  // A Finish in the cycle that reaches MAXCY is no user's ending: the search
  // used its cycles.
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
  SolveCount = 0;
  trials = 0;
  // More than one fixed-potential point rules out iterating on frequency: the search lowers MAXCY
  // from 19 to 1 and gives warning 155, not an error.
  pv.NSPL = 2;
  StartAt(kStartK2);
  ResonanceSearch(trials);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(SolveCount, 1);
  EXPECT_EQ(pv.MAXCY, 1);
  EXPECT_EQ(ResonanceOutcome.FinishedAfterCycle, 0);
  EXPECT_EQ(Messages.WarningNumber, 155);
  const std::vector<std::string> lines = ListingLines();
  EXPECT_TRUE(HasLine(lines, "Warning 155"));
  EXPECT_TRUE(HasLine(lines, "contains multiple fixed-potential points.  Frequency iteration requires just a"));
  EXPECT_TRUE(HasLine(lines, "      Solution terminated at the maximum number of iterations."));
  // No announcement, and the new k^2 from column 1.
  EXPECT_FALSE(HasLine(lines, "               Stepping k^2 1% from point 1."));
  // Searching backwards from position 0 can match only at the start, so this tests for a line that
  // begins with the text.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("k^2 =", 0) == 0; }));
  EXPECT_TRUE(script->shown.empty());  // warning 155 has no box by default
}

// A Ctrl-C that comes during the last trial reaches the ending's poll, after
// which no loop reads it: the request waits, and the end of the run takes it
// through the stop path.
TEST_F(RootFinderTest, InterruptAfterTheLastTrialStopsTheRunAtItsEnd) {
  SyntheticD = [](double) { return 0.0; };  // the first trial is the root
  // Static so that the lambda below can use it without a capture, since script belongs to the
  // fixture. It is assigned separately because a static initializer would run only once and keep
  // the backend of an earlier run of the test.
  static platform::ScriptedBackend* events;
  events = script;
  ResonanceHooks.SolveTrial = [] {
    ++SolveCount;
    events->Push(platform::EventType::Interrupt, SIGINT);
  };
  StartAt(kStartK2);
  ResonanceSearch(trials);
  EXPECT_EQ(SolveCount, 1);
  EXPECT_EQ(ResonanceOutcome.Converged, 1);
  EXPECT_EQ(EventPoll.StopRequestWaiting, 1);
  ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  try {
    // Must not return: the pending request ends the run by throwing ProgramExit, which lets the
    // test read the exit code and the log.
    DecideEndOfRun();
    ADD_FAILURE() << "the waiting request should stop the run";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, platform::kExitStopped);
  }
  EXPECT_TRUE(testing::ReadText("run.LOG").ends_with("\nRun stopped by SIGINT; a problem not yet finished is not kept.\n"))
      << testing::ReadText("run.LOG");
}

TEST_F(RootFinderTest, ANonFiniteDIsError516) {
  // NaN compares false with everything, so no convergence or step rule could be relied on to stop
  // the search. It must end with its own error and leave the escape disarmed.
  SyntheticD = [](double) { return std::nan(""); };
  StartAt(kStartK2);
  ResonanceSearch(trials);
  EXPECT_EQ(Messages.ErrorNumber, 516);
  EXPECT_EQ(RunState.EscapeArmed, 0);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Adds a tuning target to the base fixture, with the target frequency at k0, and opens the run log
// that receives a row for each cycle.
class ResonanceSearchTest : public RootFinderTest {
 protected:
  static constexpr double k0 = 0.0578318596;

  void SetUp() override {
    RootFinderTest::SetUp();
    TuningTarget.TargetFrequency = Frequency(k0);
    TuningTarget.FrequencyTolerance = 1.0;
    RunState.TuningMode = 1;
    ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "RUN.LOG", UnitMode::Write));
  }
  std::vector<std::string> RunLogLines() {
    // Closed before reading so that everything written is in the file. Call this after the search,
    // as the unit is not reopened.
    CloseUnit(kRunLogUnit);
    return testing::ReadLines("RUN.LOG");
  }
};

TEST_F(ResonanceSearchTest, ConvergesToTheRootWithSlopeMinusOne) {
  const struct {
    const char* name;
    std::function<double(double)> d;
    // Start points as multiples of k0. The three functions have slope -1 at k0; the third also
    // crosses zero at 1.3 k0 with slope exp(0.06), about +1.06, which the search must not accept.
    std::vector<double> starts;
  } functions[] = {
      {"rising exponential", [](double x) { return (k0 - x) * std::exp((x - k0) / k0); }, {0.8, 0.95, 1.05, 1.2}},
      {"falling exponential", [](double x) { return (k0 - x) * std::exp(-(x - k0) / k0); }, {0.8, 0.95, 1.05, 1.2}},
      {"slope +1 root above",
       [](double x) { return (k0 - x) * (1.3 * k0 - x) / (0.3 * k0) * std::exp(0.2 * (x - k0) / k0); },
       {0.8, 0.95, 1.05, 1.2, 1.28, 1.5}},
  };
  for (const auto& f : functions) {
    for (double start : f.starts) {
      SCOPED_TRACE(std::string(f.name) + " from " + std::to_string(start));
      testing::FreshRunEnvironment();
      // Called by hand because the framework runs SetUp once per test, not once per start. It does
      // not touch trials, which is reset separately.
      SetUp();
      trials = 0;
      SyntheticD = f.d;
      StartAt(start * k0);
      ResonanceSearch(trials);
      ASSERT_EQ(Messages.ErrorNumber, 0);
      EXPECT_EQ(ResonanceOutcome.Converged, 1);
      EXPECT_LE(pv.ICYCLE, 9);
      EXPECT_NEAR(pv.XKSQ, k0, 1e-8);
      EXPECT_LT(std::fabs(pv.DSLOPE + 1.0), 0.01);
      const std::vector<std::string> lines = ListingLines();
      EXPECT_TRUE(HasLine(lines, "      Solution converged at the start of cycle " + std::to_string(pv.ICYCLE) + "."));
      const std::vector<std::string> log = RunLogLines();
      // A heading and one row per cycle.
      EXPECT_EQ(log.size(), static_cast<std::size_t>(pv.ICYCLE) + 1);
      // From 1.28 k0 the search must first step away from the slope +1 root.
      if (start == 1.28) {
        EXPECT_TRUE(std::any_of(log.begin() + 1, log.end(), [](const std::string& row) {
          // The last six characters of a row are the Method column; 5 is the step down from a
          // slope +1 root that the fallback test expects.
          return row.substr(row.size() - 6) == "     5";
        }));
      }
      CloseAllUnits();
    }
  }
}

TEST_F(ResonanceSearchTest, AStartOnTheRootConvergesAtCycleOne) {
  SyntheticD = [](double) { return 1e-12; };
  StartAt(k0);
  ResonanceSearch(trials);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(ResonanceOutcome.Converged, 1);
  EXPECT_EQ(pv.ICYCLE, 1);
  const std::vector<std::string> log = RunLogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Cycle   FREQ      FREQERR    EPSIK     RESIK   DSTOLER  DSLOPE   Method");
  const std::vector<std::string> lines = ListingLines();
  EXPECT_TRUE(HasLine(lines, "      Solution converged at the start of cycle 1."));
  FormatReals({Frequency(k0), pv.FREQ}, 1, 8);
  // After the call above, slot 1 holds the initial frequency and slot 2 the final one.
  std::string final = "Final frequency =" + Trimmed(FormattedValues.Slot[2]);
  std::string expected = "      Initial frequency =" + Trimmed(FormattedValues.Slot[1]);
  // The gap takes up what the two texts leave of 70 columns, so the final frequency ends in column
  // 70.
  expected += std::string(70 - expected.size() - final.size(), ' ') + final;
  EXPECT_TRUE(HasLine(lines, expected));
  ASSERT_GE(lines.size(), 1u);
  // Only the label is compared, because the time differs from run to run.
  EXPECT_EQ(lines.back().substr(0, 21), "      Elapsed time  =");
}

TEST(ConvergenceBandTest, BandsFollowTheDistanceFromTheTarget) {
  const struct {
    double freqerr, epsik;
    int method, trials;
    // Expected tolerances. At 5000 the k^2 tolerance grows 2000 times, 1e-4 to 0.2, and the slope
    // tolerance is 0.8; at 50 the factor is 20 and the slope tolerance 0.2. At 2 nothing is
    // widened. The last two rows repeat the first with method 4 or with only two trials, and
    // either change alone is enough to keep 1e-4 and 0.02.
    double e, t;
  } cases[] = {
      {5000.0, 1e-4, 2, 3, 0.2, 0.8},   {5000.0, 1e-5, 2, 3, 0.02, 0.8},   {500.0, 1e-4, 3, 3, 0.02, 0.4},
      {50.0, 1e-5, 1, 4, 2e-4, 0.2},    {5.0, 1e-5, 1, 4, 4e-5, 0.1},      {2.0, 1e-4, 2, 3, 1e-4, 0.02},
      {5000.0, 1e-4, 4, 3, 1e-4, 0.02}, {5000.0, 1e-4, 2, 2, 1e-4, 0.02},
  };
  for (const auto& c : cases) {
    const ConvergenceBand band = ConvergenceBandFor(c.freqerr, 1.0, c.epsik, c.method, c.trials);
    EXPECT_DOUBLE_EQ(band.Epsik, c.e) << c.freqerr << " " << c.method << " " << c.trials;
    EXPECT_DOUBLE_EQ(band.Dstoler, c.t) << c.freqerr << " " << c.method << " " << c.trials;
  }
  // Fixes the column widths of a run log row. The method takes the last six characters, which the
  // convergence test cuts out.
  EXPECT_EQ(CycleTableRow(3, 201.25, 0.0625, 1.0e-4, 2.5e-5, 0.02, -0.98765, 2),
            std::string("  3") + "   201.25000" + "   0.06250" + "   1.0E-04" + "   2.5E-05" + "  +-" + "0.02" +
                "  -0.98765" + "     2");
}

// The one-point line of slope -2 lands on the root of D = -2 (k^2 - r): the
// two-point line then repeats that trial where D is 0. The search has
// converged there, although the slope is far from -1.
TEST_F(RootFinderTest, RepeatedTrialOnAnExactRootHasConverged) {
  // The root is 129/256, so the arithmetic is exact in binary: D(0.5) = 0.0078125, and 0.5 +
  // 0.0078125 / 2 = 0.50390625, where D is exactly 0. This is why XKSQ can be compared without a
  // tolerance.
  SyntheticD = [](double k) { return -2.0 * (k - 0.50390625); };
  StartAt(0.5);
  ResonanceSearch(trials);
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(pv.XKSQ, 0.50390625);
  EXPECT_EQ(ResonanceOutcome.Converged, 1);
  const std::vector<std::string> lines = ListingLines();
  EXPECT_TRUE(HasLine(lines, "      Solution converged at the start of cycle 2."));
  EXPECT_FALSE(HasLine(lines, "      Solution terminated at the maximum number of iterations."));
}

}  // namespace
}  // namespace qz
