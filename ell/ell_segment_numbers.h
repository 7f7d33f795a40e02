// Segment numbers of the mesh. The mesh generator inserts a boundary point
// wherever a segment of the outline crosses a line region, so an outline
// segment may become several mesh segments, and every later segment moves up
// by the points inserted before it. The post-processor numbers segments as
// the mesh has them.
#pragma once

#include <vector>

namespace qz {

// An outline point as the mesh generator reads it (cm): the end of a straight
// segment (kind 1) or of an arc (kind 2) of the axis-parallel ellipse about
// (Xc, Yc) with semi-axes A along X and B along Y.
struct EllMeshPoint {
  int Kind = 1;
  double X = 0.0;
  double Y = 0.0;
  double Xc = 0.0;
  double Yc = 0.0;
  double A = 0.0;
  double B = 0.0;
};

// For each segment s (from point s to point s + 1, s = 1 .. size - 1) of the
// outline, the number of points the mesh generator inserts in it: a crossing
// with a line region at X = xLines[i] (all of them first), then at
// Y = yLines[j], counts when it lies at least 1e-8 scale inside the bounding
// box of the piece of segment that holds it and is not an end of that piece
// (within 1e-5 scale); scale is the mesh's smallest line-region spacing. The
// result has the outline's size; element 0 is unused.
std::vector<int> LineCrossingPoints(const std::vector<EllMeshPoint>& outline, const std::vector<double>& xLines,
                                    const std::vector<double>& yLines, double scale);

// The mesh segments that the outline segments first .. last become, in their
// order, given the points inserted per outline segment (as above).
std::vector<int> MeshSegmentNumbers(const std::vector<int>& inserted, int first, int last);

// The current outline as the mesh-generator input gives it, its numbers read
// back from their text there.
std::vector<EllMeshPoint> WrittenOutline();

// The Y line regions the mesh-generator input gives (none for a uniform
// mesh), read back from their text there.
std::vector<double> WrittenYLineRegions();

}  // namespace qz
