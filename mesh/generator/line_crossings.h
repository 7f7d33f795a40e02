// Crossings of line regions with region boundaries: every point where a
// segment of the current region crosses an X or Y line region becomes an
// extra boundary point on that line region's column or row. Also the report
// that the region work arrays or the fixed-point list are full.
#pragma once

#include <string>

namespace qz {

// Inserts the points where the current region's segments cross the line
// regions, X line regions first. Warnings 135, 136; errors 323, 341 and
// those of the placement (345, 346).
void CheckLineCrossings();

// Inserts the point (x, y) (cm) at position n of the current region's work
// arrays, splitting the segment that ends there (of the given kind, whose
// shape CheckConsecutivePoints left in SegmentGeometry and the PO
// variables). k, l (-1 = not fixed) receive its node; the placement may move
// the point. Error 323 when the arrays are full.
void InsertBoundaryPoint(double& x, double& y, int& n, int& kind, int& k, int& l);

// Reports a full boundary-point array (ErrorNumber 320..323, set by the
// caller) with the advice on BNDMULT; with BNDMULT at its default the
// suggested value is stored in it.
void CheckBoundaryCapacity();

// What was being done when the boundary-point arrays of error 320..323
// overflowed.
std::string OverflowPhrase(int errorNumber);

// The closing sentence of the error boxes that ask for a fault to be reported.
std::string SupportRequestText();

}  // namespace qz
