// Data and helpers that the steps of the mesh completion share with its
// driver (mesh_completion.cpp): the stage's work arrays, the sinusoidal drive
// lines of the regions, the advice lines of its errors and the node index of a
// logical point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run/indexed.h"

namespace qz {

// The stage's own work arrays, allocated on first use and grown only (one
// recorded size per group).
struct MeshCompletionWorkData {
  // Per point (1..ITOT).
  IndexedVector<std::int8_t> ampoint;   // 1: listed explicitly in a region's boundary data
  IndexedVector<std::int8_t> ktmp2;     // crossing marks of the region fill, 0 between regions
  IndexedVector<std::int8_t> kdirich;   // 1: the last region passing the point has a Dirichlet boundary
  IndexedVector<std::int16_t> kregl;    // region of an interior point, else 0
  IndexedVector<std::int16_t> ktaga;    // the last open or fixed-value region passing the point, else 0
  IndexedVector<std::int32_t> ktmp1;    // nodes of the open source region being laid
  // Per region (1..NREG).
  IndexedVector<double> cur, cui;        // real and imaginary drive or source value
  IndexedVector<std::int32_t> ibound;    // -1 fixed values, 0 Dirichlet, else neither
  IndexedVector<std::int32_t> jbound;    // -1: the region's nodes stay out of irowbound
  IndexedVector<std::int32_t> ibsd;      // entry in the SinusoidalDriveTable, 0 = none
  // Per region (0..NREG).
  IndexedVector<std::int32_t, 0> itri;   // 1 isosceles, 2 right, else equal-weight triangles
  IndexedVector<double, 0> area;         // summed positive triangle area, cm^2
  // Per region record.
  IndexedVector<double> bb;                       // numbers read (1..4 MAXPPR)
  IndexedVector<std::int32_t> k_setup, l_setup;   // listed nodes (1..MAXPPR)
  IndexedVector<double> x_setup, y_setup;         // their positions, cm

  int PointsAllocated = 0;
  int RegionsAllocated = 0;
  int RecordPointsAllocated = 0;
  int LineSourceCount = 0;  // entries of ktmp1 in use
};
extern MeshCompletionWorkData MeshCompletionWork;

inline constexpr int kMaxDriveLines = 5;

struct SinusoidalDriveLine {
  int Region = 0;
  double Wavelength = 0.0;  // cm
  double Phase = 0.0;       // degrees
  double X1 = 0.0, Y1 = 0.0, X2 = 0.0, Y2 = 0.0;  // the line's ends, cm
};

// The sinusoidal drive lines of the regions (at most five).
struct SinusoidalDriveTableData {
  int Count = 0;
  IndexedArray<SinusoidalDriveLine, 1, kMaxDriveLines> Lines{};
};
extern SinusoidalDriveTableData SinusoidalDriveTable;

// The three advice lines of an error the user may need to report, and the
// sentence that the boxes of such errors end with.
std::vector<std::string> AdviceLines();
std::string SupportSuffix();

// Nearest integer, halves away from zero; magnitudes beyond 1e9 (a damaged
// file) are clamped to 1e9, so that index arithmetic cannot overflow.
int NearestInt(double value);

// Node index of logical point (K, L): L * IMAX + K + 1.
int NodeIndex(int k, int l);

}  // namespace qz
