// Fields, wall power and frequency shifts on the listed boundary segments:
// the fields at every boundary point and edge midpoint, the surface
// resistance, the power on the conductor edges, the peak fields and the
// perturbation-rule frequency shifts of a small wall displacement; stem
// segments carry the power and shift of the drift-tube stems along them.
#pragma once

#include "common/problem/problem_constants.h"

namespace qz {

// Working values of the power work: the stem radius (cm) and the conductor
// area of the listed segments, stems and posts (cm^2).
inline double& StemRadiusCm() { return WorkingValues.W(5); }
inline double& TotalConductorArea() { return WorkingValues.W(17); }

// Material numbers of the two triangles that share the edge I-J; both 0 when
// J is not a neighbour of I.
void EdgeMaterials(int I, int J, int& m1, int& m2);

// The frequency-shift integral of segment s into ShiftIntegral: mode 0 stem,
// 1 displacement along Z, 2 along R (any other mode adds nothing).
void SegmentShiftIntegral(int mode, int s);

// Every entry of the field segment list: listing, SegmentResults, peak
// fields, POWER, conductor area, HCORNER.
void SegmentFieldsAndPower();

// The surface resistance (Ohm) of segment s by its option; false for an
// option outside 0..3 (Rs then unchanged).
bool SegmentSurfaceResistance(int s, double& rs);

}  // namespace qz
