// The mesh arrays that the stages share: one element per mesh point, the
// regions, the boundary segments and the drive points. The mesh generator
// allocates and fills them, the RF solver and the post-processor read them,
// and the solution file carries them.
#pragma once

#include <cstdint>

#include "common/run/indexed.h"

namespace qz {

struct MeshPointArraysData {
  IndexedVector<double> xx, yy;         // coordinates, cm (1..ITOT)
  IndexedVector<std::int8_t> kscat;     // fixed-value mark
  IndexedVector<std::int8_t> ngo;       // material class
  IndexedVector<std::int16_t> iregup;   // regions of the two triangles owned by the point
  IndexedVector<std::int16_t> iregdn;
  IndexedVector<std::int16_t> kfilt;    // the region whose fixed value the point carries
  IndexedVector<std::int32_t> irlax;    // point numbers ordered by class, the drive point last
  IndexedVector<double> avector;        // the field solution
};

struct RegionTableData {
  IndexedVector<std::int32_t, 0> mat;  // material number of each region (0..NREG)
  IndexedVector<double, 0> den;        // source density of each region
};

struct BoundarySegmentListData {
  // nbends(1, s) and nbends(2, s): first and last position of segment s's
  // points in irowbound.
  IndexedMatrix<std::int32_t> nbends;
  IndexedVector<std::int32_t> irowbound;  // mesh point numbers of the boundary points (1..NPBOUND)
};

struct DrivePointListData {
  IndexedVector<std::int32_t> nbdrive;  // points with prescribed field values (1..max(NSPL, 1))
  IndexedVector<double> avecini;
};

struct StaticPointArraysData {
  IndexedVector<std::int32_t> irlaxp;  // 1..ITOT
  IndexedVector<std::int32_t> jndex;   // 1..NWMAX
  IndexedVector<std::int32_t> jup;
};

extern MeshPointArraysData MeshPointArrays;
extern RegionTableData RegionTable;
extern BoundarySegmentListData BoundarySegmentList;
extern DrivePointListData DrivePointList;
extern StaticPointArraysData StaticPointArrays;

}  // namespace qz
