// The horizontal (R) line regions of the logical mesh of a graded mesh: fine
// rows near the axis and under the bore, coarser rows between, and rows of the
// finest spacing from the bore up to the equator.
#pragma once

#include "common/run/indexed.h"
#include "common/problem/problem_constants.h"

namespace qz {

inline constexpr int kEllLineRegions = 10;

// Regions 1..10, each a physical coordinate (cm) and a logical row; a region
// not set holds the unset value and row 0. Of the X regions only the first is
// set.
struct EllLineRegionsData {
  IndexedArray<double, 1, kEllLineRegions> YRegion = Unset();
  IndexedArray<int, 1, kEllLineRegions> YRow{};
  IndexedArray<double, 1, kEllLineRegions> XRegion = Unset();
  IndexedArray<int, 1, kEllLineRegions> XRow{};
  int EllRowMax = 0;  // row of Y = Req, the top of the mesh

  static IndexedArray<double, 1, kEllLineRegions> Unset() {
    IndexedArray<double, 1, kEllLineRegions> a;
    a.Fill(kUnsetReal);
    return a;
  }
};

extern EllLineRegionsData EllLineRegions;

// The Y regions from 2 on that lie below the equator: those the mesh-generator
// input lists when the mesh is graded.
int EllWrittenYRegionCount();

// Sets the Y line regions of the current outline when INCREMENT exceeds 1
// (else leaves them as they are) and snaps them onto nearby outline points.
// geometryError is 0, or 1 when the logical mesh (graded or uniform) would
// hold more than kMaxLogicalMeshPoints points: the error box has then been shown.
void SetGradedLineRegions(int& geometryError);

}  // namespace qz
