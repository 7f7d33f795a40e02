#include "ell/ell_segment_numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "common/text/number_format.h"
#include "common/problem/numeric_helpers.h"
#include "ell/ell_line_regions.h"
#include "ell/ell_outline.h"

namespace qz {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kAngleZero = 2.220446049250313e-16;

// The bounding box of the segment from p to q, as the mesh generator takes
// it: an arc runs the short way round (half a turn counterclockwise) and its
// box reaches the ellipse's extreme where the arc passes one.
struct Box {
  double Xmin, Xmax, Ymin, Ymax;
};

Box SegmentBox(const EllMeshPoint& p, const EllMeshPoint& q) {
  Box b{std::min(p.X, q.X), std::max(p.X, q.X), std::min(p.Y, q.Y), std::max(p.Y, q.Y)};
  if (q.Kind != 2) return b;
  auto angle = [](double dy, double dx) {
    const double phi = dy == 0.0 && dx == 0.0 ? 0.0 : std::atan2(dy, dx);
    return std::fabs(phi) < kAngleZero ? 0.0 : phi;
  };
  double phi1 = angle(p.Y - q.Yc, p.X - q.Xc);
  if (phi1 < 0.0) phi1 += 2.0 * kPi;
  double phi2 = angle(q.Y - q.Yc, q.X - q.Xc);
  while (phi1 >= kPi + phi2) phi2 += 2.0 * kPi;
  while (phi2 > kPi + phi1) phi2 -= 2.0 * kPi;
  const double lo = std::min(phi1, phi2), hi = std::max(phi1, phi2);
  auto passes = [&](double a, double c) { return (lo < a && a < hi) || (lo < c && c < hi); };
  if (passes(0.0, 2.0 * kPi)) b.Xmax = q.Xc + q.A;
  if (passes(kPi, 3.0 * kPi)) b.Xmin = q.Xc - q.A;
  if (passes(0.5 * kPi, 2.5 * kPi)) b.Ymax = q.Yc + q.B;
  if (passes(1.5 * kPi, -0.5 * kPi)) b.Ymin = q.Yc - q.B;
  return b;
}

// A number as the mesh generator reads it from its text in the input file.
double Written(double value) { return std::strtod(FormatReal(value).c_str(), nullptr); }

}  // namespace

std::vector<int> LineCrossingPoints(const std::vector<EllMeshPoint>& outline, const std::vector<double>& xLines,
                                    const std::vector<double>& yLines, double scale) {
  const double band = 1e-8 * scale, node = 1e-5 * scale;
  // points[i] ends the segment origin[i] of the outline it is a piece of.
  std::vector<EllMeshPoint> points = outline;
  std::vector<int> origin(points.size());
  for (std::size_t i = 0; i < origin.size(); ++i) origin[i] = static_cast<int>(i);
  for (const bool xLine : {true, false}) {
    const std::vector<double>& lines = xLine ? xLines : yLines;
    std::size_t n = 1;
    while (!lines.empty() && n < points.size()) {
      const EllMeshPoint& p = points[n - 1];
      const EllMeshPoint q = points[n];
      const Box b = SegmentBox(p, q);
      const double low = xLine ? b.Xmin : b.Ymin, high = xLine ? b.Xmax : b.Ymax;
      bool found = false;
      EllMeshPoint cut = q;
      for (const double c : lines) {
        if (!(low + band <= c && c <= high - band)) continue;
        double other = 0.0;
        if (q.Kind == 2) {
          const double r = xLine ? (c - q.Xc) / q.A : (c - q.Yc) / q.B;
          const double h = (xLine ? q.B : q.A) * std::sqrt(std::max(0.0, 1.0 - r * r));
          other = xLine ? ArcRoot(q.Yc, h, b.Ymin, b.Ymax, p.Y, band) : ArcRoot(q.Xc, h, b.Xmin, b.Xmax, p.X, band);
        } else {
          other = xLine ? p.Y + (c - p.X) * (q.Y - p.Y) / (q.X - p.X) : p.X + (c - p.Y) * (q.X - p.X) / (q.Y - p.Y);
        }
        const double x = xLine ? c : other, y = xLine ? other : c;
        // A crossing at an end of the piece is that end.
        if ((std::fabs(x - p.X) < node && std::fabs(y - p.Y) < node) ||
            (std::fabs(x - q.X) < node && std::fabs(y - q.Y) < node))
          continue;
        cut.X = x;
        cut.Y = y;
        found = true;
        break;
      }
      if (!found) {
        ++n;
        continue;
      }
      // The piece now ends at the crossing; the rest of it follows.
      points.insert(points.begin() + static_cast<std::ptrdiff_t>(n), cut);
      const int piece = origin[n];
      origin.insert(origin.begin() + static_cast<std::ptrdiff_t>(n), piece);
    }
  }
  std::vector<int> inserted(outline.size(), 0);
  for (std::size_t i = 1; i < origin.size(); ++i) ++inserted[static_cast<std::size_t>(origin[i])];
  for (std::size_t s = 1; s < inserted.size(); ++s) --inserted[s];
  return inserted;
}

std::vector<int> MeshSegmentNumbers(const std::vector<int>& inserted, int first, int last) {
  std::vector<int> numbers;
  int mesh = 1;  // the first mesh segment of outline segment s
  for (int s = 1; s <= last; ++s) {
    const int pieces = 1 + (s < static_cast<int>(inserted.size()) ? inserted[static_cast<std::size_t>(s)] : 0);
    if (s >= first)
      for (int k = 0; k < pieces; ++k) numbers.push_back(mesh + k);
    mesh += pieces;
  }
  return numbers;
}

std::vector<EllMeshPoint> WrittenOutline() {
  std::vector<EllMeshPoint> outline;
  const EllBoundaryPointsData& b = EllBoundaryPoints;
  for (int i = 1; i <= b.EllBoundaryCount; ++i) {
    const EllBoundaryPoint& point = b.Point(i);
    EllMeshPoint m;
    if (point.Kind == kEllArcPoint) {
      m.Kind = 2;
      m.Xc = Written(point.X0);
      m.Yc = Written(point.Y0);
      m.X = m.Xc + Written(point.X);
      m.Y = m.Yc + Written(point.Y);
      if (point.A > 0.0) {
        m.A = Written(point.A);
        m.B = m.A / Written(point.AOVRB);
      } else {
        m.A = m.B = std::sqrt((m.Xc - m.X) * (m.Xc - m.X) + (m.Yc - m.Y) * (m.Yc - m.Y));  // a circle
      }
    } else {
      m.X = Written(point.X);
      m.Y = Written(point.Y);
    }
    outline.push_back(m);
  }
  return outline;
}

std::vector<double> WrittenYLineRegions() {
  std::vector<double> lines;
  if (MeshSpacingTable.Increment() <= 1.0) return lines;
  for (int k = 2; k <= EllWrittenYRegionCount() + 1; ++k) lines.push_back(Written(EllLineRegions.YRegion(k)));
  return lines;
}

}  // namespace qz
