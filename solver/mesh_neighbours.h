// The six neighbours of a point of the logical mesh and the six triangles
// around it, as the solver's difference equations number them.
#pragma once

#include <array>

#include "common/problem/mesh_arrays.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"

namespace qz {

// Point I = L*IMAX + K + 1, p = L mod 2: n(1) upper right I+IMAX+p, n(2)
// upper left, n(3) left, n(4) lower left, n(5) lower right I-IMAX+p, n(6)
// right. n(0) repeats n(6) and n(7) repeats n(1).
struct PointNeighbours {
  std::array<int, 8> n{};
  int operator()(int j) const { return n[static_cast<std::size_t>(j)]; }
};

inline PointNeighbours NeighboursOf(int i, int imax) {
  const int p = ((i - 1) / imax) % 2;
  PointNeighbours nb;
  nb.n[1] = i + imax + p;
  nb.n[2] = i + imax + p - 1;
  nb.n[3] = i - 1;
  nb.n[4] = i - imax + p - 1;
  nb.n[5] = i - imax + p;
  nb.n[6] = i + 1;
  nb.n[0] = nb.n[6];
  nb.n[7] = nb.n[1];
  return nb;
}

// Region of triangle j around point I (triangle j lies between neighbours
// j-1 and j): iregup(I), iregdn(n2), iregup(I-1), iregdn(I-1), iregup(n4),
// iregdn(I).
inline std::array<int, 7> TriangleRegions(int i, const PointNeighbours& nb) {
  const MeshPointArraysData& mp = MeshPointArrays;
  return {0, mp.iregup(i), mp.iregdn(nb(2)), mp.iregup(i - 1), mp.iregdn(i - 1), mp.iregup(nb(4)), mp.iregdn(i)};
}

// Material numbers of the six triangles around a point, index 7 repeating
// index 1.
using TriangleMaterials = std::array<int, 8>;

// Calls visit(I, neighbours, materials) for every point of rows 1..LMAX and
// columns 1..KMAX (rows outer) that carries coefficients: not on the axis of
// a cylindrical problem (y exactly 0) and not with all six triangles outside
// (material numbers summing to 0).
template <typename Visit>
void ForEachCoefficientPoint(Visit visit) {
  const ProblemVariablesData& pv = ProblemVariables;
  const IndexedVector<double>& y = MeshPointArrays.yy;
  const IndexedVector<std::int32_t, 0>& mat = RegionTable.mat;
  for (int l = 1; l <= pv.LMAX; ++l) {
    for (int k = 1; k <= pv.KMAX; ++k) {
      const int i = l * pv.IMAX + k + 1;
      if (pv.ICYLIN == 1 && y(i) == 0.0) continue;
      const PointNeighbours nb = NeighboursOf(i, pv.IMAX);
      const std::array<int, 7> region = TriangleRegions(i, nb);
      TriangleMaterials material{};
      int sum = 0;
      for (std::size_t j = 1; j <= 6; ++j) {
        material[j] = mat(region[j]);
        sum += material[j];
      }
      if (sum == 0) continue;
      material[7] = material[1];
      visit(i, nb, material);
    }
  }
}

// Signed area of triangle j around point I, corners counter-clockwise:
// (I, I+1, n1), (n2, I, n1), (I-1, I, n2), (I-1, n4, I), (n4, n5, I), (I, n5, I+1).
inline double TriangleAreaAround(int i, const PointNeighbours& nb, int j) {
  const IndexedVector<double>& x = MeshPointArrays.xx;
  const IndexedVector<double>& y = MeshPointArrays.yy;
  switch (j) {
    case 1:
      return NeighbourTriangleArea(x, y, i, nb(1));
    case 2:
      return NeighbourTriangleAreaReversed(x, y, nb(2), i);
    case 3:
      return NeighbourTriangleArea(x, y, i - 1, nb(2));
    case 4:
      return NeighbourTriangleAreaReversed(x, y, i - 1, nb(4));
    case 5:
      return NeighbourTriangleArea(x, y, nb(4), i);
    default:
      return NeighbourTriangleAreaReversed(x, y, i, nb(5));
  }
}

}  // namespace qz
