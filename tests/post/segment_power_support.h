// The code-built pillbox prepared as the power stage finds it after the
// normalisation: four boundary segments (end z = 0 from the axis, cylinder,
// end z = D toward the axis, axis), the TM010 field at E0 = 1 MV/m on the
// axis, copper walls, the field energy of the analytic mode.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "post/post_data.h"
#include "post/post_results.h"
#include "post/segment_power.h"
#include "tests/post/pillbox_mesh.h"

namespace qz::testing {

inline constexpr double kCopperResistivity = 1.7241e-6;  // Ohm-cm at 20 C

// The analytic stored energy (J) of the pillbox TM010 mode with E0 on the axis.
inline double PillboxEnergy(double R, double D, double E0 = 1e6) {
  const double j1 = std::cyl_bessel_j(1.0, kFirstBesselZero);
  return 0.5 * ProblemVariables.EPS0 * E0 * E0 * j1 * j1 * ProblemVariables.PI * (R * 0.01) * (R * 0.01) * D * 0.01;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Boundary segments from lists of (K, L).
inline void SetSegments(const std::vector<std::vector<std::pair<int, int>>>& segments) {
  int total = 0;
  for (const auto& s : segments) total += static_cast<int>(s.size());
  const int nseg = static_cast<int>(segments.size());
  BoundarySegmentList.nbends.Allocate(2, nseg, 0);
  BoundarySegmentList.irowbound.Allocate(std::max(total, 1), 0);
  int pos = 0;
  for (int s = 1; s <= nseg; ++s) {
    const auto& points = segments[s - 1];
    if (points.empty()) continue;
    BoundarySegmentList.nbends(1, s) = pos + 1;
    for (auto [K, L] : points) BoundarySegmentList.irowbound(++pos) = PillboxPoint(K, L);
    BoundarySegmentList.nbends(2, s) = pos;
  }
  ProblemVariables.NPBOUND = total;
}

inline void SetPillboxSegments() {
  const int KMAX = ProblemVariables.KMAX, LMAX = ProblemVariables.LMAX;
  std::vector<std::pair<int, int>> end0, cylinder, end1, axis;
  for (int L = 1; L <= LMAX; ++L) end0.emplace_back(1, L);
  for (int K = 1; K <= KMAX; ++K) cylinder.emplace_back(K, LMAX);
  for (int L = LMAX; L >= 1; --L) end1.emplace_back(KMAX, L);
  for (int K = KMAX; K >= 1; --K) axis.emplace_back(K, 1);
  SetSegments({end0, cylinder, end1, axis});
}

// The segment list, copper on every segment, the factors of the normalisation.
inline void PreparePowerRun(const std::vector<int>& list) {
  ProblemVariablesData& v = ProblemVariables;
  v.CLIGHT = 2.99792458e10;
  v.EPS0 = 1.0 / (v.FMU0 * 2.99792458e8 * 2.99792458e8);
  v.FREQ = v.XK0 * v.CLIGHT / (2.0 * v.PI) * 1e-6;
  const int nseg = BoundarySegmentList.nbends.columns;
  v.NSEG = nseg;
  AllocateSegmentTables();
  ResistanceSegmentTableData& r = ResistanceSegmentTable;
  for (int s = 1; s <= nseg; ++s) {
    r.irtypes(s) = 0;
    r.rhors(s) = kCopperResistivity;
    r.alphats(s) = 0.00393;
    r.tempcs(s) = 20.0;
    r.temprs(s) = 20.0;
    r.rfmus(s) = 1.0;
  }
  v.RS = std::sqrt(0.01 * kCopperResistivity * v.PI * v.FMU0 * v.FREQ * 1e6);
  v.NPEG = static_cast<int>(list.size());
  FieldSegmentList.MaxListedSegment = 0;
  for (int j = 1; j <= v.NPEG; ++j) {
    FieldSegmentList.isegment(j) = list[j - 1];
    FieldSegmentList.MaxListedSegment = std::max(FieldSegmentList.MaxListedSegment, list[j - 1]);
  }
  AllocateSegmentResults();

  PostResultValuesData& pr = PostResultValues;
  pr = PostResultValuesData();
  v.ASCALE = 1e4;  // |E| = 100 ASCALE Ez, Ez = J0(kr) on the axis
  pr.HFieldFactor = 1.0 / (v.PI * v.CLIGHT * 4e-11);
  pr.FreeSpaceImpedance = std::sqrt(v.FMU0 / v.EPS0);
  pr.FreeSpaceImpedanceSquared = pr.FreeSpaceImpedance * pr.FreeSpaceImpedance;
  const double D = v.ICYLIN != 0 ? WorkingValues.MeshXMax() - WorkingValues.MeshXMin() : 0.0;
  const double energy = PillboxEnergy(WorkingValues.MeshYMax(), D);
  v.ERG = energy * v.CLIGHT * v.CLIGHT * 4e-9 / (v.ASCALE * v.ASCALE);
  pr.ShiftNormalizer = v.PI * 4e-4 * v.ERG * pr.FreeSpaceImpedanceSquared;
  pr.RsFactor = v.RS / (2.0 * pr.FreeSpaceImpedanceSquared);
  v.POWER = 0.0;
  TotalConductorArea() = 0.0;
  StemRadiusCm() = v.RSTEM * v.CONV;
  pr.StemSectionArea = v.PI * StemRadiusCm() * StemRadiusCm();
}

}  // namespace qz::testing
