/*
 * Completes the line-region lists that divide the mesh in X and Y, and works out the columns, rows
 * and spacings between them. SetLineRegions fills defaults, scales lengths to centimetres in the
 * shared globals, turns increments into absolute columns and checks the lists. WriteMeshLineTable,
 * which needs all that done, derives what is still missing and lists it. Both directions run
 * through the same helpers by way of Direction, a set of references into the global data, so a
 * helper's write changes shared state at once. Helpers raise an error and return false, and the
 * public functions then stop early.
 */
#include "mesh/generator/line_regions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/problem/constant_listing.h"
#include "common/run/errors.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"

namespace qz {

int SaturatingInt(double value) {
  if (std::isnan(value) || value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= -static_cast<double>(INT_MAX)) return -INT_MAX;
  return static_cast<int>(value);
}

// The sum is formed in 64 bits, where two ints cannot overflow, and only then clamped.
int SaturatingAdd(int a, int b) {
  const std::int64_t s = static_cast<std::int64_t>(a) + b;
  return static_cast<int>(std::clamp<std::int64_t>(s, -INT_MAX, INT_MAX));
}

namespace {

std::string Int(int n) { return IntegerTextTrimmed(n); }

// A length in cm as the user gave it: (b) with one leading blank, (7) with 7
// significant digits.
std::string UserB(double cm) { return FormatReal(cm / ProblemVariables.CONV, 1); }
std::string User7(double cm) { return FormatReal(cm / ProblemVariables.CONV, 0, 7); }

// One direction of the line regions, so that X and Y run through the same code.
struct Direction {
  char L1;  // 'X' or 'Y'
  char L2;  // 'K' or 'L'
  // Positions in cm: entry 0 is the lower end, entry n + 1 the upper end, and 1..count the line
  // regions between them.
  IndexedVector<double, 0>& reg;
  // Column or row at the same index as reg; 0 means not given. Entry 0 equal to -1 marks the whole
  // list as increments.
  IndexedVector<int, 0>& lreg;
  // dt(i) is the spacing of the interval that ends at position i, so the interval after the last
  // line region is kept at n + 1.
  IndexedVector<double, 0>& dt;
  IndexedVector<int>& line;
  int n;  // capacity
  int& count;
  double& lo;
  double& hi;
  // 0 while the size is still to be derived.
  int& max;     // KMAX or LMAX
  double& d;    // DX or DY (cm)
  double ratio;  // RX or RY
  // Running minimum of the spacings in this direction; helpers only lower it.
  double& w;    // W19 or W20
  int errorOffset;  // 0 for X, 1 for Y in the numbered pairs
  int warningBase;  // 127 (X) or 132 (Y)
  int mixedWarning;  // 130 or 131
};

// The reference members let helpers change the globals even through a const Direction. The
// capacity and the ratio are copied, so a view made earlier does not follow a later change of RX.
Direction X() {
  LogicalMeshWorkData& w = LogicalMeshWork;
  MeshGeneratorStateData& s = MeshGeneratorState;
  return {'X', 'K', w.xreg, w.kreg, w.dxt, w.linex, MeshGeneratorSizes.XLineCapacity, w.XLineCount,
          s.XMIN, s.XMAX, ProblemVariables.KMAX, NamelistValues.DX, NamelistValues.RX, WorkingValues.W(19), 0,
          127, 130};
}

Direction Y() {
  LogicalMeshWorkData& w = LogicalMeshWork;
  MeshGeneratorStateData& s = MeshGeneratorState;
  return {'Y', 'L', w.yreg, w.lreg, w.dyt, w.liney, MeshGeneratorSizes.YLineCapacity, w.YLineCount,
          s.YMIN, s.YMAX, ProblemVariables.LMAX, NamelistValues.DY, NamelistValues.RY, WorkingValues.W(20), 1,
          132, 131};
}

std::string L1(const Direction& v) { return std::string(1, v.L1); }
std::string L2(const Direction& v) { return std::string(1, v.L2); }

// Name of a line-region position in messages: the ends are Xmin and Xmax.
std::string PositionName(const Direction& v, int i) {
  // Index n + 1 is tested against the capacity, not the count, so callers must pass the slot of
  // the upper end and not the entry after the last line region.
  if (i == 0) return L1(v) + "min";
  if (i == v.n + 1) return L1(v) + "max";
  return L1(v) + "REG(" + Int(i) + ")";
}

const std::vector<std::string> kIncrementAdvice = {
    "When specifying increments, there must be a KREG for every XREG and",
    "an LREG for every YREG.  Also, KMAX and LMAX are entered as increments."};
constexpr std::string_view kIncrementAdviceBox =
    "When specifying increments, there must be a KREG for every XREG and an LREG for every YREG."
    "  Also, KMAX and LMAX are entered as increments.";

// The offset picks the number of the pair: 372 for X and 373 for Y. The text exists twice, split
// into lines for the listing and as one string for the message box.
void MissingIncrement(const Direction& v, int i) {
  const std::string value = L1(v) + "REG(" + Int(i) + ") =" + UserB(v.reg(i)) + ".";
  std::vector<std::string> lines = {"Missing logical coordinate increment for " + value};
  lines.insert(lines.end(), kIncrementAdvice.begin(), kIncrementAdvice.end());
  RaiseError(372 + v.errorOffset, lines,
             "There is a missing logical coordinate increment for physical coordinate " + value + " " +
                 std::string(kIncrementAdviceBox));
}

void MissingMaxIncrement(const Direction& v) {
  const std::string first = "The logical " + L2(v) + "MAX increment that corresponds to the physical location ";
  std::vector<std::string> lines = {first, L1(v) + "MAX is missing."};
  lines.insert(lines.end(), kIncrementAdvice.begin(), kIncrementAdvice.end());
  RaiseError(374 + v.errorOffset, lines, first + L1(v) + "MAX is missing. " + std::string(kIncrementAdviceBox));
}

// At i = 1 the predecessor is entry 0, the lower end, which the user never typed as a REG element
// and so is shown under its own name.
void NotIncreasing(const Direction& v, int i) {
  const std::string before = i == 1 ? L1(v) + "min =" + User7(v.reg(0)) + "."
                                    : L1(v) + "REG(" + Int(i - 1) + ") =" + User7(v.reg(i - 1)) + ".";
  RaiseError(v.L1 == 'X' ? 378 : 380,
             {"Line region physical coordinates (" + L1(v) + "REGs) do not increase monotonically.",
              "If you used this input file with a previous version of Torvel Quazel, you",
              "probably need to remove the entry for " + L1(v) + "REG(0).", before,
              L1(v) + "REG(" + Int(i) + ") =" + User7(v.reg(i)) + "."},
             "Line region physical coordinates (" + L1(v) + "REGs) do not increase monotonically.  If you used "
             "this input file with a previous version of Torvel Quazel, you probably need to remove the entry "
             "for " + L1(v) + "REG(0).  File OUTTRE.TXT has more details.");
}

void LogicalNotIncreasing(const Direction& v, int i) {
  RaiseError(v.L1 == 'X' ? 379 : 381,
             {"Line region logical coordinates (" + L2(v) + "REGs) do not increase monotonically.",
              L2(v) + "REG(" + Int(i - 1) + ") = " + Int(v.lreg(i - 1)) + ".",
              L2(v) + "REG(" + Int(i) + ") = " + Int(v.lreg(i)) + "."},
             "Line region logical coordinates (" + L2(v) + "REGs) do not increase" +
                 "monotonically.  File OUTTRE.TXT has more details.");
}

// Error 386 (X) or 387 (Y): no column between positions a and b.
void NoDivisions(const Direction& v, int a, int b) {
  RaiseError(386 + v.errorOffset,
             {"No mesh divisions between two " + L1(v) + " line regions.",
              PositionName(v, a) + " =" + User7(v.reg(a)) + ".", PositionName(v, b) + " =" + User7(v.reg(b)) + ".",
              "Use a larger value for " + L2(v) + "MAX (now set to" + Int(v.max) + ") or enter",
              "a " + L2(v) + "REG for each " + L1(v) + "REG to avoid this problem."},
             "There are no mesh divisions between two " + L1(v) + " line regions.  File OUTTRE.TXT has more details.");
}

void Misplaced(int number, const std::string& text) { RaiseWarning(number, {text}, text); }

// Steps 4 and 5: increments into columns. False after an error.
bool IncrementsToColumns(const Direction& v) {
  // Without the -1 mark the list already holds absolute columns and must stay as it is; summing it
  // would corrupt it.
  if (v.lreg(0) != -1) return true;
  for (int i = 1; i <= v.n && !IsUnset(v.reg(i)); ++i) {
    if (v.lreg(i) < 1) {
      MissingIncrement(v, i);
      return false;
    }
  }
  // The upper end has its own increment, stored after the last possible line region, so it is
  // checked apart from the loop above.
  if (v.lreg(v.n + 1) < 1) {
    MissingMaxIncrement(v);
    return false;
  }
  // Running sum of the increments. Columns count from 1, so the first one gets an extra 1:
  // increments 10 and 20 with 30 for the end become 11, 31 and 61.
  int s = 0;
  if (v.lreg(1) > 0) {
    v.lreg(1) = SaturatingAdd(v.lreg(1), 1);
    s = v.lreg(1);
    for (int j = 2; j <= v.n && v.lreg(j) > 0; ++j) {
      s = SaturatingAdd(s, v.lreg(j));
      v.lreg(j) = s;
    }
  }
  // The end entry comes last because it needs the finished sum of the line regions before it.
  v.lreg(v.n + 1) = SaturatingAdd(v.lreg(v.n + 1), s);
  return true;
}

// Steps 11 and 12 for one direction. False after an error.
bool ScanLineRegions(const Direction& v) {
  // Needs reg(0) and the maximum already set by the earlier steps. Here g counts the columns given
  // and m holds the largest, for the tests after the loop.
  v.count = 0;
  int g = 0, m = 0;
  for (int i = 1; i <= v.n; ++i) {
    // The first unset position ends the list. What stands behind it is reported and cleared, so
    // later code may rely on 1..count being filled without gaps and on zero columns after it.
    if (IsUnset(v.reg(i))) {
      if (v.lreg(i) != 0) Misplaced(v.warningBase, "Ignoring misplaced " + L2(v) + "REG(" + Int(i) + ") = " + Int(v.lreg(i)) + ".");
      v.lreg(i) = 0;
      for (int j = i + 1; j <= v.n; ++j) {
        if (!IsUnset(v.reg(j)))
          Misplaced(v.warningBase + 1, "Ignoring misplaced " + L1(v) + "REG(" + Int(j) + ") = " + UserB(v.reg(j)) + ".");
        if (v.lreg(j) != 0)
          Misplaced(v.warningBase + 2, "Ignoring misplaced " + L2(v) + "REG(" + Int(j) + ") = " + Int(v.lreg(j)) + ".");
        v.reg(j) = kUnsetReal;
        v.lreg(j) = 0;
      }
      break;
    }
    // Since reg(0) is the lower end, this also requires the first line region to lie strictly
    // above it. Equal positions are refused too, as they would leave an interval of no width.
    if (v.reg(i) <= v.reg(i - 1)) {
      NotIncreasing(v, i);
      return false;
    }
    ++v.count;
    if (v.lreg(i) > 0) {
      ++g;
      // Only the direct predecessor is compared. A list such as 10, 0, 5 passes here because 5 is
      // above 0; it is a mixed list, which is zeroed further down.
      if (v.lreg(i) <= v.lreg(i - 1)) {
        LogicalNotIncreasing(v, i);
        return false;
      }
      m = std::max(m, v.lreg(i));
    }
  }

  // The positions are known to increase by now, so testing the last one covers them all.
  if (v.count >= 1 && v.reg(v.count) >= v.hi) {
    const int n = v.count;
    RaiseError(v.L1 == 'X' ? 382 : 384,
               {"Line region physical coordinates are not all less than " + L1(v) + "MAX.",
                L1(v) + "REG(" + Int(n) + ") =" + UserB(v.reg(n)) + ".", L1(v) + "MAX =" + UserB(v.hi) + ".",
                "Note: Trellan finds XMIN, XMAX, YMIN, and YMAX by analyzing the", "boundaries of the first region."},
               "Line region physical coordinates are not all less than " + L1(v) + "MAX. The value of " + L1(v) +
                   "REG(" + Int(n) + ") =" + UserB(v.reg(n)) + ", and " + L1(v) + "MAX =" + UserB(v.hi) + ".");
    return false;
  }
  // The maximum belongs to the upper end, so a line region may not even equal it. A maximum of 0
  // is not known yet and sets no limit.
  if (v.max >= 1 && m >= v.max) {
    RaiseError(v.L1 == 'X' ? 383 : 385,
               {"Line region logical coordinates exceed " + L2(v) + "MAX. Remove " + L2(v) + "MAX to",
                "let Trellan calculate its value or set " + L2(v) + "MAX larger than " + Int(m) + "."},
               "Line region logical coordinates exceed the specified value of " + L2(v) + "MAX.  Remove " + L2(v) +
                   "MAX from the first REG namelist to let Trellan calculate its value, or set " + L2(v) +
                   "MAX to a value larger than " + Int(m) + ".");
    return false;
  }

  if (g > 0 && g < v.count) {
    const std::string k = L2(v), x = L1(v);
    RaiseWarning(v.mixedWarning,
                 {"There are fewer nonzero " + k + "REG elements than " + x + "REG elements.",
                  "Trellan will ignore all the " + k + "REG values and increase the mesh",
                  "size by the factor R" + x + " at each " + x + " line region.  You can specify",
                  "either none or all of the " + k + "REG elements associated with the", "supplied " + x + "REG elements."},
                 "There are fewer nonzero " + k + "REG elements than " + x + "REG elements." +
                     "  Trellan will ignore all the " + k + "REG values and increase the mesh size" +
                     " by the factor R" + x + " at each " + x + " line region.  File OUTTRE.TXT has" +
                     " more details.");
    // All columns go back to 0, and g with them, so that the next step can treat the list as one
    // without columns.
    for (int i = 1; i <= v.n; ++i) v.lreg(i) = 0;
    g = 0;
  }

  // With a maximum of 0 nothing is derived here, and TableDirection later builds the columns from
  // DX or DY instead.
  if (g == 0 && v.max > 0) {
    // Columns derived from KMAX: the spacing grows by the ratio at each line region.
    const int n = v.count;
    // Each width is divided by the growth its spacing will have, which expresses the whole length
    // in first-interval spacings. With ratio 2, positions 0, 10 and 30 and a maximum of 20, the
    // sum is 10 + 20 / 2 = 20, the first spacing is 1, and each interval gets 10 columns.
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += (v.reg(i) - v.reg(i - 1)) / std::pow(v.ratio, i - 1);
    sum += (v.hi - v.reg(n)) / std::pow(v.ratio, n);
    // Replaces any DX or DY the user gave: the maximum takes precedence over the spacing.
    v.d = sum / v.max;
    v.w = std::min(v.w, v.d);
    // The upper end is put right after the last line region for a moment, so that the loop can
    // treat the final interval like the others.
    v.reg(n + 1) = v.hi;
    for (int i = 1; i <= n + 1; ++i) {
      const int c = SaturatingInt((v.reg(i) - v.reg(i - 1)) / (std::pow(v.ratio, i - 1) * v.d) + 0.5);
      v.lreg(i) = SaturatingAdd(v.lreg(i - 1), c);
      if (c < 1) {
        // The borrowed slot n + 1 is translated to the real slot of the upper end, so the message
        // names it correctly.
        NoDivisions(v, i - 1, i == n + 1 ? v.n + 1 : i);
        return false;
      }
    }
    // Gives the borrowed slot back. With a full list that slot is the upper end itself and has to
    // keep its values.
    if (n < v.n) {
      v.reg(n + 1) = kUnsetReal;
      v.lreg(n + 1) = 0;
    }
  }
  return true;
}

// A label of more than ten characters is written whole instead of being fitted to the column.
void TableLine(const std::string& label, const std::string& value) {
  const std::string head = label.size() > 10 ? label : Fixed(label, 10);
  WriteUnitLine(kListingUnit, head + "=  " + value);
}

// One direction of the mesh-line table. False after an error.
bool TableDirection(const Direction& v, bool x) {
  // First finds how many spacings lie between the lower end and the next known position: the first
  // line region with its column given, the first line region without one, or the upper end when
  // there are no line regions.
  double divisor = 0.0;
  int endIndex = 0;
  if (v.lreg(1) != 0) {
    // The lower end is column 1, so column 11 lies 10 spacings away.
    divisor = v.lreg(1) - 1.0;
    endIndex = 1;
  } else if (!IsUnset(v.reg(1))) {
    // Rounds to the nearest whole number of spacings; the column is one more than that count.
    const int c = SaturatingInt((v.reg(1) - v.lo) / v.d + 0.5);
    v.lreg(1) = SaturatingAdd(c, 1);
    divisor = c;
    endIndex = 1;
  } else {
    if (v.max == 0) {
      v.max = SaturatingAdd(SaturatingInt((v.hi - v.lo) / v.d + 0.5), 1);
      // Stored in the end slot as well, because the maximum is read back from there at the end.
      v.lreg(v.n + 1) = v.max;
    }
    divisor = v.max - 1.0;
    endIndex = v.n + 1;
  }
  // Written as a negation so that a NaN is refused along with zero and negative counts.
  if (!(divisor > 0.0)) {
    NoDivisions(v, 0, endIndex);
    return false;
  }
  // The spacing is recomputed from the whole count so that the mesh lines meet the ends exactly: a
  // width of 10 with a wished spacing of 3 gives 3 divisions of 3.333.
  v.dt(1) = ((endIndex == 1 ? v.reg(1) : v.hi) - v.lo) / divisor;
  if (x) {
    WorkingValues.W(18) = v.dt(1);
    ProblemVariables.DX1 = v.dt(1) / ProblemVariables.CONV;
  }
  v.w = std::min(v.w, v.dt(1));
  const std::string l1(1, v.L1), l2(1, v.L2);
  TableLine("D" + l1 + "1", User7(v.dt(1)));

  // Each interval after a line region: its column when missing, its spacing.
  for (int i = 1; i <= v.count; ++i) {
    // The interval after the last line region ends at the upper end, which is kept beyond the
    // capacity and not at count + 1.
    const int j = i == v.count ? v.n + 1 : i + 1;
    if (v.lreg(j) == 0)
      v.lreg(j) = SaturatingAdd(v.lreg(i), SaturatingInt((v.reg(j) - v.reg(i)) / (v.ratio * v.dt(i)) + 0.5));
    // Taken in 64 bits, as the difference of two columns held at opposite limits does not fit an
    // int.
    const int d = static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(v.lreg(j)) - v.lreg(i),
                                                            -INT_MAX, INT_MAX));
    if (d <= 0) {
      NoDivisions(v, i, j);
      return false;
    }
    // The next pass multiplies this spacing by the ratio to place a missing column, so the
    // intervals must be worked through in ascending order.
    v.dt(j) = (v.reg(j) - v.reg(i)) / d;
    v.w = std::min(v.w, v.dt(j));
    TableLine(l2 + "REG(" + Int(i) + ")", Int(v.lreg(i)));
    TableLine("D" + l1 + "T(" + Int(i + 1) + ")", User7(v.dt(j)));
  }
  v.max = v.lreg(v.n + 1);
  TableLine(l2 + "MAX", Int(v.max));
  return true;
}

}  // namespace

// Call it once for each set of input: DX, DY and the line-region positions are converted in place,
// and a second call would scale them again. Each early return follows an error and leaves the
// remaining steps undone.
void SetLineRegions() {
  ProblemVariablesData& p = ProblemVariables;
  NamelistValuesData& nv = NamelistValues;
  MeshGeneratorStateData& s = MeshGeneratorState;
  WorkingValuesData& wv = WorkingValues;
  LogicalMeshWorkData& w = LogicalMeshWork;
  const int nx = MeshGeneratorSizes.XLineCapacity;
  const int ny = MeshGeneratorSizes.YLineCapacity;

  // 1. Defaults of the problem kind.
  const bool rf = p.KPROB == 1;
  if (nv.IBOUND < -1 || nv.IBOUND > 1) nv.IBOUND = rf ? 1 : 0;
  // The row is chosen by the problem kind and the columns follow the order of the pointers below.
  // For KPROB = 1 an ICYLIN of -1 becomes 1; a switch already set to something else is kept.
  const int defaults[2][5] = {{0, 0, 1, 0, 0}, {1, 1, 0, 1, 1}};
  int* switches[] = {&p.ICYLIN, &p.NBSUP, &p.NBSLO, &p.NBSRT, &p.NBSLF};
  for (int k = 0; k < 5; ++k)
    if (*switches[k] == -1) *switches[k] = defaults[rf ? 1 : 0][k];

  // 2. A radius a rounding error below the axis lies on it.
  GeometryExtentsData& g = GeometryExtents;
  // The radius is X for KPROB = 0 and Y otherwise. A negative radius makes the scale positive, so
  // the division is defined. With extents 0 to 10 in X and -1e-9 to 10 in Y, the scale is 5 and
  // the ratio 2e-10, so Ymin becomes 0 and passes the sign test of step 15.
  if (p.ICYLIN == 1) {
    const double scale = 0.25 * (std::fabs(g.Xmin) + std::fabs(g.Xmax) + std::fabs(g.Ymin) + std::fabs(g.Ymax));
    double& radius = p.KPROB == 0 ? g.Xmin : g.Ymin;
    if (radius < 0.0 && std::fabs(radius / scale) < 1e-8) radius = 0.0;
  }

  // 3. Lengths into centimetres.
  const double conv = p.CONV;
  s.XMIN = g.Xmin * conv;
  s.XMAX = g.Xmax * conv;
  s.YMIN = g.Ymin * conv;
  s.YMAX = g.Ymax * conv;
  nv.DX *= conv;
  nv.DY *= conv;
  wv.W(24) = p.XMINF * conv;
  wv.W(25) = p.XMAXF * conv;
  wv.W(26) = p.YMINF * conv;
  wv.W(27) = p.YMAXF * conv;
  const std::pair<int, double> given[] = {{1, p.XDRI},    {2, p.YDRI},    {44, p.XAZERO}, {45, p.YAZERO},
                                          {30, p.XBZERO}, {31, p.YBZERO}, {42, p.XORG},   {43, p.YORG}};
  // The unset marker must be tested before scaling; multiplied by the conversion factor it would
  // no longer be recognised.
  for (const auto& [k, value] : given)
    if (!IsUnset(value)) wv.W(k) = value * conv;
  for (int i = 1; i <= nx; ++i)
    if (!IsUnset(w.xreg(i))) w.xreg(i) *= conv;
  for (int i = 1; i <= ny; ++i)
    if (!IsUnset(w.yreg(i))) w.yreg(i) *= conv;
  // With the ends as neighbours of the list, comparisons and widths at its first and last entries
  // need no special case.
  w.xreg(0) = s.XMIN;
  w.xreg(nx + 1) = s.XMAX;
  w.yreg(0) = s.YMIN;
  w.yreg(ny + 1) = s.YMAX;

  // 4, 5. Increments.
  const Direction vx = X(), vy = Y();
  // Has to come before the maxima are read below, since it turns the end entries from increments
  // into totals.
  if (!IncrementsToColumns(vx) || !IncrementsToColumns(vy)) return;

  // 6, 7, 8.
  p.KMAX = w.kreg(nx + 1) >= 1 ? w.kreg(nx + 1) : 0;
  p.LMAX = w.lreg(ny + 1) >= 1 ? w.lreg(ny + 1) : 0;
  if (s.XMAX - s.XMIN <= 0.0) {
    RaiseError(376, {"XMAX does not exceed XMIN."}, "XMAX does not exceed XMIN.");
    return;
  }
  if (s.YMAX - s.YMIN <= 0.0) {
    RaiseError(377, {"YMAX does not exceed YMIN."}, "YMAX does not exceed YMIN.");
    return;
  }
  // Fifty spacings across the width. It follows the extent tests, which guarantee a positive
  // result. DY gets no default here, so step 14 uses it only when positive.
  if (nv.DX <= 0.0) nv.DX = 0.02 * (s.XMAX - s.XMIN);

  // 9. Line switches: -1 takes the default, anything but 0 means on.
  if (nv.LINES == -1) nv.LINES = 1;
  if (nv.LINESX == -1) nv.LINESX = nv.LINES;
  if (nv.LINESY == -1) nv.LINESY = nv.LINES;
  for (int i = 1; i <= nx; ++i) {
    if (w.linex(i) == -1) w.linex(i) = nv.LINESX;
    if (w.linex(i) != 0) w.linex(i) = 1;
  }
  for (int i = 1; i <= ny; ++i) {
    if (w.liney(i) == -1) w.liney(i) = nv.LINESY;
    if (w.liney(i) != 0) w.liney(i) = 1;
  }

  // 10. Length unit.
  LengthUnitName();
  const std::string_view unit = LengthUnit.LengthUnitText;
  // The first two characters hold the unit's short code; blanks there mean that the unit has no
  // name, so the factor is printed instead.
  const bool unknown = IsBlank(unit.substr(0, 2));
  WriteUnitLine(kListingUnit, "");
  if (unknown) {
    WriteUnitLine(kListingUnit, "This problem uses a nonstandard length unit:");
    WriteUnitLine(kListingUnit, "CONV =" + FormatReal(conv, 1) + " cm.");
  } else {
    WriteUnitLine(kListingUnit, "Coordinates and lengths have dimensions of " + Trimmed(unit.substr(6)) + ".");
  }
  if (unknown || unit.substr(0, 2) != "cm") {
    for (const char* line : {"All subsequent programs require these units for",
                             "entry of CON elements with linear dimensions.",
                             "Note: Temporary file TAPE36 and the binary solution",
                             "      file always use dimensions of centimeters for", "      the coordinate arrays."})
      WriteUnitLine(kListingUnit, line);
  }

  // 11-13. The lists of line regions.
  if (!ScanLineRegions(vx) || !ScanLineRegions(vy)) return;

  // 14.
  wv.W(19) = std::min(wv.W(19), nv.DX);
  if (nv.DY > 0.0) wv.W(20) = std::min(wv.W(20), nv.DY);
  p.DXMIN = wv.W(19) / conv;
  p.DYMIN = wv.W(20) / conv;
  w.xreg(nx + 1) = s.XMAX;
  w.yreg(ny + 1) = s.YMAX;

  // 15. Radii are not negative in cylindrical problems.
  if (p.ICYLIN == 1 && (p.KPROB == 1 ? s.YMIN < 0.0 : p.KPROB == 0 && s.XMIN < 0.0)) {
    const bool yRadius = p.KPROB == 1;
    const std::string kind = yRadius ? "(Y in Quazel)" : "(X in Torvel)";
    const std::string l = yRadius ? "Y" : "X";
    const std::string lo = UserB(yRadius ? s.YMIN : s.XMIN), hi = UserB(yRadius ? s.YMAX : s.XMAX);
    RaiseError(yRadius ? 388 : 389,
               {"No radial coordinates " + kind + " can be negative for problems with cylindrical",
                "symmetry.  This problem has: " + l + "MIN =" + lo + ", " + l + "MAX =" + hi},
               "No radial coordinates " + kind + " can be negative for problems with cylindrical symmetry. This "
               "problem has " + l + "MIN =" + lo + " and " + l + "MAX =" + hi + ".");
  }
}

// Builds fresh views of the shared data and does X before Y. If either direction fails, DXMIN and
// DYMIN keep the values they had.
void WriteMeshLineTable() {
  ProblemVariablesData& p = ProblemVariables;
  WorkingValuesData& wv = WorkingValues;
  for (const Direction& v : {X(), Y()}) {
    const bool x = v.L1 == 'X';
    if (!TableDirection(v, x)) return;
  }
  // Repeated from SetLineRegions because TableDirection may have found smaller spacings in the
  // meantime.
  p.DXMIN = wv.W(19) / p.CONV;
  p.DYMIN = wv.W(20) / p.CONV;
}

}  // namespace qz
