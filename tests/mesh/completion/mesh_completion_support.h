// The mesh completion run on fixture boundary-point files in a temporary
// directory, after a set-up that leaves what the mesh generator's driver
// leaves; and the logical-mesh lattice used by the fixtures: X = 0.5 (K - 1),
// Y = 10 (L - 1) / 23 (the pillbox Z = 0..5, R = 0..10 on K 1..11, L 1..24).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/generator/mesh_generator_data.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"
#include "tests/mesh/completion/tape36_writer.h"

namespace qz::testing {

inline double LatticeX(int k) { return 0.5 * (k - 1); }
inline double LatticeY(int l) { return 10.0 * (l - 1) / 23.0; }
inline Tape36Point LatticePoint(int k, int l) { return {k, l, LatticeX(k), LatticeY(l)}; }

// A closed rectangular ring K k0..k1, L l0..l1 listing every node, from
// (k0, l0) counter-clockwise (or clockwise) back to (k0, l0).
inline Tape36Region Ring(int number, int mat, int k0, int k1, int l0, int l1, bool clockwise = false) {
  std::vector<Tape36Point> points;
  for (int k = k0; k <= k1; ++k) points.push_back(LatticePoint(k, l0));
  for (int l = l0 + 1; l <= l1; ++l) points.push_back(LatticePoint(k1, l));
  for (int k = k1 - 1; k >= k0; --k) points.push_back(LatticePoint(k, l1));
  for (int l = l1 - 1; l >= l0; --l) points.push_back(LatticePoint(k0, l));
  if (clockwise) std::reverse(points.begin(), points.end());
  Tape36Region r;
  r.number = number;
  r.mat = mat;
  r.ibound = 0;
  r.points = points;
  return r;
}

// The drive-point region: one fixed-value point, kept out of the boundary list.
inline Tape36Region DrivePoint(int number, int k, int l) {
  Tape36Region r;
  r.number = number;
  r.cur = 1.0;
  r.ibound = -1;
  r.listSwitch = -1;
  r.points = {LatticePoint(k, l)};
  return r;
}

inline std::vector<Tape36Region> Pillbox() { return {Ring(1, 1, 1, 11, 1, 24), DrivePoint(2, 6, 12)}; }
inline std::vector<Tape36Segment> PillboxSegments() {
  return {{1, 1, 11, 1}, {11, 1, 11, 24}, {11, 24, 1, 24}, {1, 24, 1, 1}};
}

inline void FreshMeshCompletion() {
  MeshCompletionWork = MeshCompletionWorkData();
  SinusoidalDriveTable = SinusoidalDriveTableData();
  MeshCompletionSettings = MeshCompletionSettingsData();
  ArraySizeBlock = ArraySizeBlockData();
  WriteSegmentFile = nullptr;
  AllocationCheck = nullptr;
}

class MeshCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = &FreshRunEnvironment();
    FreshMeshCompletion();
    RunState.RunAllStages = 1;
    RunState.TuningMode = 1;
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
  }
  void TearDown() override {
    CloseAllUnits();
    FreshMeshCompletion();
  }

  // What the stage driver leaves for these records: the problem variables,
  // the point arrays for itot points, the region table and the boundary
  // lists sized as the first half sizes them.
  static void Prepare(const std::vector<Tape36Region>& regions, int segments, int itot,
                      std::optional<int> maxppr = {}) {
    ProblemVariablesData& p = ProblemVariables;
    p.KPROB = 1;
    p.NREG = static_cast<int>(regions.size());
    p.ITOT = itot;
    int npbound = 0, most = 0;
    for (const auto& r : regions) {
      const int n = static_cast<int>(r.points.size());
      npbound += n + 1;
      most = std::max(most, n + 1);
    }
    p.MAXPPR = maxppr.value_or(most);
    p.CONV = 1.0;
    p.DXMIN = 0.5;
    p.DYMIN = 10.0 / 23.0;
    p.DX1 = 0.5;
    p.ICYLIN = 1;
    p.NBSUP = 1;
    p.NBSLO = 0;
    p.NBSRT = 1;
    p.NBSLF = 1;
    p.PI = 4.0 * std::atan(1.0);
    p.EPS0 = 1.0 / (4e-7 * p.PI * 2.99792458e10 * 2.99792458e10);
    p.NSEG = segments;
    p.NPBOUND = npbound;
    MeshPointArraysData& m = MeshPointArrays;
    for (auto* a : {&m.xx, &m.yy, &m.avector}) a->Allocate(itot);
    for (auto* a : {&m.kscat, &m.ngo}) a->Allocate(itot);
    for (auto* a : {&m.iregup, &m.iregdn, &m.kfilt}) a->Allocate(itot);
    m.irlax.Allocate(itot);
    RegionTable.mat.Allocate(p.NREG);
    RegionTable.den.Allocate(p.NREG);
    BoundarySegmentList.nbends.Allocate(2, segments);
    BoundarySegmentList.irowbound.Allocate(npbound);
  }

  // The stage's steps 1 to 10 on these records; returns ErrorNumber.
  static int Run(const std::vector<Tape36Region>& regions, const std::vector<Tape36Segment>& segments,
                 int itot = 338, std::optional<int> maxppr = {}) {
    WriteTape36(regions, segments);
    Prepare(regions, static_cast<int>(segments.size()), itot, maxppr);
    LayMesh();
    return Messages.ErrorNumber;
  }
  // The same on a TAPE36 given as text.
  static int RunText(const std::string& text, const std::vector<Tape36Region>& sizing, int segments = 0,
                     int itot = 338, std::optional<int> maxppr = {}) {
    std::ofstream("TAPE36") << text;
    Prepare(sizing, segments, itot, maxppr);
    LayMesh();
    return Messages.ErrorNumber;
  }

  static std::vector<std::string> ListingLines() {
    CloseUnit(kListingUnit);
    return ReadLines("OUTTRE.TXT");
  }
  static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Every expected line, consecutively, somewhere in the listing.
  static ::testing::AssertionResult ContainsBlock(const std::vector<std::string>& lines,
                                                  const std::vector<std::string>& block) {
    auto at = std::search(lines.begin(), lines.end(), block.begin(), block.end());
    if (at != lines.end()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "block starting \"" << block.front() << "\" not in the listing";
  }

  static int Node(int k, int l) { return l * ProblemVariables.IMAX + k + 1; }
  static double UpperArea(int i) {
    const MeshPointArraysData& m = MeshPointArrays;
    const int j = i + ProblemVariables.IMAX + ((i - 1) / ProblemVariables.IMAX) % 2;
    return TriangleArea(m.xx(i), m.yy(i), m.xx(i + 1), m.yy(i + 1), m.xx(j), m.yy(j));
  }
  static double LowerArea(int i) {
    const MeshPointArraysData& m = MeshPointArrays;
    const int j = i - ProblemVariables.IMAX + ((i - 1) / ProblemVariables.IMAX) % 2;
    return TriangleArea(m.xx(i), m.yy(i), m.xx(j), m.yy(j), m.xx(i + 1), m.yy(i + 1));
  }
  // The triangles of region r: count, summed signed area and the smallest
  // and largest single area.
  struct RegionTriangles {
    int count = 0;
    double area = 0.0, smallest = 1e300, largest = -1e300;
  };
  static RegionTriangles Triangles(int r) {
    RegionTriangles t;
    const ProblemVariablesData& p = ProblemVariables;
    auto add = [&](double a) {
      ++t.count;
      t.area += a;
      t.smallest = std::min(t.smallest, a);
      t.largest = std::max(t.largest, a);
    };
    for (int l = 1; l <= p.LMAX; ++l)
      for (int k = 1; k <= p.KMAX; ++k) {
        const int i = Node(k, l);
        if (MeshPointArrays.iregup(i) == r) add(UpperArea(i));
        if (MeshPointArrays.iregdn(i) == r) add(LowerArea(i));
      }
    return t;
  }
  // Triangles as (node, 1 lower / 2 upper) of region r.
  static std::vector<std::pair<int, int>> TriangleSet(int r) {
    std::vector<std::pair<int, int>> set;
    for (int i = 1; i <= ProblemVariables.ITOT; ++i) {
      if (MeshPointArrays.iregdn(i) == r) set.emplace_back(i, 1);
      if (MeshPointArrays.iregup(i) == r) set.emplace_back(i, 2);
    }
    return set;
  }
  static int ErrorBoxes() {
    return static_cast<int>(std::count_if(script->shown.begin(), script->shown.end(),
                                          [](const platform::Dialog& d) { return d.title.starts_with("Error"); }));
  }

  static inline platform::ScriptedBackend* script = nullptr;
  TempDir dir;
};

}  // namespace qz::testing
