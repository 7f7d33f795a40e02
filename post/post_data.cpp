/*
 * Holds the post-processor's tables and sizes them for a run. The segment tables follow NSEG,
 * while the results follow NPEG and so must be allocated once the segment list has settled that
 * count. Table counts start at -1, which keeps a table not yet read apart from a count of 0.
 */
#include "post/post_data.h"

#include <algorithm>

#include "common/problem/problem_constants.h"

namespace qz {

CellGeometryTableData CellGeometryTable;
StemPostTableData StemPostTable;
ResistanceSegmentTableData ResistanceSegmentTable;
FieldSegmentListData FieldSegmentList;
SegmentResultsData SegmentResults;

namespace {

int SegmentCount() { return std::max(ProblemVariables.NSEG, 0); }

}  // namespace

// The row list iresist keeps its entries; only the values indexed by segment number are reset.
void ClearResistanceTable() {
  ResistanceSegmentTableData& r = ResistanceSegmentTable;
  const int n = SegmentCount();
  for (auto* a : {&r.rhos, &r.rss, &r.tempks, &r.tcs, &r.residrs, &r.rhors, &r.temprs, &r.alphats, &r.tempcs,
                  &r.rfmus})
    a->Allocate(n, kUnsetReal);
  r.irtypes.Allocate(n, -1);
}

void AllocateSegmentTables() {
  const int n = SegmentCount();
  // Assigning a new object also returns MaxListedSegment to 0, which allocating isegment alone
  // would not do.
  FieldSegmentList = FieldSegmentListData();
  FieldSegmentList.isegment.Allocate(n, 0);
  ResistanceSegmentTable = ResistanceSegmentTableData();
  ResistanceSegmentTable.iresist.Allocate(n, 0);
  ClearResistanceTable();
}

void ResetTableCounts() {
  ProblemVariablesData& v = ProblemVariables;
  v.POWER = 0.0;
  v.NCELL = -1;
  v.NSTEM = -1;
  v.NPEG = -1;
  v.NRESIST = -1;
}

void SettleTableCounts() {
  ProblemVariablesData& v = ProblemVariables;
  for (int* count : {&v.NCELL, &v.NSTEM, &v.NRESIST})
    if (*count == -1) *count = 0;
}

void AllocateSegmentResults() {
  SegmentResultsData& s = SegmentResults;
  const int n = std::max(ProblemVariables.NPEG, 1);
  for (auto* a : {&s.zbeg, &s.rbeg, &s.zend, &s.rend, &s.zequ, &s.requ, &s.sege, &s.surface, &s.wpow})
    a->Allocate(n, 0.0);
}

}  // namespace qz
