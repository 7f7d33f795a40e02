/*
 * Settles the problem constants once the input has been read. The dictionary of the problem's
 * kind, chosen by KPROB, becomes the active one, and the marks left by the namelist reader show
 * which slots were filled under a name of the other kind. A few ranges are then corrected, by
 * kind, and the result is packed last.
 */
#include "mesh/generator/variable_kind_check.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/run/errors.h"
#include "common/problem/problem_constants.h"
#include "common/text/text.h"
#include "mesh/input/namelist_reader.h"

namespace qz {

void CheckProblemVariables() {
  ProblemVariablesData& p = ProblemVariables;
  ProblemConstantTableData& t = ProblemConstantTable;
  const FixedConstantDictionariesData& d = FixedConstantDictionaries;
  const bool isStatic = p.KPROB == 0;
  const SlotTexts& own = isStatic ? d.StaticConstantDictionary : d.RfConstantDictionary;
  const char otherMark = isStatic ? 'R' : 'E';

  for (int i = 1; i <= kConstantSlots; ++i) {
    t.ActiveConstantDictionary(i) = own(i);
    // Both kinds share slot numbers: FREQD and STACK both target real slot 7, so FREQD in a static
    // problem leaves mark 'R' on a slot that STACK uses. No warning is given when this kind has no
    // constant in the slot.
    if (ConstantMarks.Mark(i) != otherMark || IsBlank(Fixed(own(i), kConstantEntryWidth))) continue;
    const std::string rf = Trimmed(Fixed(d.RfConstantDictionary(i), 8));
    const std::string st = Trimmed(Fixed(d.StaticConstantDictionary(i), 8));
    if (isStatic) {
      RaiseWarning(143,
                   {rf + " is a Quazel variable, not a Torvel variable.  Its presence in the",
                    "input file may affect the value of Torvel variable " + st + "."},
                   rf + " is a Quazel variable, not a Torvel variable.  Its presence in the input file may" +
                       " affect the value of Torvel variable " + st + ".");
    } else {
      RaiseWarning(144,
                   {st + " is a Torvel variable, not a Quazel variable.  Its presence in the",
                    "input file may affect the value of Quazel variable " + rf + "."},
                   st + " is a Torvel variable, not a Quazel variable.  Its presence in the input file may" +
                       " affect the value of Quazel variable " + rf + ".");
    }
  }

  if (isStatic) {
    // 0, 42 and 1000 fail this test; 5 and 121 pass.
    if (p.KTYPE < 1 || p.KTYPE > 999 || (p.KTYPE >= 10 && p.KTYPE <= 99)) {
      RaiseWarning(108,
                   {"The value of KTYPE is invalid.  Use KTYPE of 1 to 9 for one of the internal",
                    "symmetry options, or use a 3-digit number where the hundreds digit is first",
                    "Cn coefficient, the tens digit is the interval between coefficients, and the",
                    "units digit is the median-plane symmetry type.  The default value 2 will be used."},
                   "The value of KTYPE is invalid.  The default value 2 will be used.  File OUTTRE.TXT has more "
                   "details.");
      p.KTYPE = 2;
    }
    // std::clamp needs a lower bound not above the upper one, so an ITOT of 0 gives the range 1 to
    // 1.
    const int top = std::max(p.ITOT, 1);
    p.KBZERO = std::clamp(p.KBZERO, 1, top);
    p.LBZERO = std::clamp(p.LBZERO, 1, top);
    if (p.KTOP == -1) p.KTOP = p.KMAX;
  } else {
    if (p.NSTEP > 0) {
      if (!IsUnset(p.FREQ) && p.DELFR <= 0.0) p.DELFR = 0.01 * p.FREQ;
      // Still not positive when FREQ is unset, zero or negative; a FREQ of 400 has already given
      // 4.
      if (p.DELFR <= 0.0) p.DELFR = 1.0;
    }
    if (p.ISLOT != 0 || p.IOBSEG != -1 || std::fabs(p.SLOSS - 0.03) > 1e-13) p.ISLOT = 1;
    if (std::fabs(p.DSTOLER - 0.02) > 1e-13) p.DSTOLER = std::clamp(p.DSTOLER, 0.002, 0.5);
  }
  // Packing comes last so that the corrected values are the ones packed.
  PackProblemConstants();
}

}  // namespace qz
