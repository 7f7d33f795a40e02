// The drift-tube-linac control file (.DTL): its cell columns, the
// per-problem parameter table it fills (an input copy as read and a working
// copy for the tuning), the file-name prefixes and sequence numbers, the
// title count and the particle and wall-material settings.
#pragma once

#include <string>

#include "common/control/control_keywords.h"
#include "common/control/control_materials.h"
#include "common/run/indexed.h"
#include "common/control/problem_column_array.h"

namespace qz {

inline constexpr int kDtlMaxProblems = 100;
inline constexpr int kDtlColumns = 26;  // also the count of the setup parameters
// SEQUENCE_NUMBER is limited to 0..950; later problems count on from it.
inline constexpr int kDtlLowestSequence = 0;
inline constexpr int kDtlHighestSequence = 950;

// Column numbers of the table.
enum DtlColumnNumber : int {
  kDtlFrequency = 1,
  kDtlBeta = 2,
  kDtlLength = 3,
  kDtlDiameter = 4,
  kDtlGOverBetaLambda = 5,
  kDtlGapLength = 6,
  kDtlE0Normalization = 7,
  kDtlE0TNormalization = 8,
  kDtlCornerRadius = 9,
  kDtlInnerNoseRadius = 10,
  kDtlOuterNoseRadius = 11,
  kDtlFlatLength = 12,
  kDtlFaceAngle = 13,
  kDtlDriftTubeDiameter = 14,
  kDtlGapChange = 15,
  kDtlStemDiameter = 16,
  kDtlStemCount = 17,
  kDtlStemRingW = 18,
  kDtlStemRingH = 19,
  kDtlBoreRadius = 20,
  kDtlPhaseLength = 21,
  kDtlDeltaFrequency = 22,
  kDtlMeshSize = 23,
  kDtlIncrement = 24,
  kDtlYIncrement = 25,
  kDtlStart = 26,
};

// How the updated control file writes a column back.
enum class DtlWriteRule {
  A,  // always in problem 1; later when changed, or as PREVIOUS / REPLACE
  B,  // as A, but a 0 is not written
  C,  // the field levels: in problem 1, later when not 0
  D,  // the stem ring: when not 0
  E,  // START: always
};

// One column: keyword, minimum abbreviation, required before the first
// START, the value it holds before the file sets it (kUnsetReal for the
// required ones), and its write rule.
struct DtlColumnRow {
  ControlKeyword name;
  bool required;
  double initial;
  DtlWriteRule rule;
};

// Rows 1..26.
const DtlColumnRow& DtlColumn(int column);

template <typename T>
using DtlProblemColumnArray = ProblemColumnArray<T, kDtlMaxProblems, kDtlColumns>;

struct DtlCellTableData {
  DtlProblemColumnArray<double> InputCopy;    // as read; refreshed from the working copy by the runs
  DtlProblemColumnArray<double> WorkingCopy;  // what the tuning of a problem works on
  DtlProblemColumnArray<int> ValueSources;    // kMarkNone, kMarkPrevious, kMarkReplace
  // Entry 0 stands before the first problem: blank prefixes, sequence -9999.
  IndexedArray<std::string, 0, kDtlMaxProblems> ProblemPrefix;
  IndexedArray<std::string, 0, kDtlMaxProblems> GapRunPrefix;  // prefix of the perturbed-gap run
  IndexedArray<int, 0, kDtlMaxProblems> SequenceNumber = [] {
    IndexedArray<int, 0, kDtlMaxProblems> numbers{};
    numbers(0) = -9999;
    return numbers;
  }();
  // A member of the exclusive pairs (BETA and LENGTH, the gap ratio and the
  // gap) as the problem named it by a number, and half a unit in the last
  // digit written; resolution 0 where the problem did not name it so.
  DtlProblemColumnArray<double> PairNumber;
  DtlProblemColumnArray<double> PairResolution;
  // One more than the title lines kept (in ControlFile.ControlTitleLines):
  // the mesh-generator input adds a status title.
  int TitleCount = 1;
  std::string StatusTitle;  // the status title of the last mesh-generator input that had one
};

extern DtlCellTableData DtlCellTable;

// The file-wide particle and wall-material settings, and the initial energy
// that only the updated control file carries.
struct DtlMaterialSettingsData : MaterialSettingsData {
  double InitialEnergy = 2.0;
};

extern DtlMaterialSettingsData DtlMaterialSettings;

// Reads the control file named by ControlFile.ControlFileName (opening it
// and the run log first) into the input copy, the problem count of
// CellTuningState, the prefixes, sequence numbers, titles and material
// settings; names the setup parameters. Every fault ends the program.
void ReadControlFile();

// Problem p names both members of a pair by numbers, and the one its
// set-up left does not give, within its own last digit, what the working
// row has from the one taken: the run log and a warning box say which is
// taken and which is left. Called once the problem's velocity, length and
// gap are set up, whatever the sources of the columns they come from.
void SayDisagreeingPairs(int p);

// Working copy := input copy, and back; all problems and columns.
void CopyInputToWorking();
void CopyWorkingToInput();

}  // namespace qz
