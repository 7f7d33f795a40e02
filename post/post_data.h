// Run-wide data of the post-processor's own input: the cell, stem and
// surface-resistance tables of the segment file, the list of boundary
// segments the results are computed on, and the per-entry results. The
// segment list, the resistance table and the results are allocated afresh
// for every run; the cell and stem tables are fixed.
#pragma once

#include <cstdint>

#include "common/run/indexed.h"

namespace qz {

inline constexpr int kMaxCells = 60;
inline constexpr int kMaxStems = 183;

// The CELLDATA table: per cell Zstart, Zcenter, Zend (cm) and the phase in
// degrees (0 or less stands for PLCELL until the table is echoed).
struct CellGeometryTableData {
  IndexedArray<double, 1, kMaxCells> Zstart{};
  IndexedArray<double, 1, kMaxCells> Zcenter{};
  IndexedArray<double, 1, kMaxCells> Zend{};
  IndexedArray<double, 1, kMaxCells> Phase{};
  // The cells' total phase (rad) over Zend(NCELL) - Zstart(1), rad/cm; set
  // when the table is echoed.
  double CellPhasePerLength = 0.0;
};

// The STEMDATA table, cm: the Z position; a value whose sign tells a post
// coupler (> 0) from a stem and whose magnitude is the length; a value whose
// sign tells a full (> 0) from a half stem or post and whose magnitude is
// the radius.
struct StemPostTableData {
  IndexedArray<double, 1, kMaxStems> Z{};
  IndexedArray<double, 1, kMaxStems> LengthValue{};
  IndexedArray<double, 1, kMaxStems> RadiusValue{};
};

// The RESISTANCESEGMENTS table. The parameters and the option are indexed by
// segment number (1..NSEG), iresist by row: the segment of each row.
struct ResistanceSegmentTableData {
  IndexedVector<double> rhos, rss, tempks, tcs, residrs, rhors, temprs, alphats, tempcs, rfmus;
  IndexedVector<std::int32_t> iresist;
  IndexedVector<std::int32_t> irtypes;  // option 0..3; -1 while unset
};

// The boundary segments of the results, entries 1..NPEG: e > 0 names segment
// e, e < 0 segment |e| as a stem segment. Entry 0 holds no segment.
struct FieldSegmentListData {
  IndexedVector<std::int32_t, 0> isegment;
  int MaxListedSegment = 0;  // the largest entry of the final list
};

// Results per list entry j = 1..max(NPEG, 1), lengths in cm.
struct SegmentResultsData {
  IndexedVector<double> zbeg, rbeg, zend, rend;
  IndexedVector<double> zequ, requ;  // frequency shifts, MHz per mm (stem segment: MHz)
  IndexedVector<double> sege;        // peak surface field, MV/m
  IndexedVector<double> surface;     // conductor area, cm^2
  IndexedVector<double> wpow;        // power, W
};

extern CellGeometryTableData CellGeometryTable;
extern StemPostTableData StemPostTable;
extern ResistanceSegmentTableData ResistanceSegmentTable;
extern FieldSegmentListData FieldSegmentList;
extern SegmentResultsData SegmentResults;

// The segment list (0..NSEG, zero) and the resistance table (1..NSEG, every
// parameter unset, every option -1), allocated afresh for a run.
void AllocateSegmentTables();
// The resistance table's parameters unset and options -1 again (a new
// RESISTANCESEGMENTS table replaces an earlier one whole).
void ClearResistanceTable();
// POWER 0 and the four table counts -1 (no table read yet).
void ResetTableCounts();
// After the segment file: a cell, stem or resistance count still -1 becomes 0;
// NPEG stays -1 so that the default segment list is built.
void SettleTableCounts();
// The results, 1..max(NPEG, 1), allocated afresh and zero.
void AllocateSegmentResults();

}  // namespace qz
