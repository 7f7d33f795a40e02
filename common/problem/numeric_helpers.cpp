/*
 * Computes volumes of revolution, dense matrix inverses, least-squares coefficients,
 * boundary-point matches and arc crossings. RevolutionVolume orders a triangle's corners by x with
 * SortThreeArrays, draws lines through them and adds up one or two bands from RevolvedBandVolume.
 * LeastSquaresFit sums its normal equations and solves them through InvertMatrix, taking a zero
 * determinant as failure. The shared problem variables, working values and mesh arrays are read
 * but not changed, so PI, NSEG and the tolerances must be set before the routines that use them
 * run.
 */
#include "common/problem/numeric_helpers.h"

#include <cmath>

#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"

namespace qz {

// Integrates PI (y2^2 - y1^2) exactly; q1 and q2 are the mean squares of the two lines over the
// interval. The line y = x over [0, 1] with the axis as inner line gives q2 = 1/3 and the cone
// volume PI/3.
double RevolvedBandVolume(double xa, double xb, double m1, double b1, double m2, double b2) {
  double s = xb * xb + xa * xa + xb * xa;
  double p = xa + xb;
  double q1 = ((1.0 / 3.0) * s * m1 + p * b1) * m1 + b1 * b1;
  double q2 = ((1.0 / 3.0) * s * m2 + p * b2) * m2 + b2 * b2;
  return ProblemVariables.PI * (xb - xa) * (q2 - q1);
}

namespace {

struct Line {
  double slope;
  double intercept;
};

// The two abscissas must differ; RevolutionVolume calls this just for edges wider than its
// tolerance.
Line Through(double xa, double ya, double xb, double yb) {
  double slope = (yb - ya) / (xb - xa);
  return {slope, ya - slope * xa};
}

double Band(double xa, double xb, const Line& inner, const Line& outer) {
  return RevolvedBandVolume(xa, xb, inner.slope, inner.intercept, outer.slope, outer.intercept);
}

}  // namespace

double RevolutionVolume(double x1, double y1, double x2, double y2, double x3, double y3) {
  double keys[3] = {x1, x2, x3};
  double ys[3] = {y1, y2, y3};
  // The sort moves three arrays in step; here the third has nothing to carry.
  double unused[3] = {0.0, 0.0, 0.0};
  SortThreeArrays(keys, ys, unused, 3);
  const double X1 = keys[0], X2 = keys[1], X3 = keys[2];
  const double Y1 = ys[0], Y2 = ys[1], Y3 = ys[2];
  const double t = WorkingValues.AbscissaTolerance;
  const double d12 = std::fabs(X1 - X2);
  const double d23 = std::fabs(X2 - X3);

  if (d12 < t && d23 > t) {  // the left edge is vertical
    Line e13 = Through(X1, Y1, X3, Y3);
    Line e23 = Through(X2, Y2, X3, Y3);
    return Y1 <= Y2 ? Band(X2, X3, e13, e23) : Band(X2, X3, e23, e13);
  }
  if (d23 < t && d12 > t) {  // the right edge is vertical
    Line e12 = Through(X1, Y1, X2, Y2);
    Line e13 = Through(X1, Y1, X3, Y3);
    return Y3 <= Y2 ? Band(X1, X2, e13, e12) : Band(X1, X2, e12, e13);
  }
  if (d12 > t && d23 > t) {
    Line e12 = Through(X1, Y1, X2, Y2);
    Line e13 = Through(X1, Y1, X3, Y3);
    Line e23 = Through(X2, Y2, X3, Y3);
    // Tells whether the middle corner lies above the long edge, which decides the inner line of
    // both bands. Corners (0,0), (1,1), (2,0) give y13 = 0 <= 1, so the volume is PI/3 + PI/3.
    double y13 = e13.slope * X2 + e13.intercept;  // height of the long edge at X2
    if (y13 <= Y2) return Band(X1, X2, e13, e12) + Band(X2, X3, e13, e23);
    return Band(X1, X2, e12, e13) + Band(X2, X3, e23, e13);
  }
  // Both gaps within the tolerance: the triangle is a vertical sliver and counts as no volume.
  return 0.0;
}

void InvertMatrix(std::span<double> matrix, int n, double& determinant) {
  auto a = [&](int i, int j) -> double& {
    return matrix[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 1)];
  };
  std::vector<int> pivotRow(static_cast<std::size_t>(n) + 1), pivotColumn(static_cast<std::size_t>(n) + 1);
  determinant = 1.0;
  for (int k = 1; k <= n; ++k) {
    double pivot = 0.0;
    int row = k, column = k;
    for (int i = k; i <= n; ++i)
      for (int j = k; j <= n; ++j)
        if (std::fabs(pivot) <= std::fabs(a(i, j))) {  // the last of equal magnitudes wins
          pivot = a(i, j);
          row = i;
          column = j;
        }
    pivotRow[static_cast<std::size_t>(k)] = row;
    pivotColumn[static_cast<std::size_t>(k)] = column;
    if (pivot == 0.0) {
      determinant = 0.0;
      return;
    }
    // One of the swapped rows is negated, which cancels the sign change of the exchange, so the
    // determinant stays the plain product of the pivots. The column swap below does the same.
    if (row > k)
      for (int j = 1; j <= n; ++j) {
        double hold = -a(k, j);
        a(k, j) = a(row, j);
        a(row, j) = hold;
      }
    if (column > k)
      for (int i = 1; i <= n; ++i) {
        double hold = -a(i, k);
        a(i, k) = a(i, column);
        a(i, column) = hold;
      }
    for (int i = 1; i <= n; ++i)
      if (i != k) a(i, k) = -(a(i, k) / pivot);
    // Column k already holds the negated multipliers, while row k must still be undivided here; it
    // is divided by the pivot afterwards.
    for (int i = 1; i <= n; ++i) {
      if (i == k) continue;
      for (int j = 1; j <= n; ++j)
        if (j != k) a(i, j) = a(k, j) * a(i, k) + a(i, j);
    }
    for (int j = 1; j <= n; ++j)
      if (j != k) a(k, j) = a(k, j) / pivot;
    determinant = pivot * determinant;
    a(k, k) = 1.0 / pivot;
  }
  // Undoes the exchanges in reverse order. A row swap of the matrix becomes a column swap of its
  // inverse, and the reverse.
  for (int k = n; k >= 1; --k) {
    int row = pivotRow[static_cast<std::size_t>(k)];
    if (row > k)
      for (int j = 1; j <= n; ++j) {
        double hold = a(j, k);
        a(j, k) = -a(j, row);
        a(j, row) = hold;
      }
    int column = pivotColumn[static_cast<std::size_t>(k)];
    if (column > k)
      for (int i = 1; i <= n; ++i) {
        double hold = a(k, i);
        a(k, i) = -a(column, i);
        a(column, i) = hold;
      }
  }
}

void SortThreeArrays(std::span<double> keys, std::span<double> second, std::span<double> third, int n) {
  for (int i = 0; i < n - 1; ++i) {
    int smallest = i;
    for (int j = i + 1; j < n; ++j)
      if (keys[static_cast<std::size_t>(j)] <= keys[static_cast<std::size_t>(smallest)]) smallest = j;
    if (smallest > i) {
      auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(smallest);
      SwapReals(keys[a], keys[b]);
      SwapReals(second[a], second[b]);
      SwapReals(third[a], third[b]);
    }
  }
}

// The result is a segment number, not a mesh point number. The search stops at the first match, so
// a caller can look for another by passing found + 1 as firstSegment.
void FindBoundaryPoint(int& found, double x, double y, int firstSegment, int selector) {
  found = 0;
  const auto& segments = BoundarySegmentList;
  for (int s = firstSegment; s <= ProblemVariables.NSEG; ++s) {
    // A segment without its end point (a damaged or empty segment) has no
    // boundary position to compare.
    const int position = segments.nbends(selector, s);
    if (position < 1 || position > segments.irowbound.High()) continue;
    int p = segments.irowbound(position);
    if (std::fabs(MeshPointArrays.xx(p) - x) < WorkingValues.PointMatchToleranceX() &&
        std::fabs(MeshPointArrays.yy(p) - y) < WorkingValues.PointMatchToleranceY()) {
      found = s;
      return;
    }
  }
}

bool LeastSquaresFit(int n, int m, const std::function<double(int, std::span<double>)>& basis,
                     std::vector<double>& coefficients) {
  std::vector<double> normal(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0);
  std::vector<double> right(static_cast<std::size_t>(m), 0.0);
  std::vector<double> values(static_cast<std::size_t>(m));
  for (int point = 1; point <= n; ++point) {
    // The values buffer is reused from point to point, so basis must fill all m entries on each
    // call.
    double value = basis(point, values);
    for (int i = 0; i < m; ++i) {
      right[static_cast<std::size_t>(i)] += values[static_cast<std::size_t>(i)] * value;
      for (int j = 0; j < m; ++j)
        normal[static_cast<std::size_t>(j * m + i)] += values[static_cast<std::size_t>(i)] * values[static_cast<std::size_t>(j)];
    }
  }
  double determinant = 0.0;
  InvertMatrix(normal, m, determinant);
  // On failure the caller's coefficients are left as they were.
  if (determinant == 0.0) return false;
  coefficients.assign(static_cast<std::size_t>(m), 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j)
      coefficients[static_cast<std::size_t>(i)] += normal[static_cast<std::size_t>(j * m + i)] * right[static_cast<std::size_t>(j)];
  return true;
}

double ArcRoot(double centre, double h, double low, double high, double start, double band) {
  const double lo = low + band, hi = high - band;
  const double plus = centre + h, minus = centre - h;
  // With centre 0, h 5, low 3, high 6 and band 0.1 the range is 3.1 to 5.9: 5 is inside and -5
  // lies below, so 5 is returned whatever start is.
  auto inside = [&](double v) { return lo <= v && v <= hi; };
  if (inside(plus) && minus < lo) return plus;
  if (inside(minus) && plus > hi) return minus;
  return std::fabs(plus - start) < std::fabs(minus - start) ? plus : minus;
}

}  // namespace qz
