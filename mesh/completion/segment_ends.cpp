#include "mesh/completion/segment_ends.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/run/number_list.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion_data.h"
#include "mesh/generator/mesh_generator_data.h"

namespace qz {

namespace {

constexpr int kSegmentMarker = 9999999;

void Listing(const std::string& line) { WriteUnitLine(kListingUnit, line); }

void ListAdvice() {
  for (const std::string& line : AdviceLines()) Listing(line);
}

void SegmentError() {
  std::vector<std::string> lines = {"Cannot read the logical boundary segment end points."};
  for (std::string& line : AdviceLines()) lines.push_back(std::move(line));
  RaiseError(451, lines,
             "An error has occurred reading logical segment end points.  File TAPE36 may be corrupted." +
                 SupportSuffix());
}

// True when a line other than a blank one is left in the file; the reader
// then stands before it. A read that fails is no end of the file: it is
// left to the number reader, which reports it.
bool MoreData(int unit) {
  std::string line;
  int status = 0;
  while ((status = ReadUnitLine(unit, line)) == 0) {
    if (!IsBlank(line)) {
      BackspaceUnit(unit);
      return true;
    }
  }
  return status != -1;
}

// The first position at or after from whose node is (k, l); 0 when none.
int FindNode(int from, int k, int l) {
  const BoundarySegmentListData& b = BoundarySegmentList;
  const std::int64_t node = static_cast<std::int64_t>(l) * ProblemVariables.IMAX + k + 1;
  for (int i = std::max(from, 1); i <= ProblemVariables.NPBOUND; ++i)
    if (b.irowbound(i) == node) return i;
  return 0;
}

// nbends for NSEG segments, cleared.
void PrepareSegmentList(int segments) {
  BoundarySegmentListData& b = BoundarySegmentList;
  if (segments > b.nbends.columns) {
    b.nbends.Allocate(2, segments);
    ArraySizeBlock.SegmentsAllocated = segments;
  }
  std::fill(b.nbends.data.begin(), b.nbends.data.end(), 0);
}

}  // namespace

bool ReadSegmentEnds() {
  ProblemVariablesData& p = ProblemVariables;
  BoundarySegmentListData& b = BoundarySegmentList;
  std::fill(b.nbends.data.begin(), b.nbends.data.end(), 0);

  // 1. The head; a file that ends after the regions has no segments.
  if (!MoreData(RunState.CurrentInputUnit)) {
    p.NSEG = 0;
    return true;
  }
  std::array<double, 4> v{};
  int n = 4;
  ReadNumberList(v, n);
  if (Messages.ErrorNumber > 0) {
    ListAdvice();
    return false;
  }
  const int segments = NearestInt(v[1]);
  if (NearestInt(v[0]) != kSegmentMarker || n < 2 || segments < 0) {
    SegmentError();
    return false;
  }
  p.NSEG = segments;
  PrepareSegmentList(segments);

  // 2. The table's heading.
  Listing("");
  Listing("Logical boundary segment end points for all regions:");
  Listing("Segment    Starting Point        Ending Point");
  Listing("          Index    K     L     Index    K     L");

  // 3. Each segment's ends, searched from where the previous one ended.
  int from = 1;
  bool missing = false;
  bool pendingEnd = false;  // the previous segment's end node was not found
  int ke = 0, le = 0;
  for (int s = 1; s <= segments; ++s) {
    n = 4;
    ReadNumberList(v, n);
    if (Messages.ErrorNumber > 0) {
      ListAdvice();
      return false;
    }
    int k1 = NearestInt(v[0]), l1 = NearestInt(v[1]);
    const int k2 = NearestInt(v[2]), l2 = NearestInt(v[3]);
    const int start = FindNode(from, k1, l1);
    if (start > 0) {
      b.nbends(1, s) = start;
      from = start + 1;
    } else if (pendingEnd && k1 == ke && l1 == le) {
      // This segment starts where the previous one's end was lost: the
      // two become one.
      b.nbends(1, s) = b.nbends(1, s - 1);
      b.nbends(1, s - 1) = 0;
      const int node = b.irowbound(b.nbends(1, s));
      l1 = node / p.IMAX;
      k1 = node - l1 * p.IMAX - 1;
      from = b.nbends(1, s) + 1;
    } else {
      b.nbends(1, s) = 0;
      missing = true;
      pendingEnd = false;
      continue;
    }
    const int end = FindNode(from, k2, l2);
    if (end > 0) {
      b.nbends(2, s) = end;
      from = end;
      pendingEnd = false;
      Listing(fortran::I(s, 5) + fortran::I(b.nbends(1, s), 9) + fortran::I(k1, 6) + fortran::I(l1, 6) +
              fortran::I(end, 9) + fortran::I(k2, 6) + fortran::I(l2, 6));
    } else {
      b.nbends(2, s) = 0;
      pendingEnd = true;
      ke = k2;
      le = l2;
      missing = true;
    }
  }

  // 4. Segments without an end are absent.
  if (missing) {
    RaiseWarning(150,
                 {"End points for at least one boundary segment could not be located.  A segment end",
                  "point that was close to (but not on) a line region may have been omitted.  QZO will",
                  "ignore at least one segment."},
                 "End points for at least one boundary segment could not be located.  A segment end point that "
                 "was close to (but not on) a line region may have been omitted.  QZO will ignore at least one "
                 "segment.");
    for (int s = 1; s <= segments; ++s)
      if (b.nbends(2, s) == 0) b.nbends(1, s) = 0;
  }
  return true;
}

}  // namespace qz
