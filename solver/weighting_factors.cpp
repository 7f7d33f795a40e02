/*
 * Computes the coupling coefficients of the difference equations and stores them in wt. For each
 * point that ForEachCoefficientPoint visits, 1/eps and two cotangents per surrounding triangle
 * give the plane coefficients. When ICYLIN is 1, a correction built from integrals along the
 * twelve segments of the dual cell is then subtracted. The segment integrals have a series and a
 * logarithmic form, chosen by the relative change of radius.
 */
#include "solver/weighting_factors.h"

#include <array>
#include <cmath>

#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "solver/mesh_neighbours.h"
#include "solver/solver_data.h"

namespace qz {

void SegmentIntegralsBySeries(double z1, double r1, double z2, double r2, double& alpha, double& beta) {
  const double dz = z2 - z1;
  const double s = r1 + r2;
  const double u = (r2 - r1) / s;
  // q is (atanh(u)/u - 1)/u cut after three terms; the first one dropped, u^7/9, is about 1e-15 at
  // u = 0.01. With r1 = r2, q is 0 and the results are -dz/s and dz/s.
  const double q = u * ((0.2 * u * u + 1.0 / 3.0) + u * u * u * u / 7.0);
  alpha = (q - 1.0 - u * q) * dz / s;
  beta = (1.0 + q + u * q) * dz / s;
}

// Needs positive, different radii: dr is a divisor, and for nearly equal radii the subtraction of
// 1 cancels most digits.
void SegmentIntegralsByLogarithm(double z1, double r1, double z2, double r2, double& alpha, double& beta) {
  const double dz = z2 - z1;
  const double dr = r2 - r1;
  const double g = dz / dr;
  const double lam = std::log(r2 / r1);
  alpha = (r1 * lam / dr - 1.0) * g;
  beta = (r2 * lam / dr - 1.0) * g;
}

void SegmentIntegrals(double z1, double r1, double z2, double r2, double& alpha, double& beta) {
  const double u = (r2 - r1) / (r1 + r2);
  // For example, radii 1 and 1.02 give u = 0.0099 and the series, 1 and 1.03 give 0.0148 and the
  // logarithm.
  if (std::fabs(u) <= 0.01)
    SegmentIntegralsBySeries(z1, r1, z2, r2, alpha, beta);
  else
    SegmentIntegralsByLogarithm(z1, r1, z2, r2, alpha, beta);
}

namespace {

// The 1/r correction of point I: C_0..C_6 from the integrals along the
// twelve segments of its dual cell, subtracted 18 times from wt.
void CylindricalCorrection(int i, const PointNeighbours& nb, const TriangleMaterials& material,
                           const std::array<double, 8>& e) {
  const IndexedVector<double>& x = MeshPointArrays.xx;
  const IndexedVector<double>& y = MeshPointArrays.yy;
  // Ring points 1..13: 2j-1 the midpoint of the edge to neighbour j, 2j the
  // centroid of triangle j+1; point 13 is point 1.
  std::array<double, 14> z{}, r{};
  for (int j = 1; j <= 6; ++j) {
    const int nj = nb(j);
    const int nj1 = nb(j + 1);
    z[2 * j - 1] = x(i) + 0.5 * (x(nj) - x(i));
    r[2 * j - 1] = y(i) + 0.5 * (y(nj) - y(i));
    const double mz = x(nj1) + 0.5 * (x(nj) - x(nj1));
    const double mr = y(nj1) + 0.5 * (y(nj) - y(nj1));
    z[2 * j] = x(i) + (2.0 / 3.0) * (mz - x(i));
    r[2 * j] = y(i) + (2.0 / 3.0) * (mr - y(i));
  }
  z[13] = z[1];
  r[13] = r[1];

  // Segment s runs from ring point s to s+1; segments 2j-1 and 2j lie in
  // triangle j+1 (triangle 7 is triangle 1).
  std::array<double, 13> alpha{}, beta{};
  for (int s = 1; s <= 12; ++s) {
    int t = (s + 1) / 2 + 1;
    if (t == 7) t = 1;
    const int m = material[static_cast<std::size_t>(t)];
    if (m >= 1 && m <= 5 && m <= ProblemVariables.MaterialCount)
      SegmentIntegrals(z[s], r[s], z[s + 1], r[s + 1], alpha[s], beta[s]);
  }

  std::array<double, 7> c{};
  double c0 = 0.0;
  for (int j = 1; j <= 6; ++j) {
    const int b = 2 * j - 1;
    // Segments d and cc lie in triangle j, b and b + 1 in triangle j+1: for j = 3 these are 3, 4
    // and 5, 6. For j = 1 the first pair wraps round to 11 and 12.
    const int cc = j == 1 ? 12 : 2 * j - 2;
    const int d = j == 1 ? 11 : 2 * j - 3;
    const double ej = e[static_cast<std::size_t>(j)];
    const double ej1 = e[static_cast<std::size_t>(j + 1)];
    const double zj = 2.0 * (ej * beta[cc] - ej1 * alpha[b]) + 3.0 * (ej1 * beta[b] - ej * alpha[cc]);
    const double wj = ej1 * beta[b + 1] - ej * alpha[d];
    c[j] = 2.0 * wj + zj;
    c0 = c0 - zj;
  }
  PointWeights& wt = SolverWorkArrays.wt;
  for (int j = 1; j <= 6; ++j) wt(j, i) = wt(j, i) - 18.0 * c[j];
  wt(0, i) = wt(0, i) - 18.0 * c0;
}

}  // namespace

// Points not visited are never written, which is why wt must be zero on entry.
void BuildWeightingFactors() {
  const IndexedVector<double>& x = MeshPointArrays.xx;
  const IndexedVector<double>& y = MeshPointArrays.yy;
  const IndexedVector<double, 0>& reps = MaterialSolverArrays.reps;
  PointWeights& wt = SolverWorkArrays.wt;
  const int nmat = ProblemVariables.MaterialCount;
  const bool cylindrical = ProblemVariables.ICYLIN == 1;

  ForEachCoefficientPoint([&](int i, const PointNeighbours& nb, const TriangleMaterials& material) {
    // Per triangle: 1/eps, and the cotangents at neighbours j-1 and j.
    std::array<double, 8> e{}, a{}, b{};
    for (int j = 1; j <= 6; ++j) {
      const int m = material[static_cast<std::size_t>(j)];
      // A skipped triangle keeps zero e, a and b, so it adds nothing to either neighbour's
      // coefficient.
      if (m < 1 || m > nmat) continue;
      e[static_cast<std::size_t>(j)] = reps(m);
      const double area = TriangleAreaAround(i, nb, j);
      a[static_cast<std::size_t>(j)] = AngleCotangent(x, y, nb(j - 1), i, nb(j), area);
      b[static_cast<std::size_t>(j)] = AngleCotangent(x, y, nb(j), i, nb(j - 1), area);
    }
    // Neighbour 6 reads triangle 7 below and in the correction, so the copy must follow the loop.
    e[7] = e[1];
    a[7] = a[1];
    b[7] = b[1];

    double sum = 0.0;
    for (int j = 1; j <= 6; ++j) {
      const auto u = static_cast<std::size_t>(j);
      // Both angles lie opposite the edge to neighbour j. With reps 1, two angles of 45 degrees
      // give 54 * (1 + 1) = 108, two right angles 0.
      wt(j, i) = 54.0 * (e[u] * a[u] + e[u + 1] * b[u + 1]);
      sum += wt(j, i);
    }
    wt(0, i) = sum;

    if (cylindrical) CylindricalCorrection(i, nb, material, e);
  });
}

}  // namespace qz
