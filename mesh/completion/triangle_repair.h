// Bad triangles among the points that the smoothing does not move: each
// inverted or nearly flat triangle of a region is listed and one of its
// corners is freed, so that the next smoothing can straighten it.
#pragma once

#include <string>

namespace qz {

// Lists the bad triangles owned by fixed points and frees one corner of
// each where one may move; returns the number of corners freed.
int FindBadTriangles();

// Lets point i move in the smoothing (with region 1's triangle kind),
// counts it and lists it.
void AllowPointToMove(int i, int& count);

// The listing block of one bad triangle owned by node i = (k, l), with third
// corner j: which is "upper" or "lower", what completes "has a <what> zero
// area:", area in cm^2.
void ReportBadTriangle(const std::string& which, const std::string& what, int i, int j, int k, int l, double area);

}  // namespace qz
