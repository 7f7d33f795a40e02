#include "post/field_segments.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/run/errors.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "post/post_data.h"

namespace qz {

namespace {

constexpr int kStemOffset = 10000;

// The first and last mesh point of a boundary segment with their logical
// columns K and rows L. A segment the mesh generator gave no end points has
// known false and is never looked up in irowbound.
struct SegmentEnds {
  bool known = false;
  int i1 = 0, k1 = 0, l1 = 0;
  int i2 = 0, k2 = 0, l2 = 0;
};

SegmentEnds EndsOf(int s, const IndexedVector<std::int32_t>& irowbound, int npbound,
                   const IndexedMatrix<std::int32_t>& nbends) {
  SegmentEnds e;
  const int first = nbends(1, s);
  const int last = nbends(2, s);
  if (first < 1 || last < 1 || first > npbound || last > npbound) return e;
  const int imax = ProblemVariables.IMAX;
  e.known = true;
  e.i1 = irowbound(first);
  e.l1 = e.i1 / imax;
  e.k1 = e.i1 - imax * e.l1 - 1;
  e.i2 = irowbound(last);
  e.l2 = e.i2 / imax;
  e.k2 = e.i2 - imax * e.l2 - 1;
  return e;
}

SegmentEnds EndsOf(int s) {
  return EndsOf(s, BoundarySegmentList.irowbound, ProblemVariables.NPBOUND, BoundarySegmentList.nbends);
}

void Append(int entry) {
  ProblemVariablesData& v = ProblemVariables;
  FieldSegmentList.isegment(++v.NPEG) = entry;
}

void BuildDefaultList() {
  ProblemVariablesData& v = ProblemVariables;
  IndexedVector<std::int32_t, 0>& list = FieldSegmentList.isegment;
  v.NPEG = 0;
  const bool rfCylindrical = v.KPROB == 1 && v.ICYLIN == 1;
  if (!rfCylindrical) {
    for (int s = 1; s <= v.NSEG; ++s) Append(s);
    return;
  }
  const BoundarySegmentListData& b = BoundarySegmentList;
  if (v.NCELL == 0) {
    // The axis and the left end wall carry no wall current; segments on the
    // right end column are listed as stem segments.
    for (int s = 1; s <= v.NSEG; ++s) {
      const SegmentEnds e = EndsOf(s);
      if (!e.known) {
        Append(s);
      } else if (!((e.k1 == 1 && e.k2 == 1) || (e.l1 == 1 && e.l2 == 1))) {
        Append(e.k1 == v.KMAX && e.k2 == v.KMAX ? -s : s);
      }
    }
    FindEndWallSegment(v.KMAX, b.irowbound, v.NPBOUND, b.nbends, list, v.NSEG);
  } else {
    for (int s = 1; s <= v.NSEG; ++s) {
      const SegmentEnds e = EndsOf(s);
      if (!e.known || !(e.l1 == 1 && e.l2 == 1)) Append(s);
    }
    FindEndWallSegment(1, b.irowbound, v.NPBOUND, b.nbends, list, v.NSEG);
    FindEndWallSegment(v.KMAX, b.irowbound, v.NPBOUND, b.nbends, list, v.NSEG);
  }
}

void RaiseBadEntry(int position, int segment) {
  const std::string at = IntegerTextTrimmed(position);
  const std::string number = IntegerTextTrimmed(segment);
  RaiseError(621,
             {"The FieldSegments list specifies an invalid segment number at segment-array",
              "location " + at + ".  Segment number = " + number + "."},
             "The FieldSegments list specifies an invalid segment number at segment-array location " + at +
                 "; segment number = " + number + ".");
}

// Entries out of range end the setup with 621; straight segments held at
// fixed values on both ends are dropped from an RF problem's list.
bool CheckEntries() {
  ProblemVariablesData& v = ProblemVariables;
  IndexedVector<std::int32_t, 0>& list = FieldSegmentList.isegment;
  const bool pruneFixed = v.KPROB == 1 && RunSettings.INCLUDEDIRICHLETSEGS == 0;
  const int drive = pruneFixed ? MeshPointArrays.irlax(v.NPINP) : 0;
  for (int i = 1; i <= v.NPEG;) {
    const int a = std::abs(list(i));
    if (a < 1 || a > v.NSEG) {
      RaiseBadEntry(i, a);
      return false;
    }
    if (pruneFixed) {
      const SegmentEnds e = EndsOf(a);
      const bool straight = e.k1 == e.k2 || e.l1 == e.l2;
      const bool fixedEnds = e.known && e.i1 != drive && e.i2 != drive && MeshPointArrays.kscat(e.i1) == 1 &&
                             MeshPointArrays.kscat(e.i2) == 1;
      if (e.known && straight && fixedEnds) {
        RemoveSegmentEntries(i, i, list, v.NSEG);
        continue;
      }
    }
    ++i;
  }
  return true;
}

// Plain segments ascending, then the stem segments by magnitude.
void SortEntries() {
  const int n = ProblemVariables.NPEG;
  IndexedVector<std::int32_t, 0>& list = FieldSegmentList.isegment;
  for (int i = 1; i <= n; ++i)
    if (list(i) < 0) list(i) = kStemOffset - list(i);
  for (int i = 1; i < n; ++i) {
    int smallest = i;
    for (int j = i + 1; j <= n; ++j)
      if (list(j) <= list(smallest)) smallest = j;
    if (smallest > i) SwapIntegers(list(i), list(smallest));
  }
  for (int i = 1; i <= n; ++i)
    if (list(i) > kStemOffset) list(i) = kStemOffset - list(i);
}

}  // namespace

void RemoveSegmentEntries(int first, int last, IndexedVector<std::int32_t, 0>& list, int /*nseg*/) {
  int& npeg = ProblemVariables.NPEG;
  const int removed = last - first + 1;
  for (int i = last + 1; i <= npeg; ++i) list(i - removed) = list(i);
  npeg -= removed;
}

void FindEndWallSegment(int k0, const IndexedVector<std::int32_t>& irowbound, int npbound,
                        const IndexedMatrix<std::int32_t>& nbends, IndexedVector<std::int32_t, 0>& isegment,
                        int nseg) {
  const int npeg = ProblemVariables.NPEG;
  auto onColumn = [&](int i, SegmentEnds* ends = nullptr) {
    const SegmentEnds e = EndsOf(std::abs(isegment(i)), irowbound, npbound, nbends);
    if (ends) *ends = e;
    return e.known && e.k1 == k0 && e.k2 == k0;
  };
  for (int start = 1; start <= npeg; ++start) {
    SegmentEnds e;
    if (!onColumn(start, &e) || (e.l1 != 1 && e.l2 != 1)) continue;
    // The wall runs away from the axis: down the list when this entry ends
    // on the axis, up the list when it starts there.
    const int step = e.l2 == 1 ? -1 : 1;
    int end = start;
    while (end + step >= 1 && end + step <= npeg && onColumn(end + step)) end += step;
    RemoveSegmentEntries(std::min(start, end), std::max(start, end), isegment, nseg);
    return;
  }
}

void SetupFieldSegments() {
  ProblemVariablesData& v = ProblemVariables;
  if (v.NPEG == -1) BuildDefaultList();
  // Every later step looks each entry up among the mesh's segments.
  if (v.NPEG > 0 && !CheckEntries()) return;
  if (v.NPEG > 0) SortEntries();
  FieldSegmentList.MaxListedSegment = 0;
  if (v.NPEG > 0) {
    int largest = FieldSegmentList.isegment(1);
    for (int i = 2; i <= v.NPEG; ++i) largest = std::max(largest, FieldSegmentList.isegment(i));
    FieldSegmentList.MaxListedSegment = largest;
  }
}

}  // namespace qz
