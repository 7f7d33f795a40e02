/*
 * Chooses, one trial at a time, the next k^2 in the search for a zero of the drive-point function
 * D(k^2), preferring zeros where D falls with a slope near -1. Each call of NextTrialK2 evaluates
 * D for the k^2 just solved, appends the pair to the history, sorts a copy, narrows a bracket,
 * picks up to three best points and tries the interpolation rules in order of preference. The
 * chosen value is written back to the shared problem variables and the coefficients are updated
 * for it, so the caller must solve the field between calls. History and state are globals that
 * live across calls; a trial count of 0 starts a fresh search.
 */
#include "solver/root_finder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "solver/point_coefficients.h"
#include "solver/scan_table.h"
#include "solver/solver_data.h"
#include "solver/trial_solve.h"

namespace qz {

// The arrays xk and d1 stay in trial order; xks, d1s, pd1s and pd2s describe the same points
// sorted by k^2. An index into one set means nothing in the other.
RootFinderHistoryData RootFinderHistory;
RootFinderStateData RootFinderState;

namespace {

void EvaluateDriveOnMesh(double& d) {
  FormDriveNeighbourSums();
  DrivePointFunction(d);
}

}  // namespace

// The braces fill the fields by position, so this order must follow the order of the fields in the
// struct.
ResonanceHooksData DefaultResonanceHooks() { return {SolveTrialK2, EvaluateDriveOnMesh, PointCoefficients}; }
// The search reaches the drive evaluation and the coefficient update through this table, so
// replacing an entry changes what NextTrialK2 calls.
ResonanceHooksData ResonanceHooks = DefaultResonanceHooks();

// The arrays only grow, and each call clears them. NextTrialK2 calls this just when they are too
// small, so a later search that fits starts on old contents and relies on entries being written
// before they are read.
bool AllocateRootFinderHistory(int size) {
  RootFinderHistoryData& h = RootFinderHistory;
  size = std::max(size, 1);
  if (size > h.Size) {
    const bool allocated = TryAllocate(504, [&] {
      for (auto* v : {&h.xk, &h.d1, &h.xks, &h.d1s, &h.pd1s, &h.pd2s, &h.cdel, &h.cerg}) v->Allocate(size, 0.0);
    });
    if (!allocated) return false;
    // Recorded only after success; otherwise a later call would take the arrays for large enough
    // and skip the allocation.
    h.Size = size;
  }
  for (auto* v : {&h.xk, &h.d1, &h.xks, &h.d1s, &h.pd1s, &h.pd2s, &h.cdel, &h.cerg})
    std::fill(v->data.begin(), v->data.end(), 0.0);
  return true;
}

namespace {

// Constants the rules compare and step with in single precision.
constexpr double kOnePercentUp = static_cast<double>(1.01f);  // 1.0099999904632568
constexpr double kSmallD = static_cast<double>(0.0005f);     // 0.0005000000237487257

// The rule chosen for the next trial.
struct Choice {
  // 1 one-point line, 2 root of the three-point parabola, 3 two-point parabola, 4 two-point line,
  // 5 step down from a slope +1 root or as a fallback, 6 parabola minimum, 7 midpoint, 8
  // percentage step from a point, 9 root of an inverted parabola, 10 restart. Announcement and
  // HandBack depend on these numbers.
  int method = 0;
  // The k^2 to try next; it is 0 with rule 10, where HandBack fills it in.
  double next = 0.0;
  double slope = 0.0;  // rule 1's line slope
};

void Listing(std::string_view line) {
  if (UnitOpen(kListingUnit)) WriteUnitLine(kListingUnit, line);
}
void Status(std::string_view text) { PollUserEvents(text); }
void Both(std::string_view line) {
  Listing(line);
  Status(line);
}

// The text placed so that it ends in the column.
std::string EndingIn(std::string_view text, std::size_t column) {
  // A text that already reaches the column is returned whole, not cut, so long numbers stay
  // readable at the cost of alignment.
  if (text.size() >= column) return std::string(text);
  return std::string(column - text.size(), ' ') + std::string(text);
}

std::string Value(double v, int digits) { return FormatReal(v, 1, digits); }
std::string Sci(double v, int w) { return fortran::E(v, w, 4, 0, 1); }

double Frequency(double ksq) {
  const ProblemVariablesData& pv = ProblemVariables;
  // This is f = c k / (2 pi) in MHz: 5e-7 combines the 1/2 with the 1e-6 from Hz to MHz.
  return std::sqrt(ksq) * pv.CLIGHT * 5e-7 / pv.PI;
}

bool ScanAlways() { return SameText(RunSettings.OSCENSCAN, "ALWAYS"); }

// Both ends are excluded, so a bound that was already tried is not accepted again. Without bounds
// the limits are 0 and 1e30, and this only asks for a positive value of sensible size.
bool Inside(double x) { return x > RootFinderState.BracketLow && x < RootFinderState.BracketHigh; }

void Error514() {
  const std::string address(kSupportContact);
  SearchError(514,
              {"Too many frequency iterations.  Be sure the drive point is in a region with high",
               "magnetic field for the mode of interest.  If the code fails to converge in MAXCY = 30",
               "cycles or less, please report this problem and send the input file to " + address + "."},
              "This problem has used too many frequency iterations. Be sure the drive point is in a region with high "
              "magnetic field for the mode of interest. If the code still fails to converge in MAXCY = 30 cycles or "
              "less, please report this problem and send the input file to " +
                  address + ".",
              2 * RunSettings.MessageTime);
}

// One point of the listing: label, k^2, D, D' and D'' when it is not 0.
void ListPoint(std::string_view label, int i) {
  const RootFinderHistoryData& h = RootFinderHistory;
  std::string line = "      " + Fixed(label, 13) + fortran::F(h.xks(i), 11, 7) + Sci(h.d1s(i), 13) +
                     Sci(h.pd1s(i), 13);
  // SortedView sets D'' to 0 at both ends of the sorted history, so the column drops out for those
  // points.
  if (h.pd2s(i) != 0.0) line += Sci(h.pd2s(i), 13);
  Listing(line);
  std::string status = Fixed(label, 15) + "k^2 =" + fortran::F(h.xks(i), 11, 7) + "  D =" + Sci(h.d1s(i), 12) +
                       "  D' =" + Sci(h.pd1s(i), 12);
  if (h.pd2s(i) != 0.0) status += "  D'' =" + Sci(h.pd2s(i), 12);
  Status(status);
}

void ListBestPoints(int shownIndex) {
  const RootFinderStateData& st = RootFinderState;
  Listing("");
  Listing("      BEST=" + fortran::I(shownIndex, 1) + std::string(13, ' ') + "k^2" + std::string(8, ' ') + "D(k^2)" +
          std::string(6, ' ') + "D'(k^2)");
  Status("BEST=" + fortran::I(shownIndex, 1));
  for (int k = 1; k <= st.BestCount; ++k) {
    const BestPoint& b = st.BestPoints(k);
    // Trial j belongs to cycle j - 1, because the first trial is listed as cycle 0.
    Listing(fortran::I(k, 7) + " (cycle" + fortran::I(b.j - 1, 3) + ")" + fortran::F(b.x, 12, 7) + Sci(b.d, 13) +
            Sci(b.p, 13));
    Status(fortran::I(k, 4) + " (cycle" + fortran::I(b.j - 1, 3) + ")  k^2 =" + fortran::F(b.x, 12, 7) +
           "  D =" + Sci(b.d, 12) + "  D' =" + Sci(b.p, 12));
  }
}

// The step limit of the first trials: 10, 15 and 20 % of the current k^2
// for n = 2, 3 and 4.
double Restricted(double x, int n) {
  if (n > 4) return x;
  const double f = 0.05 * n;
  // The limit is taken around the newest trial, not the best point. For n = 3 and a current k^2 of
  // 0.01 the range is 0.0085 to 0.0115; a proposal of 0.013 becomes 0.0115 and RestrictPercent 15,
  // which HandBack announces.
  const double current = RootFinderHistory.xk(n);
  const double low = (1.0 - f) * current;
  const double high = (1.0 + f) * current;
  if (x < low) {
    RootFinderState.RestrictPercent = -static_cast<int>(100.0 * f);
    return low;
  }
  if (x > high) {
    RootFinderState.RestrictPercent = static_cast<int>(100.0 * f);
    return high;
  }
  return x;
}

// Rules of the first point.
Choice FirstPoint() {
  const RootFinderHistoryData& h = RootFinderHistory;
  RootFinderStateData& st = RootFinderState;
  const double d = h.d1(1), x = h.xk(1);
  // With D practically 0 the line rule would propose the same k^2 again and give no slope. A step
  // of one part in a million yields a distinct second point instead.
  if (std::fabs(d) < 1e-11) {
    st.StepPercent = 0.0001;
    st.RulePointA = 1;
    return {8, 1.000001 * x};
  }
  // One point gives no slope, so the resonance value -1 is assumed; a D of 0.001 or more uses -2,
  // which halves the step. With k^2 = 0.01, D = -0.004 gives 0.006 and rule 1; D = 0.002 gives
  // 0.011, beyond the 1 % limit, so rule 8 takes about 0.0101; D = -0.0095 gives 0.0005, below a
  // tenth of k^2, and leads to a restart.
  const double s = d >= 0.001 ? -2.0 : -1.0;
  const double line = x - d / s;
  if (line > kOnePercentUp * x) {
    st.StepPercent = 1.0;
    st.RulePointA = 1;
    return {8, kOnePercentUp * x};
  }
  if (line >= 0.1 * x) return {1, line, s};
  // The restart in HandBack reads the sorted arrays, which SortedView has not filled at the first
  // trial, so the single point is copied here.
  RootFinderHistory.xks(1) = x;
  RootFinderHistory.d1s(1) = d;
  st.RestartPending = 1;
  return {10, 0.0};
}

// The sorted history with its slope and curvature estimates.
void SortedView(int n) {
  RootFinderHistoryData& h = RootFinderHistory;
  RootFinderStateData& st = RootFinderState;
  // Sorting works on copies because the trial order is still needed: xk(n) must remain the newest
  // trial, and the cycle numbers come from the position in d1.
  for (int j = 1; j <= n; ++j) {
    h.xks(j) = h.xk(j);
    h.d1s(j) = h.d1(j);
  }
  SortThreeArrays(std::span<double>(h.xks.data), std::span<double>(h.d1s.data), std::span<double>(h.pd1s.data), n);
  st.CurrentIndex = 1;
  for (int i = 1; i <= n; ++i) {
    // Exact comparison is right here, since the sorted value is a copy of xk(n).
    if (h.xks(i) == h.xk(n)) {
      st.CurrentIndex = i;
      break;
    }
  }
  // The ends have a neighbour on one side only and get the chord slope. This needs n of at least 2
  // and distinct neighbouring k^2, or the divisions yield infinities or NaN; the shift in
  // SettleNext keeps a new value off an earlier trial.
  h.pd1s(1) = (h.d1s(2) - h.d1s(1)) / (h.xks(2) - h.xks(1));
  h.pd1s(n) = (h.d1s(n) - h.d1s(n - 1)) / (h.xks(n) - h.xks(n - 1));
  h.pd2s(1) = 0.0;
  h.pd2s(n) = 0.0;
  for (int i = 2; i <= n - 1; ++i) {
    const double h1 = h.xks(i) - h.xks(i - 1);
    const double h2 = h.xks(i + 1) - h.xks(i);
    const double s1 = (h.d1s(i) - h.d1s(i - 1)) / h1;
    const double s2 = (h.d1s(i + 1) - h.d1s(i)) / h2;
    // Each chord slope is weighted by the length of the opposite interval, which is exact for a
    // parabola even with uneven spacing. For D = 1, 4, 16 at 1, 2, 4 the chords are 3 and 6, and
    // (1*6 + 2*3) / 3 = 4, the true slope at 2.
    h.pd1s(i) = (h1 * s2 + h2 * s1) / (h1 + h2);
    h.pd2s(i) = 0.5 * (s2 - s1) / (h1 + h2);
  }
  ProblemVariablesData& pv = ProblemVariables;
  pv.DKSQ = h.xk(n) - h.xk(n - 1);
  // The slope at the newest trial, not at the best point; NextTrialK2 uses it for the restart test
  // and to notice a slope +1 root.
  pv.DSLOPE = h.pd1s(st.CurrentIndex);
  std::string& entry = ProblemConstantTable.ActiveConstantDictionary(27);
  SetListLevel(entry, '3');
  SetEntryMarker(entry, ' ');
}

void FindBracket(int n) {
  const RootFinderHistoryData& h = RootFinderHistory;
  RootFinderStateData& st = RootFinderState;
  // Index 0 and index n + 1 mean that a bound does not exist; later code tests the indices, while
  // the wide limits let Inside work unchanged.
  st.BracketLow = 0.0;
  st.BracketLowIndex = 0;
  st.BracketHigh = 1e30;
  st.BracketHighIndex = n + 1;
  // The first negative D in sorted order caps the search, as the wanted zero is crossed from
  // positive to negative. If the smallest k^2 is already negative, there is an upper bound and no
  // lower one.
  for (int i = 1; i <= n; ++i) {
    if (h.d1s(i) < 0.0) {
      st.BracketHigh = h.xks(i);
      st.BracketHighIndex = i;
      break;
    }
  }
  const int last = std::min(st.BracketHighIndex, n - 1);
  // The first pair that brackets a downward crossing, or a positive minimum, wins. With D = 0.004,
  // 0.001, -0.002 at 0.01, 0.02, 0.03 the second pair crosses and the bracket becomes 0.02 to
  // 0.03.
  for (int i = 1; i <= last; ++i) {
    const bool crossing = h.d1s(i) > 0.0 && h.d1s(i + 1) < 0.0;
    const bool minimum = h.d1s(i) > 0.0 && h.d1s(i + 1) > 0.0 && h.pd1s(i) < 0.0 && h.pd1s(i + 1) > 0.0;
    if (crossing || minimum) {
      st.BracketLow = h.xks(i);
      st.BracketHigh = std::min(st.BracketHigh, h.xks(i + 1));
      st.BracketLowIndex = i;
      st.BracketHighIndex = i + 1;
      break;
    }
  }
  const int from = std::max(st.BracketLowIndex, 1);
  const int to = std::min(st.BracketHighIndex, n - 1);
  // Where D is positive and falling at both points of a pair, the zero is still ahead, so the
  // lower bound moves up. There is no break: the highest such pair decides.
  for (int i = from; i <= to; ++i) {
    if (h.d1s(i) > 0.0 && h.d1s(i + 1) > 0.0 && h.pd1s(i) < 0.0 && h.pd1s(i + 1) < 0.0) {
      st.BracketLow = std::max(st.BracketLow, h.xks(i));
      st.BracketLowIndex = std::max(st.BracketLowIndex, i);
    }
  }
  // Where D is positive and rising at both points, going further leads away from the zero, so the
  // first such pair caps the bracket at its upper point.
  for (int i = from; i <= to; ++i) {
    if (h.d1s(i) > 0.0 && h.d1s(i + 1) > 0.0 && h.pd1s(i) > 0.0 && h.pd1s(i + 1) > 0.0) {
      st.BracketHigh = std::min(st.BracketHigh, h.xks(i + 1));
      st.BracketHighIndex = std::min(st.BracketHighIndex, i + 1);
      break;
    }
  }
}

void ListBracket(int n) {
  const RootFinderStateData& st = RootFinderState;
  Listing("");
  Listing(std::string(25, ' ') + "k^2" + std::string(8, ' ') + "D(k^2)" + std::string(6, ' ') + "D'(k^2)" +
          std::string(5, ' ') + "D\"(k^2)");
  ListPoint("Current point", st.CurrentIndex);
  if (st.BracketLowIndex > 0) ListPoint("Lower bound", st.BracketLowIndex);
  if (st.BracketHighIndex <= n) ListPoint("Upper bound", st.BracketHighIndex);
}

// The score of a point against the smallest D of its set; none (above
// 1e30) when that D is 0 or the score is not a number.
double Score(double d, double p, double dmin) {
  if (dmin == 0.0) return 1e31;
  // A small D and a slope near -1 both lower the score. Against a smallest D of 0.001, D = 0.002
  // with slope -0.8 scores 2.2 and beats D = 0.001 with slope +1, which scores 3.
  const double s = std::fabs(d / dmin) + std::fabs(p + 1.0);
  return std::isfinite(s) ? s : 1e31;
}

// Fills BestPoints with two or three points in ascending k^2 and sets BestIndex to the one with
// the best score. Up to three trials are all taken; after that the bounds and the current trial
// come first, then points near them fill the free places. It needs n of at least 2 and the bracket
// of FindBracket.
void ChooseBestPoints(int n) {
  const RootFinderHistoryData& h = RootFinderHistory;
  RootFinderStateData& st = RootFinderState;
  std::vector<int> chosen;
  const auto add = [&](int i) { chosen.push_back(i); };
  if (n < 4) {
    for (int i = 1; i <= n; ++i) add(i);
  } else {
    const bool lower = st.BracketLowIndex > 0;
    const bool upper = st.BracketHighIndex <= n;
    bool windowSet = false;
    const auto widen = [&](int i) {
      st.WindowLowIndex = windowSet ? std::min(st.WindowLowIndex, i) : i;
      st.WindowHighIndex = windowSet ? std::max(st.WindowHighIndex, i) : i;
      windowSet = true;
    };
    if (lower) {
      add(st.BracketLowIndex);
      widen(st.BracketLowIndex);
    }
    if (upper) {
      add(st.BracketHighIndex);
      widen(st.BracketHighIndex);
    }
    if (st.CurrentIndex != st.BracketLowIndex && st.CurrentIndex != st.BracketHighIndex) {
      add(st.CurrentIndex);
      widen(st.CurrentIndex);
    }
    const int gap = st.BracketHighIndex - st.BracketLowIndex;
    // With both bounds present, a free place means that the current trial is itself a bound, so a
    // point inside the bracket cannot be in the list yet.
    if (chosen.size() < 3 && lower && upper && gap > 1) {
      add(st.BracketLowIndex + 1);
      if (chosen.size() < 3 && gap > 2) add(st.BracketLowIndex + 2);
    }
    const auto taken = [&](int i) { return std::find(chosen.begin(), chosen.end(), i) != chosen.end(); };
    if (chosen.size() < 3) {
      const int from = std::max(st.WindowLowIndex - 1, 1);
      const int to = std::min(st.WindowHighIndex + 1, n);
      double dmin = h.d1s(from);
      // This is the signed minimum: with negative values it is the most negative D, and points
      // nearer to 0 then get a ratio below 1.
      for (int i = from; i <= to; ++i) dmin = std::min(dmin, h.d1s(i));
      double bestScore = 1e30;
      int pick = 0;
      for (int i = from; i <= to; ++i) {
        if (i == st.BracketLowIndex || i == st.BracketHighIndex || i == st.CurrentIndex || taken(i)) continue;
        const double s = Score(h.d1s(i), h.pd1s(i), dmin);
        if (s < bestScore) {
          bestScore = s;
          pick = i;
        }
      }
      if (pick > 0) {
        st.PickIndex = pick;
        add(pick);
      }
    }
    // A degenerate window: the current point's nearest neighbour makes the pair.
    if (chosen.size() < 2) add(st.CurrentIndex > 1 ? st.CurrentIndex - 1 : st.CurrentIndex + 1);
  }
  // The rules take point 1 as the leftmost and point 3 as the rightmost, whatever order the points
  // were picked in.
  std::sort(chosen.begin(), chosen.end());
  st.BestCount = static_cast<int>(chosen.size());
  for (int k = 1; k <= st.BestCount; ++k) {
    const int i = chosen[static_cast<std::size_t>(k - 1)];
    BestPoint& b = st.BestPoints(k);
    b = {h.xks(i), h.d1s(i), h.pd1s(i), 1};
    // The trial number is found through its D, so of two trials with equal D the earlier one is
    // named.
    for (int j = 1; j <= n; ++j) {
      if (h.d1(j) == b.d) {
        b.j = j;
        break;
      }
    }
  }
  double dbest = st.BestPoints(1).d;
  for (int k = 2; k <= st.BestCount; ++k) dbest = std::min(dbest, st.BestPoints(k).d);
  double bestScore = 1e30;
  st.BestIndex = 0;
  for (int k = 1; k <= st.BestCount; ++k) {
    const double s = Score(st.BestPoints(k).d, st.BestPoints(k).p, dbest);
    if (s < bestScore) {
      bestScore = s;
      st.BestIndex = k;
    }
  }
  // All scores are unusable, for instance when the smallest D is exactly 0; the point with the
  // smallest magnitude of D is then the best.
  if (st.BestIndex == 0) {
    st.BestIndex = 1;
    for (int k = 2; k <= st.BestCount; ++k)
      if (std::fabs(st.BestPoints(k).d) < std::fabs(st.BestPoints(st.BestIndex).d)) st.BestIndex = k;
  }
}

// The roots of a q^2 + b q + c = 0 without cancellation; false when a
// divisor is 0.
bool Roots(double a, double b, double c, double disc, double& r1, double& r2) {
  // In both branches r1 belongs to the minus sign and r2 to the plus sign of the usual formula;
  // the caller must ensure disc is not negative. For a = 1, b = -5, c = 6 the second root is (1 +
  // 5) / 2 = 3, and the first follows from the product of the roots as 6 / 3 = 2.
  if (a == 0.0) return false;
  if (b < 0.0) {
    r2 = (std::sqrt(disc) - b) / (2.0 * a);
    if (r2 == 0.0) return false;
    r1 = c / (a * r2);
  } else {
    r1 = (-b - std::sqrt(disc)) / (2.0 * a);
    if (r1 == 0.0) return false;
    r2 = c / (a * r1);
  }
  return true;
}

// The rules of three best points; true when one fired.
bool ThreePointRules(int n, Choice& choice) {
  const RootFinderHistoryData& h = RootFinderHistory;
  RootFinderStateData& st = RootFinderState;
  IndexedArray<BestPoint, 1, 3>& bp = st.BestPoints;
  const double x1 = bp(1).x, x2 = bp(2).x, x3 = bp(3).x;
  const double d1 = bp(1).d, d2 = bp(2).d, d3 = bp(3).d;
  const double p1 = bp(1).p, p2 = bp(2).p, p3 = bp(3).p;
  // A parabola changes the sign of its slope at most once, so a middle slope opposed to both ends
  // rules the fit out. That case, and a product of 0, goes on to the code further down that
  // prepares two points.
  if ((p1 * p3 > 0.0 && p1 * p2 > 0.0) || p1 * p3 < 0.0) {
    const double s23 = (d3 - d2) / (x3 - x2);
    const double s12 = (d2 - d1) / (x2 - x1);
    // Divided differences give the parabola a x^2 + b x + c through the points. For D = 3, -1, 3
    // at 1, 3, 5 the chords are -2 and 2, hence a = 1, b = -6, c = 8 and the minimum at 3.
    const double a = (s23 - s12) / (x3 - x1);
    if (a == 0.0) return false;
    const double b = s23 - (x2 + x3) * a;
    const double c = d1 - (a * x1 + b) * x1;
    const double xmin = -0.5 * b / a;
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) {
      // An upward parabola without a zero still shows where D is smallest, and a trial there may
      // reveal the crossing that the three points miss.
      if (a > 0.0 && Inside(xmin)) {
        choice = {6, xmin};
        return true;
      }
      return false;
    }
    double r1 = 0.0, r2 = 0.0;
    if (!Roots(a, b, c, disc, r1, r2)) return false;
    double x = 0.0;
    if (a > 0.0) {
      // All D negative and a root far below the first trial mean that the search is sliding toward
      // k^2 = 0, so it starts over from above.
      if (r1 < 0.1 * h.xk(1) && d1 < 0.0 && d2 < 0.0 && d3 < 0.0) {
        st.RestartPending = 1;
        choice = {10, 0.0};
        return true;
      }
      // For an upward parabola this is the smaller root, where D falls through zero.
      x = r1;
      st.RootName = "lower";
    } else {
      bool invertedLower = false;
      const bool bothBounds = st.BracketLowIndex > 0 && st.BracketHighIndex <= n;
      if (bothBounds && r2 > st.BracketLow) {
        if (r2 < st.BracketHigh) {
          x = r2;
          st.RootName = "upper";
        } else {
          invertedLower = true;
        }
      } else if (r2 < st.BracketHigh && (st.BestIndex == 3 || (p1 > 0.0 && p2 > 0.0 && p3 < 0.0))) {
        x = r2;
        st.RootName = "upper";
      } else {
        invertedLower = true;
      }
      if (invertedLower && std::fabs(bp(st.BestIndex).p) < 0.8 && Inside(r1)) {
        choice = {9, r1};
        return true;
      }
    }
    // A value of 0 means that no root was selected above.
    if (x == 0.0 || !Inside(x)) return false;
    const double slope = 2.0 * a * x + b;
    Listing("      Solution   " + Sci(x, 13) + Sci(0.0, 13) + Sci(slope, 13) + " (3-point)");
    Status("D=0 solution  k^2=" + fortran::F(x, 12, 7) + "  D'=" + fortran::E(slope, 13, 4));
    // A root much steeper than -1 with the minimum close by is a doubtful crossing, so the minimum
    // is tried first.
    if (a > 0.0 && slope < -1.5 && Inside(xmin) && std::fabs((x - xmin) / x) < 0.5) {
      choice = {6, xmin};
      return true;
    }
    // Flatter roots are refused and the search falls back to two points, since the wanted zero has
    // a slope near -1.
    if (slope < -0.7) {
      choice = {2, Restricted(x, n)};
      return true;
    }
    return false;
  }
  if (p2 * p3 >= 0.0 && st.BestIndex == 3) {
    Status(" Points 2 and 3 have same slope, but best was 3.");
    const double dmin = std::min(d1, d2);
    if (dmin != 0.0) st.BestIndex = Score(d1, p1, dmin) <= Score(d2, p2, dmin) ? 1 : 2;
    return false;
  }
  if (p2 * p3 < 0.0) {
    int c = 0;
    for (int k = 1; k <= 3; ++k)
      if (bp(k).x == h.xk(n)) c = k;
    if (c == 0) return false;
    // The newest trial is kept and the worse of the other two is dropped. The remainders walk the
    // indices in a circle: c = 3 gives 1 and 2, c = 2 gives 3 and 1. Moving the later points down
    // keeps the k^2 ascending.
    const int ca = c % 3 + 1, cb = ca % 3 + 1;
    const double dmin = std::min(bp(ca).d, bp(cb).d);
    if (dmin == 0.0) return false;
    const int dropped = Score(bp(ca).d, bp(ca).p, dmin) > Score(bp(cb).d, bp(cb).p, dmin) ? ca : cb;
    for (int k = dropped; k < 3; ++k) bp(k) = bp(k + 1);
    st.BestCount = 2;
    // A slope within 0.2 of +1 at the left point suggests that the lower zero is the unwanted
    // rising one; TwoPointParabola then takes the higher root.
    st.UseUpperRoot = std::fabs(bp(1).p - 1.0) < 0.2 ? 1 : 0;
    const double dpair = std::min(bp(1).d, bp(2).d);
    st.BestIndex = Score(bp(1).d, bp(1).p, dpair) <= Score(bp(2).d, bp(2).p, dpair) ? 1 : 2;
    ListBestPoints(st.BestIndex);
  }
  return false;
}

void ReduceToTwoPoints(int n) {
  RootFinderStateData& st = RootFinderState;
  IndexedArray<BestPoint, 1, 3>& bp = st.BestPoints;
  if (st.BestIndex == 3) st.BestIndex = 2;
  const double current = RootFinderHistory.xk(n);
  // The third point always stays. Of the first two, the newest trial is kept, or else the one with
  // the smaller magnitude of D.
  if (bp(1).x != current && (bp(2).x == current || std::fabs(bp(2).d) <= std::fabs(bp(1).d))) bp(1) = bp(2);
  bp(2) = bp(3);
  st.BestCount = 2;
  ListBestPoints(2);
}

// The fallback of two (or three) best points.
Choice Fallback() {
  RootFinderStateData& st = RootFinderState;
  const IndexedArray<BestPoint, 1, 3>& bp = st.BestPoints;
  const double x1 = bp(1).x, x2 = bp(2).x, d1 = bp(1).d, d2 = bp(2).d;
  st.RulePointA = 1;
  st.RulePointB = 2;
  ++st.FallbackCount;
  if (st.FallbackCount > 1) {
    // From the second fallback of a search on, interpolation is given up for growing steps below
    // the lower point: -6 %, -18 %, then -50 %, where the cap replaces 54.
    st.StepPercent = -std::min(2.0 * std::pow(3.0, st.FallbackCount - 1), 50.0);
    return {5, (1.0 + st.StepPercent / 100.0) * std::min(x1, x2)};
  }
  const bool lineDefined = d1 != d2;
  double x = lineDefined ? x1 - (x1 - x2) * d1 / (d1 - d2) : 0.0;
  const double chord = (d2 - d1) / (x2 - x1);
  // A rising chord leads to a zero with the wrong slope, so the trial is set half a percent below
  // it instead of on it.
  if (chord > 0.0) {
    x *= 0.995;
    st.StepPercent = -0.5;
  } else {
    st.StepPercent = 0.0;
  }
  if (lineDefined && Inside(x)) return {4, x};
  const auto midpoint = [&](double m) -> Choice {
    // A midpoint equal to the first point would only repeat a solved trial, so it is moved by half
    // a percent.
    if (m == x1) {
      st.StepPercent = -0.5;
      st.RulePointA = 1;
      return {8, 0.995 * m};
    }
    return {7, m};
  };
  if (st.BestCount == 2) return midpoint((std::max(x1, st.BracketLow) + std::min(x2, st.BracketHigh)) / 2.0);
  const double x3 = bp(3).x, d3 = bp(3).d;
  st.RulePointA = 2;
  st.RulePointB = 3;
  if (d2 != d3) {
    const double x23 = x2 - (x2 - x3) * d2 / (d2 - d3);
    if (Inside(x23)) return {4, x23};
  }
  const double m = (std::max(x1, st.BracketLow) + std::min(x3, st.BracketHigh)) / 2.0;
  if (m != x1) {
    if (st.BracketLow <= x1) st.RulePointA = 1;
    if (x2 == st.BracketHigh) st.RulePointB = 2;
  }
  return midpoint(m);
}

// The two-point parabola whose slope at its zero is -1, with the bracket
// rules; the fallback when it gives nothing.
Choice TwoPointParabola(int n) {
  const RootFinderHistoryData& h = RootFinderHistory;
  RootFinderStateData& st = RootFinderState;
  const IndexedArray<BestPoint, 1, 3>& bp = st.BestPoints;
  const double x1 = bp(1).x, x2 = bp(2).x, d1 = bp(1).d, d2 = bp(2).d, p1 = bp(1).p, p2 = bp(2).p;
  // Working relative to the midpoint of the pair keeps the squared terms small and limits the
  // rounding error in their differences.
  const double xm = 0.5 * (x1 + x2), u1 = x1 - xm, u2 = x2 - xm;
  // The curve is D = A (u - v)^2 - (u - v), with its zero at v and slope -1 there. Eliminating A
  // between the two points cancels the cubic terms and leaves qa v^2 + qb v + qc = 0. For D = 3
  // and 0 at 9 and 11 the coefficients are 5, -6 and 1, so v is 0.2 or 1 and the candidates are
  // 10.2 and 11.
  const double qa = (u2 - u1) + d1 - d2;
  const double qb = -(2.0 * (u2 * d1 - u1 * d2) + u2 * u2 - u1 * u1);
  const double qc = (u1 + d1) * u2 * u2 - (d2 + u2) * u1 * u1;
  const double disc = qb * qb - 4.0 * qa * qc;
  double v1 = 0.0, v2 = 0.0;
  // Written as a negation so that a NaN discriminant also goes to the fallback.
  if (!(disc > 0.0) || !Roots(qa, qb, qc, disc, v1, v2)) return Fallback();
  double lo = xm + std::min(v1, v2), hi = xm + std::max(v1, v2);

  if (lo < 0.1 * h.xk(1) && n >= 3 && d1 < 0.0 && d2 < 0.0 && h.d1(n) < 0.0 && h.d1(n - 1) < 0.0 &&
      h.d1(n - 2) < 0.0) {
    const double denominator = (x2 - x1) * 2.0 * lo + x1 * x1 - x2 * x2;
    // The quotient is the coefficient A for the lower root; only a curve that opens upward counts
    // as a slide toward zero frequency.
    if (denominator != 0.0 && ((x1 + d1) - (x2 + d2)) / denominator > 0.0) {
      st.RestartPending = 1;
      return {10, 0.0};
    }
  }
  // A root that was already tried is pushed outside every possible bracket, 0 to 1e30, so the
  // tests below discard it.
  for (int i = 1; i <= n; ++i) {
    if (lo == h.xks(i)) lo = -1.0;
    if (hi == h.xks(i)) hi = 1e31;
  }
  const double chord = (d2 - d1) / (x2 - x1);
  const int negatives = (d1 < 0.0 ? 1 : 0) + (d2 < 0.0 ? 1 : 0);
  const bool lower = st.BracketLowIndex > 0, upper = st.BracketHighIndex <= n;
  const double lineZero = d1 != d2 ? x1 - (x1 - x2) * d1 / (d1 - d2) : 0.0;

  // Neither root lies in the bracket, so the bounds themselves supply the next trial. The indices
  // of -1 let Announcement speak of bounds when these are not among the best points.
  if (hi < st.BracketLow || lo > st.BracketHigh || (lo < st.BracketLow && hi > st.BracketHigh)) {
    st.RulePointA = st.RulePointB = -1;
    for (int k = 1; k <= st.BestCount; ++k) {
      if (bp(k).x == st.BracketLow) st.RulePointA = k;
      if (bp(k).x == st.BracketHigh) st.RulePointB = k;
    }
    if (lower) {
      if (!upper) {
        st.StepPercent = 0.5;
        return {8, 1.005 * st.BracketLow};
      }
      return {7, (st.BracketLow + st.BracketHigh) / 2.0};
    }
    if (upper) {
      if (negatives >= 1 && std::fabs(chord + 1.0) < 0.1 && d1 != d2) {
        st.RulePointA = 1;
        st.RulePointB = 2;
        st.StepPercent = 0.0;
        return {4, lineZero};
      }
      st.RulePointA = st.RulePointB;
      st.StepPercent = -0.5;
      return {8, 0.995 * st.BracketHigh};
    }
  } else if (lo >= st.BracketLow) {
    // With one root outside the bracket both names get the usable one, so the selection below
    // cannot pick the other.
    if (hi > st.BracketHigh) hi = lo;
  } else {
    lo = hi;
  }

  double x = 0.0;
  if (st.UseUpperRoot != 0) {
    x = hi;
  } else if (negatives == 0 && (p1 * p2 > 0.0 || p1 > 0.0)) {
    if (lo < x1 || lo > x2) {
      x = lo;
    } else if (hi < x1 || hi > x2) {
      x = hi;
    }
    // The cap stops a long extrapolation upward. If both roots lie between the points, x is still
    // 0 here and the fallback follows.
    x = std::min(x, 1.5 * x2);
  } else if (negatives == 0) {
    const BestPoint& b = bp(st.BestIndex);
    // A slope near -1 at the best point means that the crossing is just ahead, at the higher root;
    // when D is already small, -0.8 is close enough.
    if (b.p < -0.95 || (b.p < -0.8 && b.d < kSmallD)) {
      x = hi;
    } else if (d1 > 0.0 && p1 < 0.0) {
      x = lo > x1 ? lo : hi;
    } else {
      x = lo;
    }
  } else if (negatives == 1 && chord < 0.0) {
    if (lo > x1) {
      // The zero lies between the two points. If both roots do too, the one nearer to the zero of
      // the straight line is taken.
      x = hi < x2 ? (std::fabs(lo - lineZero) < std::fabs(hi - lineZero) ? lo : hi) : lo;
    } else if (hi < x2) {
      x = hi;
    } else {
      st.RulePointA = 1;
      st.RulePointB = 2;
      st.StepPercent = 0.0;
      return {4, lineZero};
    }
    // Returned without Restricted, since the two signs of D already enclose the zero.
    return {3, x};
  } else if (negatives == 1 && chord > 0.0) {
    return {3, hi};
  } else if (negatives == 1) {
    x = lo;
  } else {
    // With D negative at both points the zero lies below them, so the higher root is used only if
    // it is below the first point.
    return {3, x1 <= hi ? lo : hi};
  }
  if (x != 0.0) return {3, Restricted(x, n)};
  return Fallback();
}

// Steps 4 to 9 of the rules, after the best points.
Choice RulesOfBestPoints(int n) {
  RootFinderStateData& st = RootFinderState;
  Choice choice;
  if (st.BestCount == 3) {
    if (ThreePointRules(n, choice)) return choice;
    Both("      Cannot find consistent 3-point parabola solution.");
    Both("      Try using two best points.");
    if (st.BestCount == 3) ReduceToTwoPoints(n);
  }
  const ProblemVariablesData& pv = ProblemVariables;
  if (n == 2 && pv.DSLOPE > 0.5 && pv.DSLOPE < 1.0) {
    const double x1 = st.BestPoints(1).x, d1 = st.BestPoints(1).d;
    // On a line of slope +1 the zero sits at x1 - d1, and the step goes half a percent below it if
    // that is not too far. For k^2 = 0.01, D = 0.001 leads to 0.008955, a step of -10.45 %; D =
    // 0.003 would put the zero at 0.007, under 80 %, so only half a percent is taken.
    const double x = d1 > 0.0 && x1 - d1 > 0.8 * x1 ? 0.995 * (x1 - d1) : 0.995 * x1;
    st.StepPercent = 100.0 * (x - x1) / x1;
    return {5, x};
  }
  return TwoPointParabola(n);
}

// The rule's announcement, one text per line.
std::vector<std::string> Announcement(const Choice& choice) {
  const RootFinderStateData& st = RootFinderState;
  const std::string p = Value(st.StepPercent, 4);
  const std::string a = IntegerTextTrimmed(st.RulePointA), b = IntegerTextTrimmed(st.RulePointB);
  switch (choice.method) {
    case 1:
      return {"Using a one-point line with slope=" + fortran::F(choice.slope, 6, 1) + "."};
    case 2:
      return {"Using the " + st.RootName + " root of the three-point parabola."};
    case 3:
      return {"Using the two-point parabola with slope=-1 at D(k^2)=0."};
    case 4: {
      std::vector<std::string> lines{"Using a two-point line between points " + a + " and " + b + "."};
      if (st.StepPercent != 0.0) lines.push_back("Stepping k^2" + p + "% from the zero crossing.");
      return lines;
    }
    case 5:
      return {"Stepping k^2" + p + "% to get away from the slope=+1 root."};
    case 6:
      return {"Using the minimum of the three-point parabola."};
    case 7:
      // An index of -1, or two equal ones, means that the bounds are not two distinct best points,
      // so no point numbers can be quoted.
      if (st.RulePointA == -1 || st.RulePointB == -1 || st.RulePointA == st.RulePointB)
        return {"Using the midpoint between upper and lower bounds."};
      return {"Using the midpoint between points " + a + " and " + b + "."};
    case 8:
      return {"Stepping k^2" + p + "% from point " + a + "."};
    case 9:
      return {"Using the lower root of an inverted three-point parabola."};
    default:
      return {"Doubling the maximum k^2 to get away from the \"zero-frequency\"",
              "root.  Starting the search over at cycle 2 with new starting",
              "frequency =" + Value(Frequency(RootFinderHistory.xk(1)), 8) + " MHz."};
  }
}

// The lower of the best points (the current point before there are two).
double LowerBestPoint(int n) {
  const RootFinderStateData& st = RootFinderState;
  if (n < 2 || st.BestCount < 1) return RootFinderHistory.xk(n);
  double x = st.BestPoints(1).x;
  for (int k = 2; k <= st.BestCount; ++k) x = std::min(x, st.BestPoints(k).x);
  return x;
}

bool Usable(double x) { return std::isfinite(x) && x > 0.0; }

// Guards of the next k^2: a value that is no finite number above 0 becomes
// the fallback's -50 % step; one that repeats an earlier trial moves by
// -0.5 %; one that repeats the current trial is handed back as it is.
// False (error 516 raised) when even the -50 % step is unusable.
bool SettleNext(int n, Choice& choice) {
  RootFinderStateData& st = RootFinderState;
  const RootFinderHistoryData& h = RootFinderHistory;
  if (!Usable(choice.next)) {
    st.StepPercent = -50.0;
    // The limit applied to the rejected value no longer describes this step and must not be
    // announced.
    st.RestrictPercent = 0;
    st.RulePointA = 1;
    choice = {5, 0.5 * LowerBestPoint(n)};
    if (!Usable(choice.next)) {
      NonFiniteDriveError();
      return false;
    }
  }
  if (choice.next == h.xk(n)) {
    st.RepeatsCurrent = 1;
    return true;
  }
  for (int j = 1; j < n; ++j) {
    if (choice.next == h.xk(j)) {
      choice.next *= 0.995;
      break;
    }
  }
  return true;
}

// Lists and shows the rule, carries out a restart, and hands the next trial
// back with the coefficients updated for it.
void HandBack(int& trialCount, Choice choice) {
  ProblemVariablesData& pv = ProblemVariables;
  RootFinderHistoryData& h = RootFinderHistory;
  RootFinderStateData& st = RootFinderState;
  const int n = trialCount;
  const bool announce = pv.NSPL == 1 && pv.MAXCY > 1;
  int nextIndex = n + 1;
  if (choice.method == 10) {
    if (announce) {
      const int highest = n;
      // The highest k^2 tried becomes trial 1 with its D, and twice that value becomes trial 2: a
      // highest value of 0.02 leads to 0.04. The count of 1 is raised to 2 by the next call.
      // SearchTrials is not reset, which is what limits repeated restarts.
      h.xk(1) = h.xks(highest);
      h.d1(1) = h.d1s(highest);
      trialCount = 1;
      h.xk(2) = 2.0 * h.xks(highest);
      pv.ICYCLE = 1;
      nextIndex = 2;
      choice.next = h.xk(2);
    } else {
      // No restart when the search ends after this cycle: the solved k^2
      // stays the result.
      choice.next = pv.XKSQ;
      st.RepeatsCurrent = 1;
    }
  }
  // The count is below GuardCount at this point, so n + 1 still fits the arrays.
  h.xk(nextIndex) = choice.next;
  pv.METHOD = choice.method;
  if (announce) {
    const std::vector<std::string> lines = Announcement(choice);
    Listing("");
    const std::string indent(choice.method == 10 ? 9 : 15, ' ');
    for (const std::string& line : lines) {
      Listing(indent + line);
      Status(line);
    }
    if (st.RestrictPercent != 0)
      Both(std::string(15, ' ') + "Restricting the step to " + IntegerTextTrimmed(st.RestrictPercent) + "% of k^2.");
  }
  // The step must be taken before XKSQ is overwritten. The coefficient update then comes after
  // XKSQ and XK0, so that it finds both new values in place.
  pv.DKSQ = choice.next - pv.XKSQ;
  pv.XKSQ = choice.next;
  pv.XK0 = std::sqrt(pv.XKSQ);
  ResonanceHooks.UpdateCoefficients();
  pv.FREQ = pv.XK0 * pv.CLIGHT * 5e-7 / pv.PI;

  const std::string k2 = "k^2 =" + Value(pv.XKSQ, 6);
  std::string line1 = k2;
  if (announce) {
    line1 = Fixed("del(k^2) =" + Value(pv.DKSQ, 6), 256);
    // The k^2 text is laid over the padded line so that it ends in column 40.
    const std::size_t start = k2.size() < 40 ? 40 - k2.size() : 0;
    line1.replace(start, k2.size(), k2);
  }
  const std::string line3 = EndingIn("freq =" + Value(pv.FREQ, 8), 70);
  st.WorkLine1 = Trimmed(line1);
  st.WorkLine3 = line3;
  Listing("");
  Listing(announce ? std::string(30, ' ') + st.WorkLine1 : st.WorkLine1);
  Listing(line3);
  Status(st.WorkLine1 + "  " + line3.substr(line3.find("freq =")));
}

}  // namespace

// XKSQ must still be the value the field was solved for, because D is stored against it. A count
// of 0 or less resets the state. An error returns before HandBack, so this code leaves XKSQ
// unchanged then.
void NextTrialK2(int& trialCount) {
  ProblemVariablesData& pv = ProblemVariables;
  RootFinderHistoryData& h = RootFinderHistory;
  RootFinderStateData& st = RootFinderState;

  if (trialCount <= 0) {
    st = RootFinderStateData();
    // With MAXCY = 30 the guard is 31, so 30 trials are evaluated and the next call raises error
    // 514.
    st.GuardCount = pv.MAXCY + 1;
    // Rows are IMAX points long and alternate rows are offset by one. With IMAX = 10, point 25 has
    // p = 0 and neighbours 35 and 15; point 35 has p = 1 and neighbours 46 and 26.
    const int p = (pv.NDRI / pv.IMAX) % 2;
    st.DriveUpper = pv.NDRI + pv.IMAX + p;
    st.DriveLower = pv.NDRI - pv.IMAX + p;
    if (h.Size < st.GuardCount && !AllocateRootFinderHistory(st.GuardCount)) {
      SearchError(504,
                  {"Not enough memory for root-finder arrays with MAXCY = " + IntegerTextTrimmed(pv.MAXCY) + ".",
                   "Free up more memory and then restart " + Trimmed(RunState.TuningProgramName) + "."},
                  "There is not enough memory for the root-finder arrays with MAXCY = " +
                      IntegerTextTrimmed(pv.MAXCY) + ".  Free up more memory and then restart " +
                      Trimmed(RunState.TuningProgramName) + ".");
      return;
    }
    EventPoll.StatusResumeLine = std::min(EventPoll.StatusLineIndex + 1, kStatusLineCount);
    if (ScanAlways()) StartScanTable();
    if (Messages.ErrorNumber > 0) return;
  } else {
    EventPoll.StatusResume = 1;
    if (!st.WorkLine1.empty()) {
      const std::size_t at = st.WorkLine3.find("freq =");
      Status(st.WorkLine1 + "  " + (at == std::string::npos ? std::string() : st.WorkLine3.substr(at)));
    }
  }

  ++trialCount;
  ++st.SearchTrials;
  // A restart sets trialCount back to 1, so the total over all restarts needs its own limit of
  // twice the guard.
  if (trialCount >= st.GuardCount || st.SearchTrials >= 2 * st.GuardCount) {
    Error514();
    return;
  }
  const int n = trialCount;

  RfSolverState.DriveFieldChange = 0.0;
  // NaN marks the value as not set; if the evaluation leaves it so, D itself is put in below.
  RfSolverState.DriveBeforeRadius = std::numeric_limits<double>::quiet_NaN();
  ResonanceHooks.EvaluateDrive(st.DriveValue);
  if (Messages.ErrorNumber > 0) return;
  // Stopped before it enters the history, where one NaN would spoil the sorting, the slopes and
  // the bracket of later trials.
  if (!std::isfinite(st.DriveValue)) {
    NonFiniteDriveError();
    return;
  }
  if (std::isnan(RfSolverState.DriveBeforeRadius)) RfSolverState.DriveBeforeRadius = st.DriveValue;
  const std::string dText = "D(k^2) =" + Value(st.DriveValue, 6);
  Status(dText);
  Listing(EndingIn(dText, 70));
  Listing("      Solution time =" + fortran::F(RfSolverState.SolutionTime, 9, 3) + " sec." + std::string(23, ' ') +
          "End cycle" + fortran::I(pv.ICYCLE - 1, 3));
  Listing("      " + std::string(64, '-'));
  Listing(std::string(56, ' ') + "Start cycle" + fortran::I(pv.ICYCLE, 3));

  h.d1(n) = st.DriveValue;
  h.xk(n) = pv.XKSQ;
  if (ScanAlways()) AppendScanLine();
  pv.RESIK = std::fabs(h.d1(n) / h.xk(n));
  // These describe a single step and are cleared for every trial. The fallback count, the slope +1
  // count and the pending restart carry over until a search begins at trial 1.
  st.RulePointA = st.RulePointB = -1;
  st.UseUpperRoot = 0;
  st.StepPercent = 0.0;
  st.RestrictPercent = 0;
  st.RepeatsCurrent = 0;

  Choice choice;
  if (n == 1) {
    st.RestartPending = 0;
    st.FallbackCount = 0;
    st.NearPlusOneCount = 0;
    choice = FirstPoint();
  } else {
    SortedView(n);
    // After a restart k^2 is doubled again until D falls toward the newest trial and is positive
    // at the second highest point; only then do the normal rules resume.
    if (st.RestartPending != 0 && (pv.DSLOPE >= 0.0 || h.d1s(n - 1) <= 0.0)) {
      choice = {10, 0.0};
    } else {
      st.RestartPending = 0;
      FindBracket(n);
      ListBracket(n);
      bool nearPlusOne = false;
      // A slope near +1 with a small D means convergence on the wrong zero. The count rises only
      // when both tests hold, and the second hit, not necessarily in succession, steps half a
      // percent down.
      if (std::fabs(pv.DSLOPE - 1.0) <= 0.1 && std::fabs(h.d1(n) / h.xk(n)) < 0.01 && ++st.NearPlusOneCount >= 2) {
        st.NearPlusOneCount = 0;
        st.StepPercent = -0.5;
        choice = {5, 0.995 * h.xk(n)};
        nearPlusOne = true;
      }
      if (!nearPlusOne) {
        ChooseBestPoints(n);
        ListBestPoints(st.BestIndex);
        choice = RulesOfBestPoints(n);
      }
    }
  }
  // A restart skips the guards because its value is still 0 and would be rejected as unusable.
  if (choice.method != 10 && !SettleNext(n, choice)) return;
  HandBack(trialCount, choice);
}

}  // namespace qz
