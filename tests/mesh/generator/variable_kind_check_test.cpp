// The variable-kind check: constants given under a name of the other problem
// kind, and the range corrections of a few constants.
#include "mesh/generator/variable_kind_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/problem/problem_constants.h"
#include "mesh/input/namelist_reader.h"
#include "tests/mesh/stage_driver_support.h"

namespace qz {
namespace {

using VariableKindCheckTest = testing::StageDriverTest;

// Runs a whole input with KPROB=1 and a name from the static dictionary, then looks at the listing
// and at the slot's active entry.
TEST_F(VariableKindCheckTest, ANameOfTheOtherKindWarnsOnceForItsSlot) {
  // KTYPE is static-only; its slot is IRTYPE in the RF dictionary.
  ASSERT_EQ(RunBox("KPROB=1, DX=1, KTYPE=5"), 0);
  const std::vector<std::string> lines = ListingLines();
  EXPECT_TRUE(ContainsInOrder(lines, {"Warning 144", "KTYPE is a Torvel variable, not a Quazel variable.  Its presence in the",
                                      "input file may affect the value of Quazel variable IRTYPE."}));
  // The ordered search above would also pass with a repeated warning, so the heading lines are
  // counted separately.
  int warnings = 0;
  for (const auto& l : lines) warnings += l == "Warning 144";
  EXPECT_EQ(warnings, 1);
  // Although the value came in under the static name, slot 46 is described by the RF entry after
  // the run.
  EXPECT_EQ(ProblemConstantTable.ActiveConstantDictionary(46), FixedConstantDictionaries.RfConstantDictionary(46));
}

TEST_F(VariableKindCheckTest, RangeCorrections) {
  // One row sets some variables, and holds tells whether the check left or corrected them as
  // expected.
  struct Case {
    int kprob;
    std::function<void(ProblemVariablesData&)> set;
    std::function<bool(const ProblemVariablesData&)> holds;
    int warning;  // 0: none
    const char* what;
  };
  // The rows stand on both sides of each limit: DSTOLER 0.9 drops to 0.5, 0.001 rises to 0.002 and
  // 0.02 stays. A DELFR of 0 in a scan becomes 4.0 for FREQ 400 and 1.0 for an unset FREQ. An
  // SLOSS of 0.03 leaves ISLOT at 0, while 0.05 turns it to 1.
  const std::vector<Case> cases = {
      {0, [](auto& p) { p.KTYPE = 50; }, [](const auto& p) { return p.KTYPE == 2; }, 108, "KTYPE 50"},
      {0, [](auto& p) { p.KTYPE = 0; }, [](const auto& p) { return p.KTYPE == 2; }, 108, "KTYPE 0"},
      {0, [](auto& p) { p.KTYPE = 5; }, [](const auto& p) { return p.KTYPE == 5; }, 0, "KTYPE 5"},
      {0, [](auto& p) { p.KTYPE = 123; }, [](const auto& p) { return p.KTYPE == 123; }, 0, "KTYPE 123"},
      {0, [](auto& p) { p.KTOP = -1; p.KMAX = 30; p.KBZERO = 0; p.LBZERO = 900; p.ITOT = 800; },
       [](const auto& p) { return p.KTOP == 30 && p.KBZERO == 1 && p.LBZERO == 800; }, 0, "KTOP, KBZERO, LBZERO"},
      {1, [](auto& p) { p.NSTEP = 10; p.FREQ = 400; p.DELFR = 0; }, [](const auto& p) { return p.DELFR == 4.0; }, 0,
       "scan with FREQ"},
      {1, [](auto& p) { p.NSTEP = 10; p.FREQ = kUnsetReal; p.DELFR = 0; },
       [](const auto& p) { return p.DELFR == 1.0; }, 0, "scan without FREQ"},
      {1, [](auto& p) { p.DSTOLER = 0.02; }, [](const auto& p) { return p.DSTOLER == 0.02; }, 0, "DSTOLER 0.02"},
      {1, [](auto& p) { p.DSTOLER = 0.9; }, [](const auto& p) { return p.DSTOLER == 0.5; }, 0, "DSTOLER 0.9"},
      {1, [](auto& p) { p.DSTOLER = 0.001; }, [](const auto& p) { return p.DSTOLER == 0.002; }, 0, "DSTOLER 0.001"},
      {1, [](auto& p) { p.SLOSS = 0.03; p.ISLOT = 0; p.IOBSEG = -1; }, [](const auto& p) { return p.ISLOT == 0; }, 0,
       "slot defaults"},
      {1, [](auto& p) { p.SLOSS = 0.05; p.ISLOT = 0; p.IOBSEG = -1; }, [](const auto& p) { return p.ISLOT == 1; }, 0,
       "slot loss given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both resets come before the row's own settings, which they would otherwise wipe out.
    ProblemVariables = ProblemVariablesData();
    ResetProblemConstants();
    ProblemVariables.KPROB = c.kprob;
    c.set(ProblemVariables);
    // The number outlasts a case; without this, the 108 of a KTYPE row would show up in the next
    // row that expects none.
    Messages.WarningNumber = 0;
    CheckProblemVariables();
    EXPECT_TRUE(c.holds(ProblemVariables));
    // Also proves that the corrections other than those of KTYPE are silent, as their rows expect
    // 0.
    EXPECT_EQ(Messages.WarningNumber, c.warning);
    EXPECT_EQ(Messages.ErrorNumber, 0);
  }
}

}  // namespace
}  // namespace qz
