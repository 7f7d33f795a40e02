/*
 * Takes one region record through a fixed chain: header, point list, listing, point checks and,
 * for the first record, the mesh size. ReadRegionRecord drives the chain and stops at the first
 * step that returns false, by which time an error has been raised. The steps share the set-up
 * arrays: ReadPoints fills them, then the listing and CheckPoints read them. Records must come in
 * order, since the first one raises KMAX and LMAX and later ones are held to those limits.
 */
#include "mesh/completion/region_records.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/run/number_list.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion_data.h"
#include "mesh/generator/mesh_generator_data.h"
#include "platform/platform.h"

namespace qz {

namespace {

constexpr int kHeaderLength = 13;
constexpr int kShortHeaderLength = 7;

void Listing(const std::string& line) { WriteUnitLine(kListingUnit, line); }
std::string Int(int n) { return IntegerTextTrimmed(n); }
std::string Real7(double value) { return FormatReal(value, 0, 7); }

// For failures of the number reader, which has set ErrorNumber by then; only the advice is added
// here.
void ListAdvice() {
  for (const std::string& line : AdviceLines()) Listing(line);
}

std::vector<std::string> WithAdvice(std::vector<std::string> lines) {
  for (std::string& line : AdviceLines()) lines.push_back(std::move(line));
  return lines;
}

// One error of the point checks: its listing lines only; the checks share
// one box.
void PointError(int number, const std::vector<std::string>& lines) {
  Messages.ErrorNumber = number;
  Listing("");
  Listing("Error" + fortran::I(number, 4));
  for (const std::string& line : lines) Listing(line);
}

const std::vector<std::string>& CauseLines() {
  static const std::vector<std::string> lines = {"One possible cause of this error is a point in region 2 or",
                                                 "higher that lies outside of the domain defined by region 1."};
  return lines;
}

// The order matters to the reader of the listing: the finding, then its likely cause, then the
// general advice.
std::vector<std::string> BoundsError(const std::string& first) {
  std::vector<std::string> lines = {first};
  lines.insert(lines.end(), CauseLines().begin(), CauseLines().end());
  return WithAdvice(lines);
}

std::string ReadingBox() {
  return "An error has occurred reading boundary data.  File OUTTRE.TXT has more details." + SupportSuffix();
}

// Step 4: the drive line of a 13-number header. False when the stage ends.
bool RegisterDriveLine(int r, const std::array<double, kHeaderLength>& h) {
  SinusoidalDriveTableData& table = SinusoidalDriveTable;
  // Tested before anything is counted, so a refused line leaves the table and ibsd(r) as they
  // were.
  if (table.Count >= kMaxDriveLines) {
    RaiseError(400, {"Too many sinusoidal drive lines, maximum allowed = 5."},
               "There are too many sinusoidal drive lines.  The maximum allowed is 5.");
    return false;
  }
  const double length = std::hypot(h[11] - h[9], h[12] - h[10]);
  // Either value is enough, because a missing wavelength is derived from the length below; only
  // both at zero is an error.
  if (h[7] == 0.0 && length == 0.0) {
    // The drive's sine would divide by a zero wavelength.
    const std::string text =
        "The sinusoidal drive line of region " + Int(r) + " has neither a wavelength nor a length.";
    RaiseError(412, WithAdvice({text}), text + SupportSuffix());
    return false;
  }
  // The table counts from 1, so an ibsd(r) of 0 can stand for a region without a drive line.
  ++table.Count;
  MeshCompletionWork.ibsd(r) = table.Count;
  SinusoidalDriveLine& line = table.Lines(table.Count);
  // A zero wavelength becomes twice the line's length, so that half a wave spans the line: ends at
  // (0,0) and (30,40) give length 50 and wavelength 100.
  line = {r, h[7] == 0.0 ? 2.0 * length : h[7], h[8], h[9], h[10], h[11], h[12]};
  Listing("Sinusoidal drive with Wavelength    =" + fortran::F(h[7] / ProblemVariables.CONV, 14, 5) +
          "Starting phase =" + fortran::F(h[8], 14, 5));
  return true;
}

// Steps 2 to 6: the header's values and listing. False when the stage ends.
bool StoreHeader(int r, int n, const std::array<double, kHeaderLength>& h) {
  MeshCompletionWorkData& w = MeshCompletionWork;
  ProblemVariablesData& p = ProblemVariables;
  RegionTable.mat(r) = NearestInt(h[1]);
  w.cur(r) = h[2];
  w.itri(r) = NearestInt(h[4]);
  w.ibound(r) = NearestInt(h[5]);
  w.jbound(r) = NearestInt(h[6]);
  // Cleared before RegisterDriveLine runs, which overwrites it with the table index.
  w.ibsd(r) = 0;

  Listing("");
  Listing("");
  Listing("Region " + Int(r) + "    Material = " + Int(RegionTable.mat(r)));
  Listing("Region boundary indicator = " + Int(w.ibound(r)));
  platform::StatusBar(2, "Region " + Int(r));
  PollUserEvents(" ");

  // More than 7 numbers in the header is what announces a drive line, and it counts only when
  // KPROB is 1.
  if (p.KPROB == 1 && n > kShortHeaderLength && !RegisterDriveLine(r, h)) return false;

  if (p.KPROB == 1) {
    if (h[3] != 0.0) {
      w.cui(r) = h[3];
      // Set as soon as one region has a nonzero second field part; a later region without one does
      // not set it back.
      p.ICCC = 2;
      Listing("Driving field = " + Real7(h[2]) + " + j*(" + Real7(h[3]) + ")");
    } else if (h[2] != 0.0) {
      Listing("Driving field = " + Real7(h[2]));
    }
  }
  const int kind = w.itri(r);
  Listing(kind == 1 ? "Isosceles triangles" : kind == 2 ? "Right triangles" : "Equal-weight triangles");
  return true;
}

// Step 7: the point list into the set-up arrays. False when the stage ends.
bool ReadPoints(int r, int& count) {
  MeshCompletionWorkData& w = MeshCompletionWork;
  const int wanted = 4 * ProblemVariables.MAXPPR;
  // Passed in as the room in bb and read afterwards as the count of numbers found.
  int m = wanted;
  ReadNumberList(std::span<double>(w.bb.data).first(static_cast<std::size_t>(wanted)), m);
  if (Messages.ErrorNumber > 0) {
    ListAdvice();
    return false;
  }
  // A completely full buffer is refused too, since it can't be told from a longer list. With
  // MAXPPR = 100 the room is 400 numbers, so 396 numbers, or 99 points, is the longest list
  // accepted.
  if (m >= wanted) {
    RaiseError(401, WithAdvice({"Region " + Int(r) + " has too many boundary points."}),
               "An internal error has occurred.  Region " + Int(r) + " has too many boundary points." +
                   SupportSuffix());
    return false;
  }
  if (m % 4 != 0) {
    RaiseError(402,
               WithAdvice({"The number of boundary data values (K,L,X,Y) = " + Int(m) +
                           " for this region is not a multiple of 4."}),
               ReadingBox());
    return false;
  }
  // Four numbers make a point, in the order K, L, X, Y: point 2 comes from bb(5) to bb(8).
  count = m / 4;
  for (int i = 1; i <= count; ++i) {
    w.k_setup(i) = NearestInt(w.bb(4 * i - 3));
    w.l_setup(i) = NearestInt(w.bb(4 * i - 2));
    w.x_setup(i) = w.bb(4 * i - 1);
    w.y_setup(i) = w.bb(4 * i);
  }
  return true;
}

// Steps 8 and 9: the optional point table and the closure line.
void ListPointsAndClosure(int r, int count) {
  const MeshCompletionWorkData& w = MeshCompletionWork;
  const double conv = ProblemVariables.CONV;
  if (MeshCompletionSettings.MODT36 == 1 || std::abs(MeshCompletionSettings.IPDIAG) > 0) {
    Listing("     K    L       X               Y");
    for (int i = 1; i <= count; ++i)
      Listing(fortran::I(w.k_setup(i), 6) + fortran::I(w.l_setup(i), 5) + fortran::G(w.x_setup(i) / conv, 16, 7) +
              fortran::G(w.y_setup(i) / conv, 16, 7));
  }
  // Must come before the closure test, which a single point would pass by being both first and
  // last. An empty list falls through to "not closed".
  if (count == 1) {
    Listing("Region " + Int(r) + " contains a single point.");
  } else if (count >= 2 && w.k_setup(1) == w.k_setup(count) && w.l_setup(1) == w.l_setup(count)) {
    // The comparison is exact, and a mismatch only warns: closure is decided by K and L alone.
    if (w.x_setup(1) != w.x_setup(count) || w.y_setup(1) != w.y_setup(count))
      RaiseWarning(149,
                   {"The first and last points of this region have the same K,L,", "but different X,Y coordinates."},
                   "The first and last points of a region have the same K,L, but different X,Y coordinates.");
    Listing("Region " + Int(r) + " is closed.");
  } else {
    Listing("Region " + Int(r) + " is not closed.");
  }
}

// Step 10: the checks of every listed point. False when one fails.
bool CheckPoints(bool first, int count) {
  const MeshCompletionWorkData& w = MeshCompletionWork;
  ProblemVariablesData& p = ProblemVariables;
  for (int i = 1; i <= count; ++i) {
    const int k = w.k_setup(i), l = w.l_setup(i);
    // Only the first region may raise the limits. For later regions they stay fixed, which is what
    // gives the "exceeds" checks below their meaning.
    if (first) {
      p.KMAX = std::max(p.KMAX, k);
      p.LMAX = std::max(p.LMAX, l);
    }
    // Number of points to step back from i to the last correct one; -1 means that it is not
    // listed.
    int e = -1;
    bool failed = false;
    // Does not leave the loop body, so one point can list several errors before the run stops.
    // ErrorNumber then holds the last of them.
    auto fail = [&](int number, int mark, const std::vector<std::string>& lines) {
      PointError(number, lines);
      if (mark >= 0) e = mark;
      failed = true;
    };
    if (l < 1) fail(404, 1, BoundsError("L is negative or zero."));
    if (k < 1) fail(403, 1, BoundsError("K is negative or zero."));
    if (l > p.LMAX) fail(406, 1, BoundsError("L exceeds Lmax."));
    if (k > p.KMAX) fail(405, 1, BoundsError("K exceeds Kmax."));
    // These checks look at the step from point i to the next one, so the last point has none.
    if (i < count) {
      const int kn = w.k_setup(i + 1), ln = w.l_setup(i + 1);
      if (kn == k && ln == l)
        fail(407, 0, WithAdvice({"Two consecutive data points in this region have the same K,L coordinates."}));
      if (w.x_setup(i + 1) == w.x_setup(i) && w.y_setup(i + 1) == w.y_setup(i))
        fail(408, 0, WithAdvice({"Two consecutive data points in this region have the same X,Y coordinates."}));
      // Widened to 64 bits so that the difference of two extreme K values cannot overflow.
      const std::int64_t dk = static_cast<std::int64_t>(kn) - k;
      // Steps along a row or column pass. Otherwise K must change exactly as a diagonal does,
      // where every second row shifts K by one. From (5,2) to L = 5 the first form gives 5/2 - 2/2
      // = 1 and the second 1/2 - 4/2 = -2, so only K = 6 or K = 3 is valid.
      if (kn != k && ln != l && dk != ln / 2 - l / 2 && dk != (l - 1) / 2 - (ln - 1) / 2)
        fail(409, -1,
             WithAdvice({"Consecutive points along a boundary are inconsistent with a valid logical path.",
                         "A likely cause of this problem is that two regions share a curving boundary, but",
                         "do not have the same end points.  Try breaking up longer curves into more segments",
                         "so the end points coincide with other boundary end points that lie on the same path."}));
    }
    // At i = 4 a mark of 1 names point 3 and a mark of 0 names point 4 itself. At point 1 a mark
    // of 1 has nothing to name, so the line is left out.
    if (e >= 0 && e < i)
      Listing("The last correct point is (K,L) = (" + Int(w.k_setup(i - e)) + "," + Int(w.l_setup(i - e)) + ").");
    if (failed) {
      Listing("Here are the logical and physical coordinates of the boundary point under");
      Listing("consideration when the error occurred:");
      Listing("(K,L) = (" + Int(k) + "," + Int(l) + ")");
      Listing("(X,Y) = (" + Real7(w.x_setup(i) / p.CONV) + "," + Real7(w.y_setup(i) / p.CONV) + ")");
      SetMessageText(
          "The mesh optimization part of the run has aborted because of an error in the boundary-point data.  "
          "File OUTTRE.TXT will include more information.");
      ErrorBox(Messages.MessageText, RunSettings.MessageTime);
      return false;
    }
  }
  return true;
}

// Step 11: the mesh size from the first region. False when it does not fit.
bool FixMeshSize() {
  ProblemVariablesData& p = ProblemVariables;
  // Two more than KMAX leaves a spare column at each side, K = 0 and K = KMAX + 1; LMAX gets its
  // spare rows likewise. The 64-bit product cannot wrap before it is compared with the limit.
  const std::int64_t imax = static_cast<std::int64_t>(p.KMAX) + 2;
  const std::int64_t total = (static_cast<std::int64_t>(p.LMAX) + 2) * imax;
  // On entry ITOT is still a capacity; it bounds the mesh together with the upper index of two of
  // the node arrays.
  const std::int64_t allocated = std::min<std::int64_t>(
      p.ITOT, std::min(MeshPointArrays.xx.High(), MeshCompletionWork.ampoint.High()));
  p.IMAX = static_cast<int>(std::min<std::int64_t>(imax, INT_MAX));
  // The sign tests are needed because two negative factors could give a small positive total.
  if (total > allocated || p.KMAX < 0 || p.LMAX < 0) {
    const std::string text = "Not enough memory is allocated for problem arrays.";
    RaiseError(410, WithAdvice({text}), text + SupportSuffix());
    return false;
  }
  // From here ITOT is the real node count: KMAX = 10 and LMAX = 20 give IMAX = 12 and ITOT = 22 *
  // 12 = 264.
  p.ITOT = static_cast<int>(total);
  return true;
}

}  // namespace

// region is written only once the number has passed the range check, so on an earlier failure the
// caller's value stays as it was.
bool ReadRegionRecord(int record, int& region, int& pointCount) {
  ProblemVariablesData& p = ProblemVariables;
  pointCount = 0;

  // 1. The header: 7 numbers, or 13 with a drive line.
  std::array<double, kHeaderLength> h{};
  int n = kHeaderLength;
  ReadNumberList(h, n);
  if (Messages.ErrorNumber > 0) {
    ListAdvice();
    return false;
  }
  const int r = NearestInt(h[0]);
  // Has to precede StoreHeader, which uses r as an index straight away.
  if (r < 1 || r > p.NREG) {
    // A damaged file: the region arrays have no such entry.
    RaiseError(411,
               WithAdvice({"Region number " + Int(r) + " in file TAPE36 is outside 1 to " + Int(p.NREG) + "."}),
               ReadingBox());
    return false;
  }
  region = r;
  if (!StoreHeader(r, n, h)) return false;
  if (!ReadPoints(r, pointCount)) return false;
  ListPointsAndClosure(r, pointCount);
  const bool first = record == 1;
  if (!CheckPoints(first, pointCount)) return false;
  // Runs after CheckPoints because the size depends on the KMAX and LMAX found there.
  return !first || FixMeshSize();
}

}  // namespace qz
