// Reader of the mesh-generator input: the title lines in front of the first
// group and the namelist groups REG, PO, POA and MT (name = value entries
// between a "$" or "&" header and an end mark), with the data areas that the
// reader fills. The file is open on unit 1; errors and warnings go to the
// mesh generator's listing on unit 2.
#pragma once

#include <string>
#include <string_view>

#include "common/run/errors.h"
#include "common/run/indexed.h"
#include "common/problem/problem_constants.h"

namespace qz {

inline constexpr int kMaterialCurveLength = 400;
inline constexpr int kNotGivenInteger = -9999;
inline constexpr int kTitleLineLength = 80;
inline constexpr int kMaxTitleLines = 10;
inline constexpr int kNamelistLineCopyLength = 1024;
inline constexpr int kNamelistNameTextLength = 20;
// Marker of a constant given in a REG group (column 10 of its dictionary
// entries); the constant listing explains this letter.
inline constexpr char kNamelistEntryMarker = 'N';
// Quoted by the errors that ask the user to report a fault of the program.
inline constexpr std::string_view kSupportAddress = kSupportContact;

// Capacities of the mesh generator's arrays for the current problem and the
// sizes for which the array groups are allocated; the tuning program gives 8
// X and 8 Y line regions.
struct MeshGeneratorSizesData {
  int XLineCapacity = 0;  // NX
  int YLineCapacity = 0;  // NY
  int RegNamelistCount = 0;
  int PoNamelistCount = 0;  // raised to at least 10
  int PoaNamelistCount = 0;
  int MtNamelistCount = 0;
  int PrescanXLineCount = 0;  // XREG values counted by the pre-scan
  int PrescanYLineCount = 0;
  int BoundaryPointEstimate = 0;  // (NX + NY) x PoNamelistCount
  int maxinput = 0;               // capacity of the fixed-point list and the region work arrays
  int RegionCapacity = 0;         // length of the per-region input arrays
  int mxlog = 0;                  // capacity of the region boundary list and the path arrays
  int SegmentCapacity = 0;        // mxlog / 4
  int MaxinputAllocated = 0;      // maxinput, mxlog and ITOT of the allocated groups
  int MxlogAllocated = 0;
  int MeshArraysAllocated = 0;
};
extern MeshGeneratorSizesData MeshGeneratorSizes;

// The line-region arrays: allocated once per process with the capacities of
// the first problem, reset for every problem.
struct LogicalMeshWorkData {
  IndexedVector<double, 0> xreg;  // 0..NX+1 (element 0 XMIN, NX+1 XMAX)
  IndexedVector<double, 0> yreg;  // 0..NY+1
  IndexedVector<int, 0> kreg;     // 0..NX+1 (element NX+1 is KMAX)
  IndexedVector<int, 0> lreg;     // 0..NY+1 (element NY+1 is LMAX)
  IndexedVector<int> linex;       // 1..NX
  IndexedVector<int> liney;       // 1..NY
  IndexedVector<double, 0> dxt;   // 0..NX+2: mesh spacing of the interval after each X line region (cm)
  IndexedVector<double, 0> dyt;   // 0..NY+2
  IndexedVector<int> kreserve;    // 1..NX x NY: logical points reserved for line-region intersections
  IndexedVector<int> lreserve;
  int XLineCount = 0;  // X line regions given
  int YLineCount = 0;
};
extern LogicalMeshWorkData LogicalMeshWork;

// Allocates the line-region arrays from MeshGeneratorSizes when they are not
// allocated yet (error 301 on failure) and gives them their per-problem
// start values (xreg, yreg, dxt, dyt unset, kreg, lreg 0, linex, liney -1).
void AllocateLineRegionArrays();

// State of the stage driver's pass over the REG groups.
struct RegionPassStateData {
  int RegGroupCount = 0;  // REG groups of the current run already processed
};
extern RegionPassStateData RegionPassState;

// The values that the groups give. The reader never clears them; the group
// readers preset the fields of a group before each read (the initial values
// are those presets).
struct NamelistValuesData {
  // REG: region reals.
  double CUR = 0.0;
  double DEN = 0.0;
  double DX = -1.0;
  double DY = 0.0;
  double RX = 2.0;
  double RY = 2.0;
  double STACKING = kUnsetReal;
  double BNDMULT = 1.0;
  IndexedArray<double, 1, 2> SINEDRV{{kUnsetReal, 0.0}};
  // REG: region integers.
  int IREG = -1;
  int MAT = 1;
  int ITRI = kNotGivenInteger;
  int IBOUND = -2;
  int LINES = -1;
  int LINESX = -1;
  int LINESY = -1;
  int MTID = 0;  // material-table number of the region
  int MSHAPE = kNotGivenInteger;
  int MODT36 = 0;
  // REG: problem-type flags (storing one clears the other four).
  int DTL = 0;
  int CCL = 0;
  int RFQ = 0;
  int CCDTL = 0;
  int SCCAV = 0;
  // REG: obsolete names that are still kept.
  int NDRIVE = kNotGivenInteger;
  int NPOINT = kNotGivenInteger;
  int IPDIAG = 0;
  // 1 when the group named NRESIST, NCELL, NSTEM, NPEG (in that order); their
  // values are dropped.
  IndexedArray<int, 1, 4> DroppedNameGiven{};
  // PO: one boundary point.
  double X0 = kUnsetReal;
  double Y0 = kUnsetReal;
  double X = kUnsetReal;
  double Y = kUnsetReal;
  double R = kUnsetReal;
  double RADIUS = kUnsetReal;
  double A = kUnsetReal;
  double B = kUnsetReal;
  double THETA = kUnsetReal;
  double AOVRB = kUnsetReal;
  int NT = 1;
  int NEW = kNotGivenInteger;
  // POA: one single point.
  double XA = kUnsetReal;
  double YA = kUnsetReal;
  double ASET = kUnsetReal;
  double ASETI = kUnsetReal;
  // MT: one material.
  double AEASY = kUnsetReal;
  double GAMPER = kUnsetReal;
  double GAMMA = kUnsetReal;
  double HCEPT = kUnsetReal;
  double BCEPT = kUnsetReal;
  double X0A = kUnsetReal;
  double Y0A = kUnsetReal;
  double PHIA = kUnsetReal;
  double MULTA = kUnsetReal;
  IndexedArray<double, 1, 2> EPSILON{{kUnsetReal, 0.0}};
  IndexedArray<double, 1, 2> MU{{kUnsetReal, 0.0}};
  int MaterialMTID = 0;  // MTID of an MT group (the material-table number)
  // MT: the B curve given by BGAM, BMU or BH.
  IndexedArray<double, 1, kMaterialCurveLength> Curve{};
  int CurveCount = 0;  // index of the last value stored
  int CurveKind = 0;   // 1 BGAM, 2 BMU, 3 BH (the name that stored last)
};
extern NamelistValuesData NamelistValues;

namespace detail {
template <typename T>
constexpr IndexedArray<T, 1, kConstantSlots> FilledSlots(T value) {
  IndexedArray<T, 1, kConstantSlots> slots{};
  slots.data.fill(value);
  return slots;
}
}  // namespace detail

// The problem constants that the current REG group gives by name, one pair
// per problem-constant slot; -9999 and the unset real mean not given.
struct NamelistConstantValuesData {
  IndexedArray<int, 1, kConstantSlots> ConstantInteger = detail::FilledSlots(kNotGivenInteger);
  IndexedArray<double, 1, kConstantSlots> ConstantReal = detail::FilledSlots(kUnsetReal);
};
extern NamelistConstantValuesData NamelistConstantValues;

// One mark per problem-constant slot: 'R' when the input gave it under an
// RF-only name, 'E' under a static-only name, blank otherwise.
struct ConstantMarksData {
  IndexedArray<char, 1, kConstantSlots> Mark = detail::FilledSlots(' ');
};
extern ConstantMarksData ConstantMarks;

// The reader's own state, kept for the whole process.
struct NamelistReaderStateData {
  std::string InputFileName;       // named by the title-line messages (blank: unit 1's path)
  std::string RequestedGroupName;  // 4 characters
  int GroupCode = 0;               // REG 0, PO 1, MT 2, POA 3
  std::string HeaderGroupName;     // group of the last header recognised (4 characters)
  std::string FoundGroupName;      // returned to the caller (4 characters)
  std::string LastName;            // last variable name read (up to 20 characters)
  int CurrentSlot = 0;             // dictionary slot of that name
  int ElementIndex = 0;
  int RunIndex = 0;
  std::string LineCopy;            // the current line as read, first 1024 characters
  bool GroupEnded = false;
  bool InsideGroup = false;
  bool ValueAwaited = false;
  bool RunActive = false;
  bool NoTitleWarningGiven = false;     // warning 106, once per process
  bool ManyTitlesWarningGiven = false;  // warning 107, once per process
};
extern NamelistReaderStateData NamelistReaderState;

// Rewinds unit 1, fills ProblemTitle from the lines in front of the first
// group header and leaves the file on that header. Errors 180, 181, 182.
void ReadTitleLines();

// Reads the next group of the named kind ("REG", "PO", "MT", "POA").
// status in: -1 skips one line first (the header the previous call stepped
// back over). status out: 0 the group was read (ErrorNumber may be set by an
// error inside it); 1 the next header belongs to another group, whose name is
// in FoundGroupName, and the file is stepped back onto it; 2 the input ended
// (outside a group); 3 error (ErrorNumber set), among them the end of the
// file inside the group (the damaged-file error 104 + group code).
void ReadNamelist(std::string_view group, int& status);

// Examines the first field of the current line: found 1 and code set when it
// is the header of one of the four groups.
void NamelistGroupOf(int& code, int& found);

}  // namespace qz
