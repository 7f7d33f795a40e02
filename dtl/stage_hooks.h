// The two routines of the tuning program that the shared stages call back
// in every run: the segment-file writer (from the mesh completion, once the
// boundary segments are known) and the sum of the post-processor's frequency
// shifts into the tuning rates (from the post-processor, last).
#pragma once

namespace qz {

inline constexpr int kDtlSegFileUnit = 23;

// Boundary segments of the current mesh that make up the parts of the
// half-cell outline, first and last; 0 when not found.
struct DtlSegmentRangesData {
  int TankWallFirst = 0, TankWallLast = 0;
  int FaceFirst = 0, FaceLast = 0;
  int StemFirst = 0, StemLast = 0;
  int DriftTubeFirst = 0, DriftTubeLast = 0;
  // The sums of the last run: df/dr over the tank wall and the drift tube,
  // df/dz over the face.
  double TankSum = 0.0, DriftTubeSum = 0.0, FaceSum = 0.0;
  // Set when the segment file of the run could not be written: the cell
  // fails once the chain has ended.
  bool SegmentFileFailed = false;
};
extern DtlSegmentRangesData DtlSegmentRanges;

// Finds the ranges, logs them and writes DtlProblem.SegFileName. An old
// file of that name that cannot be replaced is removed, so that the
// post-processor never reads a stale one; the failure is reported in the run
// log and a box, and SegmentFileFailed set.
void WriteDtlSegmentFile();

// Sums the listed segments' frequency shifts over the ranges, logs the sums
// and sets CellTuningState.TuningRate by the vary code.
void SumDtlFrequencyShifts();

// Makes the two routines the stages' hooks.
void RegisterDtlStageHooks();

}  // namespace qz
