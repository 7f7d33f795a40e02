// The block inversion as the trial solve first did it, one pivot step at a
// time over every column: the reference the grouped, vectorised and
// threaded inversion must match bit for bit. Tests and benchmarks install
// ReferenceBlockInversion in its place.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qz::testing::reference {

// col += g x over the n rows (g is 0 in the pivot row).
inline void UpdateColumn(double* __restrict col, const double* __restrict g, double x, int n) {
  for (int i = 0; i < n; ++i) col[i] += g[i] * x;
}

inline void UpdateFourColumns(double* __restrict c0, double* __restrict c1, double* __restrict c2, double* __restrict c3,
                       const double* __restrict g, double x0, double x1, double x2, double x3, int n) {
  for (int i = 0; i < n; ++i) {
    const double gi = g[i];
    c0[i] += gi * x0;
    c1[i] += gi * x1;
    c2[i] += gi * x2;
    c3[i] += gi * x3;
  }
}

// Gauss-Jordan inversion of the n x n block bb (column by column, 0-based
// here) in place with row pivoting, applied to r alongside. A diagonal
// element that is exactly zero when its column is reached becomes 1 and its
// column is not eliminated. Each element gets the row operations of the
// row-wise formulation in the same order; they run here column by column so
// that the inner loop walks contiguous memory.
inline void InvertBlock(double* __restrict bb, double* __restrict r, std::int32_t* __restrict pivot, double* __restrict g,
                 std::int32_t* __restrict columns, int n) {
  const auto un = static_cast<std::size_t>(n);
  for (int k = 0; k < n; ++k) {
    double* colk = bb + static_cast<std::size_t>(k) * un;
    if (colk[k] == 0.0) {
      colk[k] = 1.0;
      pivot[k] = k + 1;
      continue;
    }
    int m = k;
    double largest = std::fabs(colk[k]);
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(colk[i]) > largest) {
        largest = std::fabs(colk[i]);
        m = i;
      }
    }
    pivot[k] = m + 1;
    if (m != k) {
      for (std::size_t j = 0; j < un; ++j)
        std::swap(bb[j * un + static_cast<std::size_t>(m)], bb[j * un + static_cast<std::size_t>(k)]);
      std::swap(r[m], r[k]);
    }
    const double f = 1.0 / colk[k];
    colk[k] = 1.0;
    for (std::size_t j = 0; j < un; ++j) bb[j * un + static_cast<std::size_t>(k)] *= f;
    r[k] *= f;
    // Multipliers of the other rows, whose column-k elements restart from 0
    // (column k then becomes g times the scaled pivot f). Row k gets the
    // multiplier 0: adding 0 times its own nonzero element leaves it as it is.
    for (int i = 0; i < n; ++i) {
      g[i] = -colk[i];
      colk[i] = 0.0;
    }
    g[k] = 0.0;
    colk[k] = f;
    // Columns whose row-k element is zero take no update; the others go four
    // at a time, so that each multiplier loaded serves four columns.
    int active = 0;
    for (int j = 0; j < n; ++j)
      if (bb[static_cast<std::size_t>(j) * un + static_cast<std::size_t>(k)] != 0.0) columns[active++] = j;
    int c = 0;
    for (; c + 4 <= active; c += 4) {
      double* c0 = bb + static_cast<std::size_t>(columns[c]) * un;
      double* c1 = bb + static_cast<std::size_t>(columns[c + 1]) * un;
      double* c2 = bb + static_cast<std::size_t>(columns[c + 2]) * un;
      double* c3 = bb + static_cast<std::size_t>(columns[c + 3]) * un;
      UpdateFourColumns(c0, c1, c2, c3, g, c0[k], c1[k], c2[k], c3[k], n);
    }
    for (; c < active; ++c) {
      double* col = bb + static_cast<std::size_t>(columns[c]) * un;
      UpdateColumn(col, g, col[k], n);
    }
    const double rk = r[k];
    if (rk != 0.0)
      for (int i = 0; i < n; ++i) r[i] += g[i] * rk;
  }
  for (int k = n - 1; k >= 0; --k) {
    const int m = pivot[k] - 1;
    if (m != k)
      std::swap_ranges(bb + static_cast<std::size_t>(m) * un, bb + static_cast<std::size_t>(m + 1) * un,
                       bb + static_cast<std::size_t>(k) * un);
  }
}

}  // namespace qz::testing::reference

namespace qz::testing {

// The reference with the signature of BlockInversion (one thread always).
inline bool ReferenceBlockInversion(double* bb, double* r, std::int32_t* pivot, int n, int /*threads*/) {
  static std::vector<double> g;
  static std::vector<std::int32_t> columns;
  g.assign(static_cast<std::size_t>(n), 0.0);
  columns.assign(static_cast<std::size_t>(n), 0);
  reference::InvertBlock(bb, r, pivot, g.data(), columns.data(), n);
  return true;
}

}  // namespace qz::testing
