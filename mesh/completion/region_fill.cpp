#include "mesh/completion/region_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "mesh/completion/mesh_completion_data.h"
#include "mesh/generator/mesh_generator_data.h"

namespace qz {

namespace {

// Crossing marks: the boundary crosses the left edge of the node's lower
// (bit 1) or upper (bit 2) triangle. Marks are parities, so two crossings
// of one edge cancel.
constexpr int kLowerCrossing = 1;
constexpr int kUpperCrossing = 2;

// The marks one region leaves on the nodes it passes.
struct WalkMarks {
  int region = 0;
  std::int8_t fixed = 0;      // kscat
  std::int8_t dirichlet = 0;  // kdirich
  std::int16_t tag = 0;       // ktaga
  bool listed = false;        // entered in irowbound
  bool source = false;        // an open region carrying a source
  bool closed = false;
  int lowRow = 0, highRow = 0;  // rows the crossing marks lie in
};

void AppendLineSource(std::int32_t node) {
  MeshCompletionWorkData& w = MeshCompletionWork;
  if (w.LineSourceCount + 1 > w.ktmp1.High()) w.ktmp1.data.resize(std::max<std::size_t>(2 * w.ktmp1.data.size(), 16));
  w.ktmp1(++w.LineSourceCount) = node;
}

// A node the walk passes: a listed point takes its coordinates, a passed
// node only coordinates it has not got yet.
void MarkNode(const WalkMarks& marks, int node, bool given, double x, double y) {
  MeshPointArraysData& m = MeshPointArrays;
  MeshCompletionWorkData& w = MeshCompletionWork;
  if (given) {
    m.xx(node) = x;
    m.yy(node) = y;
    w.ampoint(node) = 1;
  } else {
    if (IsUnset(m.xx(node))) m.xx(node) = x;
    if (IsUnset(m.yy(node))) m.yy(node) = y;
  }
  m.kscat(node) = marks.fixed;
  m.kfilt(node) = 0;
  w.ktaga(node) = marks.tag;
  w.kdirich(node) = marks.dirichlet;
  if (marks.listed) AppendBoundaryNode(node);
  if (marks.source) AppendLineSource(node);
}

void Cross(WalkMarks& marks, int k, int l, int code) {
  if (!marks.closed) return;
  MeshCompletionWork.ktmp2(NodeIndex(k, l)) ^= static_cast<std::int8_t>(code);
  marks.lowRow = std::min(marks.lowRow, l);
  marks.highRow = std::max(marks.highRow, l);
}

// The step from listed point p to point p + 1: every node between them
// marked, the crossing marks of a closed region set.
void WalkStep(WalkMarks& marks, int p) {
  const MeshCompletionWorkData& w = MeshCompletionWork;
  const int k1 = w.k_setup(p), l1 = w.l_setup(p), k2 = w.k_setup(p + 1), l2 = w.l_setup(p + 1);
  const double x1 = w.x_setup(p), y1 = w.y_setup(p), x2 = w.x_setup(p + 1), y2 = w.y_setup(p + 1);
  auto between = [&](int node, int j, int n) {
    if (j < n) MarkNode(marks, node, false, x1 + j * (x2 - x1) / n, y1 + j * (y2 - y1) / n);
  };
  if (l2 == l1) {
    const int n = std::abs(k2 - k1), s = k2 > k1 ? 1 : -1;
    for (int j = 1; j < n; ++j) between(NodeIndex(k1 + j * s, l1), j, n);
  } else if (k2 == k1) {
    const int n = std::abs(l2 - l1), s = l2 > l1 ? 1 : -1;
    for (int j = 1; j <= n; ++j) {
      const int l = l1 + j * s;
      if (l % 2 == 0)
        Cross(marks, k1, l, s > 0 ? kLowerCrossing : kUpperCrossing);
      else
        Cross(marks, k1, l - s, s > 0 ? kUpperCrossing : kLowerCrossing);
      between(NodeIndex(k1, l), j, n);
    }
  } else {
    const int n = std::abs(l2 - l1), s = l2 > l1 ? 1 : -1;
    const bool upRight = k2 - k1 == l2 / 2 - l1 / 2;
    int kc = k1, lc = l1;
    for (int j = 1; j <= n; ++j) {
      const int ln = lc + s;
      int kn;
      if (upRight) {
        kn = ln / 2 + kc - lc / 2;
        Cross(marks, std::min(kn, kc), std::min(ln, lc), kUpperCrossing);
      } else {
        const int t = s < 0 ? -2 : 0;
        kn = kc + (lc - 1) / 2 - (t + lc) / 2;
        Cross(marks, std::min(kn, kc), std::max(ln, lc), kLowerCrossing);
      }
      kc = kn;
      lc = ln;
      between(NodeIndex(kc, lc), j, n);
    }
  }
}

// The triangles inside a closed region: along each strip between two rows,
// a triangle whose left edge the boundary crosses toggles inside and out.
void Fill(const WalkMarks& marks) {
  MeshCompletionWorkData& w = MeshCompletionWork;
  MeshPointArraysData& m = MeshPointArrays;
  const ProblemVariablesData& p = ProblemVariables;
  const auto r = static_cast<std::int16_t>(marks.region);
  const int firstStrip = std::max(1, marks.lowRow - 1), lastStrip = std::min(p.LMAX - 1, marks.highRow);
  for (int l = firstStrip; l <= lastStrip; ++l) {
    bool inside = false;
    const int below = NodeIndex(0, l), above = NodeIndex(0, l + 1);
    auto visit = [&](int node, int code) {
      if ((w.ktmp2(node) & code) != 0) inside = !inside;
      if (inside) (code == kLowerCrossing ? m.iregdn(node) : m.iregup(node)) = r;
    };
    for (int k = 1; k <= p.KMAX - 1; ++k) {
      if (l % 2 == 1) {
        visit(above + k, kLowerCrossing);
        visit(below + k, kUpperCrossing);
      } else {
        visit(below + k, kUpperCrossing);
        visit(above + k, kLowerCrossing);
      }
    }
  }
  const int firstRow = std::max(1, marks.lowRow - 1), lastRow = std::min(p.LMAX, marks.highRow + 1);
  for (int l = firstRow; l <= lastRow; ++l)
    for (int k = 1; k <= p.KMAX; ++k) w.ktmp2(NodeIndex(k, l)) = 0;
}

// An open region's source value as a line density, loaded onto its nodes.
void LoadLineSource(int r) {
  MeshCompletionWorkData& w = MeshCompletionWork;
  MeshPointArraysData& m = MeshPointArrays;
  const ProblemVariablesData& p = ProblemVariables;
  const int count = w.LineSourceCount;
  auto distance = [&](int i, int j) {
    const int a = w.ktmp1(i), b = w.ktmp1(j);
    return std::hypot(m.xx(b) - m.xx(a), m.yy(b) - m.yy(a));
  };
  double& den = RegionTable.den(r);
  if (den == 0.0) {
    double length = 0.0;
    for (int i = 1; i < count; ++i) length += distance(i, i + 1);
    if (length == 0.0) length = 1.0;
    den = p.XJFACT == 0.0 ? w.cur(r) / (length * 0.01 * p.EPS0) : 0.4 * p.PI * w.cur(r) / length;
  } else {
    den = p.XJFACT == 0.0 ? den / (p.CONV * 0.01 * p.EPS0) : den * 0.4 * p.PI / p.CONV;
  }
  if (count == 1) {
    m.avector(w.ktmp1(1)) += den;
  } else {
    for (int i = 1; i <= count; ++i) {
      double share = 0.0;
      if (i > 1) share += distance(i - 1, i);
      if (i < count) share += distance(i, i + 1);
      m.avector(w.ktmp1(i)) += 0.5 * den * share;
    }
  }
  for (int i = 1; i <= count; ++i) m.kfilt(w.ktmp1(i)) = static_cast<std::int16_t>(r);
  w.LineSourceCount = 0;
}

}  // namespace

void AppendBoundaryNode(std::int32_t node) {
  BoundarySegmentListData& b = BoundarySegmentList;
  ProblemVariablesData& p = ProblemVariables;
  if (p.NPBOUND + 1 > b.irowbound.High()) {
    // The first half counts listed points only; the walk also enters the
    // nodes between them.
    b.irowbound.data.resize(std::max<std::size_t>(2 * b.irowbound.data.size(), 64));
    ArraySizeBlock.BoundaryPointsAllocated = b.irowbound.High();
  }
  b.irowbound(++p.NPBOUND) = node;
}

void LayRegion(int r, int pointCount) {
  MeshCompletionWorkData& w = MeshCompletionWork;
  const int n = pointCount;
  if (n <= 0) return;
  WalkMarks marks;
  marks.region = r;
  marks.closed = n >= 2 && w.k_setup(1) == w.k_setup(n) && w.l_setup(1) == w.l_setup(n);
  const int bound = w.ibound(r);
  marks.source = !marks.closed && bound != -1 && (w.cur(r) != 0.0 || RegionTable.den(r) != 0.0);
  marks.fixed = bound == -1 ? 1 : 0;
  marks.dirichlet = bound == 0 ? 1 : 0;
  marks.tag = static_cast<std::int16_t>(!marks.closed || bound == -1 ? r : 0);
  marks.listed = w.jbound(r) != -1;
  marks.lowRow = ProblemVariables.LMAX + 1;
  marks.highRow = 0;
  w.LineSourceCount = 0;

  const int last = marks.closed ? n - 1 : n;
  for (int p = 1; p <= last; ++p) {
    MarkNode(marks, NodeIndex(w.k_setup(p), w.l_setup(p)), true, w.x_setup(p), w.y_setup(p));
    if (p < n) WalkStep(marks, p);
  }
  if (marks.closed) {
    if (marks.listed) AppendBoundaryNode(NodeIndex(w.k_setup(n), w.l_setup(n)));
    Fill(marks);
  }
  if (marks.source) LoadLineSource(r);
}

}  // namespace qz
