// Reads back the boundary-point file that a run of the mesh generator left
// and checks it against the run's own fixed points: NREG region records then
// the segment record; closed chains of mesh neighbours on the outline; one
// position per node over the file; every fixed point at its coordinates;
// segment rows joining consecutive fixed points; line-region records on one
// column or row; NPBOUND and MAXPPR.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/problem/problem_constants.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"
#include "tests/common/test_support.h"

namespace qz::testing {

// One region record as the file holds it. The header values stay 0 when the header line gives
// fewer than seven numbers.
struct Tape36RecordRead {
  // A listSwitch of -1 marks a line region, which CheckTape36 tests as a run along one column or
  // row instead of a closed chain.
  int region = 0, mat = 0, itri = 0, ibound = 0, listSwitch = 0;
  double cur = 0.0, den = 0.0;
  // True when the first header line has exactly 58 characters; the header then takes three lines,
  // and the third one carries the "  region" ending.
  bool longHeader = false;
  std::vector<std::string> headerLines;
  struct Row {
    int k = 0, l = 0;
    double x = 0.0, y = 0.0;
  };
  // Kept in file order with the count row as the last entry, so an outline repeats its first node
  // at the end.
  std::vector<Row> rows;
};

struct Tape36Read {
  std::vector<Tape36RecordRead> records;
  // Each row is k and l of one end, then k and l of the other.
  std::vector<std::array<int, 4>> segments;
  // Held apart from the rows so that a segment record with a count of 0 differs from no record at
  // all.
  bool segmentRecord = false;
};

// Parses the file; a fault of the layout is a test failure.
inline Tape36Read ParseTape36(const std::string& path = "TAPE36") {
  Tape36Read out;
  const std::vector<std::string> lines = ReadLines(path);
  std::size_t i = 0;
  // Takes the leading numbers of a line and stops at the first word that is not wholly a number:
  // "3 4 1.5 2.0  count" gives four values and the closing mark drops out.
  auto ints = [](const std::string& text) {
    std::istringstream in(text);
    std::vector<double> v;
    for (std::string word; in >> word;) {
      char* end = nullptr;
      const double d = std::strtod(word.c_str(), &end);
      if (*end != '\0') break;
      v.push_back(d);
    }
    return v;
  };
  while (i < lines.size()) {
    const std::string& head = lines[i];
    // The segment header has to be recognised before the region branch, which would otherwise take
    // it for a region header.
    if (head.rfind(" 9999999", 0) == 0) {
      out.segmentRecord = true;
      const std::vector<double> h = ints(head);
      EXPECT_EQ(head.substr(16), " c");
      const int count = h.size() >= 2 ? static_cast<int>(h[1]) : 0;
      for (int s = 1; s <= count; ++s) {
        EXPECT_LT(i + s, lines.size());
        // An EXPECT macro lets the function run on, so this break is what keeps the index inside
        // the file when rows are missing.
        if (i + s >= lines.size()) break;
        const std::vector<double> v = ints(lines[i + s]);
        EXPECT_EQ(v.size(), 4u) << lines[i + s];
        if (v.size() == 4)
          out.segments.push_back({static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                                  static_cast<int>(v[3])});
      }
      // Steps over the header and its rows; a count of 3 moves i by 4, which must land exactly on
      // the end of the file.
      i += static_cast<std::size_t>(count) + 1;
      EXPECT_EQ(i, lines.size()) << "nothing follows the segment record";
      break;
    }
    Tape36RecordRead r;
    r.headerLines.push_back(head);
    r.longHeader = head.size() == 58;
    if (r.longHeader) {
      EXPECT_LT(i + 2, lines.size());
      r.headerLines.push_back(lines[i + 1]);
      r.headerLines.push_back(lines[i + 2]);
      EXPECT_TRUE(lines[i + 2].ends_with("  region")) << lines[i + 2];
      i += 3;
    } else {
      EXPECT_TRUE(head.ends_with("  region")) << head;
      EXPECT_EQ(head.size(), 66u) << head;
      ++i;
    }
    // The seven values stand on the first header line in both layouts.
    const std::vector<double> h = ints(head);
    EXPECT_GE(h.size(), 7u) << head;
    if (h.size() >= 7) {
      r.region = static_cast<int>(h[0]);
      r.mat = static_cast<int>(h[1]);
      r.cur = h[2];
      r.den = h[3];
      r.itri = static_cast<int>(h[4]);
      r.ibound = static_cast<int>(h[5]);
      r.listSwitch = static_cast<int>(h[6]);
    }
    bool last = false;
    while (i < lines.size() && !last) {
      const std::string& row = lines[i++];
      // The row marked "count" is a point as well as the end mark, so it is stored like the rows
      // before it.
      last = row.ends_with("  count");
      EXPECT_TRUE(last ? row.size() == 56 : row.size() <= 49) << row;
      const std::vector<double> v = ints(row);
      EXPECT_GE(v.size(), 4u) << row;
      if (v.size() >= 4) r.rows.push_back({static_cast<int>(v[0]), static_cast<int>(v[1]), v[2], v[3]});
    }
    EXPECT_TRUE(last) << "record of region " << r.region << " without its count row";
    EXPECT_TRUE(i < lines.size() && lines[i].empty()) << "an empty line ends the record of region " << r.region;
    // Skips the empty line, so that the next turn starts on a header.
    ++i;
    out.records.push_back(r);
  }
  return out;
}

// Whether two nodes are neighbours of the logical mesh.
inline bool MeshNeighbours(int k1, int l1, int k2, int l2) {
  // Within a row the neighbours are the columns on either side; a node is not its own neighbour.
  if (l1 == l2) return std::abs(k1 - k2) == 1;
  if (std::abs(l1 - l2) != 1) return false;
  // Odd rows are shifted half a step against even ones. From (5,3), p is 1 and the neighbours in
  // rows 2 and 4 have k 5 or 6; from (6,2), p is 0 and k is 5 or 6, so the relation holds both
  // ways.
  const int p = l1 % 2;
  return k2 == k1 + p - 1 || k2 == k1 + p;
}

// The distance of (x, y) from the segment that ends at fixed point e.
inline double OutlineDistance(int e, double x, double y) {
  // The segment starts at entry e - 1, so e must not be the first fixed point of its region;
  // CheckTape36 starts at the second for that reason.
  const FixedPointListData& f = FixedPointList;
  const double x1 = f.xi(e - 1), y1 = f.yi(e - 1), x2 = f.xi(e), y2 = f.yi(e);
  // Grows with the coordinates and keeps the divisor of the hyperbola branch above zero when c is
  // 0.
  const double lo = 1e-9 * (1.0 + std::fabs(x) + std::fabs(y));
  if (f.nti(e) == 2) {
    // Dividing by the half axes turns the ellipse into a unit circle, on which r is 1.
    const double u = (x - f.x0i(e)) / f.aaai(e), v = (y - f.y0i(e)) / f.bbbi(e);
    const double r = std::hypot(u, v);
    // On the ellipse, and within the arc's angular range (the shorter way round).
    const double a = std::atan2(v, u);
    const double a1 = std::atan2((y1 - f.y0i(e)) / f.bbbi(e), (x1 - f.x0i(e)) / f.aaai(e));
    const double a2 = std::atan2((y2 - f.y0i(e)) / f.bbbi(e), (x2 - f.x0i(e)) / f.aaai(e));
    // Brings an angle difference into -pi to pi. From 170 to -170 degrees the raw difference is
    // -340 and the wrapped one 20, which is the short way round.
    auto wrap = [](double t) { return std::remainder(t, 2.0 * std::numbers::pi); };
    const double span = wrap(a2 - a1), at = wrap(a - a1);
    // The sign of span gives the direction of the arc; the slack of 1e-9 lets the two end points
    // count as inside.
    const bool within = span >= 0 ? at >= -1e-9 && at <= span + 1e-9 : at <= 1e-9 && at >= span - 1e-9;
    // The radial error times the smaller half axis never exceeds the true distance from the
    // ellipse. Outside the arc, 1e30 leaves the choice to another segment.
    return within ? std::fabs(r - 1.0) * std::min(f.aaai(e), f.bbbi(e)) : 1e30;
  }
  if (f.nti(e) == 3) {
    // The hyperbola is (x - x0)(y - y0) = a*a/2, so a = 2 gives c = 2. The result is a relative
    // mismatch of that product, not a length.
    const double c = f.aaai(e) * f.aaai(e) / 2.0;
    return std::fabs((x - f.x0i(e)) * (y - f.y0i(e)) - c) / (std::fabs(c) + lo);
  }
  const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
  // The clamp holds the foot point on the segment: for (0,0) to (4,0) and the point (6,3), t is
  // cut from 1.5 to 1 and the distance is hypot(2, 3).
  const double t = std::clamp(((x - x1) * dx + (y - y1) * dy) / len2, 0.0, 1.0);
  return std::hypot(x - (x1 + t * dx), y - (y1 + t * dy));
}

// The whole check; returns the file as read.
inline Tape36Read CheckTape36(const std::string& path = "TAPE36") {
  const Tape36Read file = ParseTape36(path);
  // The expected values come from the run-wide areas, so the check must run before anything resets
  // them after the generator.
  const ProblemVariablesData& p = ProblemVariables;
  const FixedPointListData& f = FixedPointList;
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const double h = s.MeshScale;
  EXPECT_EQ(static_cast<int>(file.records.size()), p.NREG);
  EXPECT_EQ(file.segmentRecord, p.NSEG > 0);
  EXPECT_EQ(static_cast<int>(file.segments.size()), p.NSEG);

  int npbound = 0, maxppr = 0;
  std::map<std::pair<int, int>, std::pair<double, double>> position;
  // A region can have several records; its segment rows are compared at the first one that gets
  // that far.
  std::set<int> seenRegions;
  // Runs on across the regions, because the segment rows of the whole file form one list.
  std::size_t segment = 0;
  for (const Tape36RecordRead& r : file.records) {
    SCOPED_TRACE(::testing::Message() << "region record " << r.region);
    const int n = static_cast<int>(r.rows.size());
    // Each record counts one more than its rows: records of 5 and 9 rows give NPBOUND 16 and
    // MAXPPR 10.
    npbound += n + 1;
    maxppr = std::max(maxppr, n + 1);
    for (const auto& row : r.rows) {
      EXPECT_TRUE(row.k >= 1 && row.k <= p.KMAX && row.l >= 1 && row.l <= p.LMAX) << row.k << "," << row.l;
      // The first position met for a node is kept, and later ones are compared with it to within
      // 1e-5 of the mesh scale.
      const auto [it, fresh] = position.try_emplace({row.k, row.l}, row.x, row.y);
      if (!fresh) {
        EXPECT_NEAR(it->second.first, row.x, 1e-5 * h) << "node " << row.k << "," << row.l;
        EXPECT_NEAR(it->second.second, row.y, 1e-5 * h) << "node " << row.k << "," << row.l;
      }
    }
    if (r.listSwitch == -1) {
      // A line region: one column or row, distinct nodes, rising.
      std::set<std::pair<int, int>> nodes;
      for (std::size_t q = 0; q < r.rows.size(); ++q) {
        EXPECT_TRUE(nodes.insert({r.rows[q].k, r.rows[q].l}).second);
        // The direction test applies from three rows upward; a record of two rows is tested for
        // distinct nodes alone.
        if (q > 0 && r.rows.size() > 2) {
          const bool column = r.rows[q].k == r.rows[0].k && r.rows[q].l > r.rows[q - 1].l;
          const bool row = r.rows[q].l == r.rows[0].l && r.rows[q].k > r.rows[q - 1].k;
          EXPECT_TRUE(column || row) << r.rows[q].k << "," << r.rows[q].l;
        }
      }
      continue;
    }
    // With no rows, front() and back() below would be undefined.
    if (n < 2) continue;
    // A closed chain of neighbours on the outline of its region.
    EXPECT_EQ(r.rows.front().k, r.rows.back().k);
    EXPECT_EQ(r.rows.front().l, r.rows.back().l);
    EXPECT_EQ(r.rows.front().x, r.rows.back().x);
    EXPECT_EQ(r.rows.front().y, r.rows.back().y);
    // Indices of the region's fixed points in list order; the first one ends no segment, so the
    // distance loop leaves it out.
    std::vector<int> entries;
    for (int e = 1; e <= s.FixedPointCount; ++e)
      if (f.iregno(e) == r.region) entries.push_back(e);
    for (int q = 0; q + 1 < n; ++q)
      EXPECT_TRUE(MeshNeighbours(r.rows[q].k, r.rows[q].l, r.rows[q + 1].k, r.rows[q + 1].l))
          << r.rows[q].k << "," << r.rows[q].l << " to " << r.rows[q + 1].k << "," << r.rows[q + 1].l;
    for (const auto& row : r.rows) {
      // Stays at 1e30 and fails the test when the region has fewer than two fixed points.
      double best = 1e30;
      for (std::size_t q = 1; q < entries.size(); ++q) best = std::min(best, OutlineDistance(entries[q], row.x, row.y));
      EXPECT_LE(best, 1e-8 * (1.0 + std::fabs(row.x) + std::fabs(row.y))) << row.x << "," << row.y;
    }
    // Segment rows: once per region, joining its consecutive fixed points.
    if (!seenRegions.insert(r.region).second) continue;
    std::set<std::pair<int, int>> fixed;
    for (const int e : entries) fixed.insert({f.kki(e), f.lli(e)});
    // Fixed points in chain order. The closing row repeats the first, so A, B, C gives A, B, C, A
    // and three segments.
    std::vector<std::pair<int, int>> ends;
    for (const auto& row : r.rows)
      if (fixed.contains({row.k, row.l})) ends.push_back({row.k, row.l});
    for (std::size_t q = 0; q + 1 < ends.size(); ++q, ++segment) {
      EXPECT_LT(segment, file.segments.size());
      if (segment >= file.segments.size()) break;
      const auto& sg = file.segments[segment];
      // The extra parentheses keep the commas of the array type and its braces from splitting the
      // macro arguments.
      EXPECT_EQ((std::array<int, 4>{ends[q].first, ends[q].second, ends[q + 1].first, ends[q + 1].second}), sg)
          << "segment " << segment + 1;
    }
  }
  EXPECT_EQ(segment, file.segments.size()) << "every segment row belongs to a region";
  // Every fixed point at its coordinates.
  for (int e = 1; e <= s.FixedPointCount; ++e) {
    // Looked up after all records are read, since a fixed point may stand in any of them.
    const auto it = position.find({f.kki(e), f.lli(e)});
    EXPECT_NE(it, position.end()) << "fixed point " << e;
    if (it == position.end()) continue;
    EXPECT_NEAR(it->second.first, f.xi(e), 1e-8 * (1.0 + std::fabs(f.xi(e)))) << "fixed point " << e;
    EXPECT_NEAR(it->second.second, f.yi(e), 1e-8 * (1.0 + std::fabs(f.yi(e)))) << "fixed point " << e;
  }
  EXPECT_EQ(p.NPBOUND, npbound);
  EXPECT_EQ(p.MAXPPR, maxppr);
  return file;
}

// The area that a closed chain of rows encloses (positive counterclockwise).
inline double ChainArea(const Tape36RecordRead& r) {
  // Shoelace sum over consecutive rows, which needs the last row to repeat the first. The square
  // (0,0), (1,0), (1,1), (0,1), (0,0) sums to 2 and gives 1.
  double a = 0.0;
  for (std::size_t q = 0; q + 1 < r.rows.size(); ++q)
    a += r.rows[q].x * r.rows[q + 1].y - r.rows[q + 1].x * r.rows[q].y;
  return 0.5 * a;
}

}  // namespace qz::testing
