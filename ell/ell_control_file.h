// The elliptical-cavity control file (.ELL): its keywords, the per-problem
// parameter table it fills (an input copy as read and a working copy for the
// construction of each problem), the file-name prefixes and sequence numbers,
// the title, the cell count and the material and particle settings.
#pragma once

#include <array>
#include <cassert>
#include <span>
#include <string>

#include "common/control/control_keywords.h"
#include "common/control/control_materials.h"
#include "common/run/indexed.h"
#include "common/control/problem_column_array.h"

namespace qz {

inline constexpr int kEllMaxProblems = 50;
inline constexpr int kEllColumns = 38;

// Column numbers of the table.
enum EllColumnNumber : int {
  kEllFrequency = 1,
  kEllBeta = 2,
  kEllLength = 3,
  kEllDiameter = 4,
  kEllE0Normalization = 5,
  kEllE0TNormalization = 6,
  kEllDomeB = 7,
  kEllLeftDomeB = 8,
  kEllRightDomeB = 9,
  kEllDomeAB = 10,
  kEllLeftDomeAB = 11,
  kEllRightDomeAB = 12,
  kEllWallAngle = 13,
  kEllLeftWallAngle = 14,
  kEllRightWallAngle = 15,
  kEllEquatorFlat = 16,
  kEllLeftEquatorFlat = 17,
  kEllRightEquatorFlat = 18,
  kEllIrisFlat = 19,
  kEllLeftIrisFlat = 20,
  kEllRightIrisFlat = 21,
  kEllRightBeamTube = 22,
  kEllIrisAB = 23,
  kEllLeftIrisAB = 24,
  kEllRightIrisAB = 25,
  kEllBetaStart = 26,
  kEllBetaStop = 27,
  kEllBetaStep = 28,
  kEllBetaTable = 29,
  kEllBoreRadius = 30,
  kEllLeftBoreRadius = 31,
  kEllRightBoreRadius = 32,
  kEllSecondBeamTube = 33,
  kEllSecondTubeRadius = 34,
  kEllDeltaFrequency = 35,
  kEllMeshSize = 36,
  kEllIncrement = 37,
  kEllStart = 38,
};

// One column: keyword, minimum abbreviation, required before the first
// START, and the value it holds before the file sets it (kUnsetReal for the
// required ones).
struct EllColumnRow {
  ControlKeyword name;
  bool required;
  double initial;
};

// Rows 1..38 (index 0 unused).
const EllColumnRow& EllColumn(int column);

// The symmetric keywords: a value given to column S goes to its LEFT_ and
// RIGHT_ twins in S + 1 and S + 2 (half of it for EQUATOR_FLAT).
inline constexpr std::array<int, 7> kEllSymmetricColumns = {kEllDomeB,  kEllDomeAB,   kEllWallAngle, kEllEquatorFlat,
                                                            kEllIrisFlat, kEllIrisAB, kEllBoreRadius};

// A problems-by-columns array, problem index fastest, both 1-based.
template <typename T>
using EllProblemColumnArray = ProblemColumnArray<T, kEllMaxProblems, kEllColumns>;

struct EllCellTableData {
  EllProblemColumnArray<double> InputTable;  // as read, with the START changes and the carries
  EllProblemColumnArray<double> WorkTable;   // what the construction of a problem reads
  EllProblemColumnArray<int> ValueMarks;     // kMarkNone, kMarkPrevious, kMarkReplace
  IndexedArray<std::string, 1, kEllMaxProblems> FilenamePrefix;
  IndexedArray<int, 1, kEllMaxProblems> SequenceNumber{};
  int EllProblemCount = 0;
  int NumberOfCells = 8;
  int FullCellFlag = 0;  // 0 half cell, 1 full cell
  int EllTitleCount = 1;
  IndexedArray<std::string, 1, 10> EllTitleLines;
};

extern EllCellTableData EllCellTable;

// The file-wide particle and wall-material settings; copied into the problem
// variables of the same names for every problem.
using EllMaterialSettingsData = MaterialSettingsData;

extern EllMaterialSettingsData EllMaterialSettings;

// The values and display names of the columns while the file is read: the
// value that the next START stores, and the keyword's display form.
struct EllSetupParametersData {
  IndexedArray<double, 1, kEllColumns> tpvalue{};
  IndexedArray<std::string, 1, kEllColumns> tpname;
};

extern EllSetupParametersData EllSetupParameters;

// Reads the control file named by ControlFile.ControlFileName into the
// tables above. Every fault ends the program.
void ReadEllControlFile();

// WorkTable := InputTable, all problems and columns.
void CopyInputToWorkTable();

}  // namespace qz
