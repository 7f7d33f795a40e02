// Region and boundary-point input: the first pass over region 1 that finds
// the problem's extents, the reading of one PO point (its completion, checks,
// listing row and place on the logical mesh), and the description of the
// segment that ends at a point of a region.
#pragma once

#include <cstdint>
#include <string>

#include "common/run/indexed.h"

namespace qz {

inline constexpr int kPointRowLength = 120;

// The segment last handed to CheckConsecutivePoints (cm, radians): centre,
// start and end point, end angles (arcs only) and bounding box.
struct SegmentGeometryData {
  double Xc = 0.0;
  double Yc = 0.0;
  double X1 = 0.0;
  double X2 = 0.0;
  double Y1 = 0.0;
  double Y2 = 0.0;
  double Phi1 = 0.0;
  double Phi2 = 0.0;
  double Xmin = 0.0;
  double Xmax = 0.0;
  double Ymin = 0.0;
  double Ymax = 0.0;
};
extern SegmentGeometryData SegmentGeometry;

// The listing row of one boundary point (120 characters), shared with the
// path finder's rows of segment end points.
struct BoundaryInputData {
  std::string PointRowText = std::string(kPointRowLength, ' ');
};
extern BoundaryInputData BoundaryInput;

// Outside tuning mode, before the regions are read for real: checks that the
// input has a REG namelist followed by PO namelists and that region 1 is
// closed, and finds GeometryExtents (user units) and the closure tolerances
// W40, W41 from region 1. Errors 102, 103, 140-142 (320 when region 1 has
// more points than maxinput), and those of ReadBoundaryPoint.
void ScanRegions();

// The PO namelist just read as point RegionPointCount of region IREG: lengths
// into cm, the end point and the arc's centre and axes completed, the data
// checked. pass 0 (ScanRegions) stores the point in the scan's own arrays;
// pass 1 (the region pass) also lists it, checks it against the problem box,
// places it on the logical mesh and enters it in the global list. Errors
// 330-343, 352; warning 126.
void ReadBoundaryPoint(int pass);

// The segment that ends at point N (N >= 2) of the given arrays: Kind and
// the shape (centre, axes, hyperbola parameter Radius; unset where the kind
// has none), its ends, end angles and bounding box. Every argument before N
// is an output. Errors 342 (the two points coincide) and 343 (an arc's
// centre on its start point).
void CheckConsecutivePoints(int& Kind, double& Xc, double& Yc, double& A, double& B, double& X1, double& Y1,
                            double& X2, double& Y2, double& Theta, double& Radius, double& Phi1, double& Phi2,
                            double& Xmin, double& Xmax, double& Ymin, double& Ymax, int& N,
                            IndexedVector<double>& xz2s, IndexedVector<double>& yz2s, IndexedVector<double>& x2s,
                            IndexedVector<double>& y2s, IndexedVector<double>& a2s, IndexedVector<double>& b2s,
                            IndexedVector<std::int32_t>& nts, int& capacity);

// Presets the PO variables before a PO namelist is read (NT 1, the rest not
// given).
void PresetPointValues();

// Error 341 for the hyperbolic segment that ends at point n of the current
// region, as SegmentGeometry and RADIUS describe it.
void ReportHyperbolaError(int n);

// True when the point just read by the region pass (the third or a later of
// its region) lies on the region's first point: the region is closed there.
bool RegionClosedAtPoint();

// CheckConsecutivePoints for point N of the current region's work arrays,
// into SegmentGeometry and the PO variables NT, A, B, THETA, RADIUS.
void DescribeRegionSegment(int& N);

}  // namespace qz
