// The post-processor's shared scalar results of the current problem and the
// transit-time results that the summary and the ion-linac file read. Values
// persist from one problem to the next until a step sets them again.
#pragma once

#include <string>
#include <string_view>

#include "common/run/indexed.h"

namespace qz {

// Columns of a 3 x 4 transit-time factor table (rows 1..3: T, T', T'').
inline constexpr int kTLeft = 1;
inline constexpr int kTRight = 2;
inline constexpr int kSLeft = 3;
inline constexpr int kSRight = 4;

struct TransitFactorTable {
  double f[3][4]{};
  // Row 1..3 (T, T', T''), column kTLeft..kSRight.
  double& operator()(int row, int column) { return f[row - 1][column - 1]; }
  double operator()(int row, int column) const { return f[row - 1][column - 1]; }
  double TSum(int row) const { return (*this)(row, kTLeft) + (*this)(row, kTRight); }
  double SSum(int row) const { return (*this)(row, kSLeft) + (*this)(row, kSRight); }
};

struct PeakSurfaceFieldsData {
  double Emax = 0.0, EmaxZ = 0.0, EmaxR = 0.0;  // V/m (MV/m once the summary is written), user units
  double Hmax = 0.0, HmaxZ = 0.0, HmaxR = 0.0;  // A/m, user units
};

struct PostResultValuesData {
  // Normalisation and shared factors.
  double AxisNormalization = 0.0;
  double HFieldFactor = 0.0;  // A/m per unit of ASCALE x avector
  double FreeSpaceImpedance = 0.0;
  double FreeSpaceImpedanceSquared = 0.0;
  double ShiftNormalizer = 0.0;
  double StemSectionArea = 0.0;
  int NormEndPoint = 0;  // mesh point that carries HPHI; 0 when there is none
  // Summary.
  double CavityQ = 0.0;
  double ShuntImpedance = 0.0;    // MOhm/m
  double ShuntImpedanceTT = 0.0;  // MOhm/m
  double AngularFrequency = 0.0;
  double NormalizationLength = 0.0;  // cm
  double GapLength = 0.0;            // cm
  std::string PerLengthSuffix = "    ";
  double PowerUnitFactor = 1.0;
  std::string PowerUnitText = " W  ";
  std::string PowerUnitLabel = "(W) ";
  double DensityUnitFactor = 1.0;
  std::string DensityUnitText = " W  ";
  std::string DensityUnitLabel = "(W/cm^2) ";
  // Segment fields and power.
  PeakSurfaceFieldsData PeakSurfaceFields;
  int DifferentRsSegmentCount = 0;
  double RsFactor = 0.0;
  double ShiftIntegral = 0.0;
  // Power table.
  double CavityLength = 0.0;  // cm
  int OuterWallFirst = 0;
  int OuterWallLast = 0;
  // Whole-geometry transit time.
  double TransitFrequency = 0.0;   // MHz
  double TransitWaveNumber = 0.0;  // rad/cm
  double GapCenter = 0.0;          // cm
  double ElectricalCenter = 0.0;   // cm
  double ParticleBeta = 0.0;
  TransitFactorTable TransitFactors;
  // 1 when the segment file gave the list of field segments (the figures
  // then rest on it), 0 when the list is the post-processor's default.
  int SegmentsFromFile = 0;
};
extern PostResultValuesData PostResultValues;

// The field's first and last column, point and Z (cm) on one logical row.
struct RowExtentData {
  int L = 0;
  int K1 = -1, K2 = -1;
  int I1 = 0, I2 = 0;
  double Z1 = 0.0, Z2 = 0.0;
};
extern RowExtentData RowExtent;

// The whole geometry treated as one cell (cm).
struct SingleCellRecordData {
  double Zstart = 0.0;
  double Zend = 0.0;
  double L = 0.0;  // normalisation length
};
extern SingleCellRecordData SingleCellRecord;

// Per-cell transit-time results, cells 1..60.
struct CellTransitRow {
  double Beta = 0.0;
  double E0 = 0.0;  // V0 / cell length, ASCALE x Ez units (V/cm)
  double GapOverBetaLambda = 0.0;
  double Zec = 0.0;  // cm
  TransitFactorTable TransitFactors;
  double V0 = 0.0;
  TransitFactorTable RawSums;
};
struct CellTransitTableData {
  IndexedArray<CellTransitRow, 1, 60> Cell{};
  double CellBeta = 0.0;  // velocity used for the current cell
};
extern CellTransitTableData CellTransitTable;

// The post-processor listing's file name (as opened).
std::string PostListingName();

// The listing (.QZO) while the stage writes it: it replaces the old one only
// when it is whole.
class FileReplacement;
FileReplacement& PostListingFile();
// One line on the post-processor listing.
void PostLine(std::string_view text);
// Dictionary edits of a problem constant: its value computed here (marker
// blank), listed at the post-processor stage (level 4) or not listed.
void MarkComputed(std::string_view name);
void ListAtPostStage(std::string_view name);
void ListNowhere(std::string_view name);
// The length unit: "cm" and "(cm)".
std::string ShortLengthUnit();
std::string BracketedLengthUnit();

}  // namespace qz
