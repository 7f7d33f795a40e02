// The problem constants: the named problem variables that every stage works
// on, and the numbered table of 139 slots that lists them and heads every
// block of the solution file. Each slot has a real, an integer and a
// 14-character dictionary entry (name, marker, type, level); the RF and the
// static dictionaries name the slots of the two problem kinds.
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "common/run/indexed.h"

namespace qz {

inline constexpr int kConstantSlots = 139;
inline constexpr int kConstantEntryWidth = 14;
inline constexpr int kConstantDescriptionWidth = 48;
inline constexpr int kExtraValueSlots = 100;
inline constexpr int kWorkingValueCount = 45;

// A real that nobody has given.
inline constexpr double kUnsetReal = -1e99;
// Within 1e84 of the unset value.
inline bool IsUnset(double value) { return std::fabs(value - kUnsetReal) < 1e84; }

// One text per slot.
using SlotTexts = IndexedArray<std::string, 1, kConstantSlots>;

// Every slot holding the given number of blanks.
SlotTexts BlankSlotTexts(int width);

// Columns of a dictionary entry: 1-8 name, 10 marker (blank, 'N' from a REG
// namelist, 'K' from a post-processor keyword), 11 type ('I' integer, blank
// real), 12 a digit carried unchanged, 13 list level (digit, blank = 0).
std::string EntryName(std::string_view entry);  // columns 1-8, blank-padded
char EntryMarker(std::string_view entry);
char EntryType(std::string_view entry);
int ListLevel(std::string_view entry);  // 0 for a blank
void SetEntryMarker(std::string& entry, char marker);
// level: a digit '0'..'9' or ' '.
void SetListLevel(std::string& entry, char level);
void SetListLevel(std::string& entry, int level) = delete;  // pass the column's character

struct ProblemConstantTableData {
  IndexedArray<double, 1, kConstantSlots> ConstantReal{};
  IndexedArray<int, 1, kConstantSlots> ConstantInteger{};
  // The dictionary of the current problem kind, copied from a fixed one by
  // the mesh generator and edited by the stages; blank until then.
  SlotTexts ActiveConstantDictionary = BlankSlotTexts(kConstantEntryWidth);
  // Descriptions of the active kind, filled by the listing header.
  SlotTexts ActiveConstantDescriptions = BlankSlotTexts(kConstantDescriptionWidth);
};
extern ProblemConstantTableData ProblemConstantTable;

// The two fixed dictionaries. The namelist reader marks in them the constants
// that an input gives ('N', blank level); the marks stay for the whole run.
SlotTexts InitialRfConstantDictionary();
SlotTexts InitialStaticConstantDictionary();
struct FixedConstantDictionariesData {
  SlotTexts RfConstantDictionary = InitialRfConstantDictionary();          // KPROB = 1
  SlotTexts StaticConstantDictionary = InitialStaticConstantDictionary();  // KPROB = 0
};
extern FixedConstantDictionariesData FixedConstantDictionaries;

// One description per slot, 48 characters, blank-padded.
extern const SlotTexts RfConstantDescriptions;
extern const SlotTexts StaticConstantDescriptions;

// One variable per name of either dictionary (comment: its slot), an int for
// an integer entry and a double otherwise, with its value at program start.
struct ProblemVariablesData {
  // Names of the RF dictionary.
  int KPROB = 0;                // 1
  int NREG = 0;                 // 2
  int LMAX = 0;                 // 3
  int KMAX = 0;                 // 4
  int IMAX = 0;                 // 5
  double FREQD = 0.0;           // 7
  double CONV = 0.0;            // 9
  int NAIR = 0;                 // 11
  int NFE = 0;                  // 12
  int NINTER = 0;               // 13
  int NDRI = 0;                 // 14
  int NPINP = 0;                // 15
  int NBND = 0;                 // 16
  int NSPL = 0;                 // 17
  int ICYLIN = 0;               // 19
  double HMAX = 0.0;            // 20
  int NBSUP = 0;                // 21
  int NBSLO = 0;                // 22
  int NBSRT = 0;                // 23
  int NBSLF = 0;                // 24
  int ISLOT = 0;                // 25
  double SLOSS = 0.0;           // 26
  double DSLOPE = 0.0;          // 27
  double DSTOLER = 0.0;         // 28
  int LCYCLE = 0;               // 29
  int MAXCY = 0;                // 30
  int METHOD = 0;               // 31
  double HCORNER = 0.0;         // 32
  int ITFILE = 0;               // 33
  int ICORNER1 = 0;             // 34
  int ICORNER2 = 0;             // 35
  int NSEG = 0;                 // 36
  int NCELL = 0;                // 37
  double PLCELL = 0.0;          // 38
  int NSTEM = 0;                // 39
  double RMASS = -2.0;          // 40
  double RHO = 1.7241e-6;       // 41
  double RS = 0.0;              // 42
  double TEMPK = 2.0;           // 43
  double TC = 9.2;              // 44
  double RESIDR = 1.0e-8;       // 45
  int IRTYPE = 0;               // 46
  double FMU0 = 0.0;            // 47
  double EPS0 = 0.0;            // 48
  int NHSTEM = 0;               // 49
  int NPEG = 0;                 // 50
  int NPONTS = 0;               // 51
  double OMEGAM = 0.0;          // 52
  int IRMAX = 0;                // 53
  double XDRI = 0.0;            // 54
  double YDRI = 0.0;            // 55
  int KDRI = 0;                 // 56
  int LDRI = 0;                 // 57
  double CLIGHT = 0.0;          // 58
  double PI = 0.0;              // 59
  int NRESIST = 0;              // 60
  double FREQC = 0.0;           // 61
  int NSTEP = 0;                // 62
  double DELFR = 0.0;           // 63
  double FREQ = 0.0;            // 65
  double XKSQ = 0.0;            // 66
  double DKSQ = 0.0;            // 67
  double XK0 = 0.0;             // 68
  double CLENGTH = 0.0;         // 69
  double ZLONG = 0.0;           // 70
  int NEGAT = 0;                // 71
  double ERG = 0.0;             // 72
  int IPIVOT = 1;               // 73
  double ASCALE = 0.0;          // 74
  double POWER = 0.0;           // 75
  double ENERGY = 0.0;          // 76
  double EMAX = 0.0;            // 77
  int LINT = 0;                 // 78
  double RHOXY = 0.0;           // 79
  int INFODATA = 0;             // 80
  double RSTEM = 0.0;           // 81
  int NPBOUND = 0;              // 82
  int MAXPPR = 100;             // 83
  double EPSO = 0.0;            // 84
  int KMETHOD = 0;              // 85
  double EPSIK = 0.0;           // 86
  int IRESID = 0;               // 87
  double RESIDA = 0.0;          // 88
  double RESIK = 0.0;           // 89
  int ICYCLE = 0;               // 90
  int DIAGDLL = 0;              // 91
  double XMING = 0.0;           // 92
  double XMAXG = 0.0;           // 93
  double YMING = 0.0;           // 94
  double YMAXG = 0.0;           // 95
  int IOBSEG = 0;               // 96
  int NRMSEG = 0;               // 97
  double HPHI = 0.0;            // 98
  double EZEROT = 0.0;          // 99
  double EZERO = 0.0;           // 100
  int NORM = 0;                 // 101
  double Q2I = 0.0;             // 102
  int ICCC = 0;                 // 103
  int ICCP = 0;                 // 104
  int LAST35 = 0;               // 105
  double BETA = 0.0;            // 106
  double ZCTR = 0.0;            // 107
  double DPHI = 0.0;            // 108
  int ITOT = 0;                 // 109
  double T = 0.0;               // 110
  double XNORM1 = 0.0;          // 111
  double YNORM1 = 0.0;          // 112
  double XNORM2 = 0.0;          // 113
  double YNORM2 = 0.0;          // 114
  double ENORM = 0.0;           // 115
  double XYAREA = 0.0;          // 116
  double VOLUME = 0.0;          // 117
  double CAPK = 0.0;            // 118
  double SAREA = 0.0;           // 119
  double DXMIN = 0.0;           // 120
  double DYMIN = 0.0;           // 121
  double DX1 = 0.0;             // 122
  double CCLMINK = 0.0;         // 123
  double CCLMAXK = 0.0;         // 124
  double CCLDELK = 0.0;         // 125
  double TRIMIN = 0.0;          // 126
  double TRIMAX = 0.0;          // 127
  double TRIAVG = 0.0;          // 128
  double RHOR = 1.7241e-6;      // 129
  double TEMPR = 20.0;          // 130
  double ALPHAT = 0.00393;      // 131
  double TEMPC = 20.0;          // 132
  double RHOC = 0.0;            // 133
  int IBETA = 0;                // 134
  double BETA1 = 0.0;           // 135
  double BETA2 = 0.0;           // 136
  double DBETA = 0.0;           // 137
  double RFMU = 0.0;            // 138
  int NMATR = 0;                // 139
  // Names of the static dictionary that differ from the RF name of their slot.
  int MODE = -2;                // 6
  double STACK = 1.0;           // 7
  double BDES = 0.0;            // 8
  double FIXGAM = 0.004;        // 10
  double FIXEPS = 9.0;          // 18
  int NAMAX = 0;                // 25
  int NWMAX = 0;                // 26
  int NGMAX = 0;                // 27
  int NGSAM = 0;                // 28
  int IPRFQ = 0;                // 31
  double OMEGAP = 0.001;        // 33
  int MAP = 1;                  // 37
  double XBZERO = 0.0;          // 38
  double YBZERO = 0.0;          // 39
  int KBZERO = 1;               // 40
  int LBZERO = 1;               // 41
  int KMIN = 1;                 // 42
  int KTOP = 0;                 // 43
  int LMIN = 1;                 // 44
  int LTOP = 1;                 // 45
  int KTYPE = 2;                // 46
  double XMINF = 0.0;           // 54
  double XMAXF = 0.0;           // 55
  double YMINF = 0.0;           // 56
  double YMAXF = 0.0;           // 57
  double SPOSG = 0.0;           // 60
  double SNEGG = 0.0;           // 61
  double STOTG = 0.0;           // 62
  double SPOSA = 0.0;           // 63
  double SNEGA = 0.0;           // 64
  double STOTA = 0.0;           // 65
  double XJFACT = 1.0;          // 66
  double XJTOL = 5.0e-7;        // 67
  double XJFEND = 1.0;          // 68
  double RATIO = 0.0;           // 69
  int ICAL = 0;                 // 70
  int XJSTEPS = 0;              // 72
  double RHOPT1 = 1.9;          // 74
  double RHOAIR = 1.9;          // 75
  double RHOFE = 1.0;           // 77
  double RHOGAM = 0.08;         // 78
  int ISKIP = 1;                // 80
  int NOTE = 1;                 // 81
  double EPSILA = 5.0e-7;       // 85
  double EPSILI = 5.0e-7;       // 86
  int IVERG = 10;               // 87
  double RESIDI = 1.0;          // 89
  int IENERGY = -1;             // 96
  double XORG = 0.0;            // 98
  double YORG = 0.0;            // 99
  int IPERM = -1;               // 101
  int IHDL = 100000;            // 102
  double ETAAIR = 1.0;          // 106
  double ETAFE = 1.0;           // 107
  int ICYSEN = 0;               // 108
  int NTERM = 0;                // 110
  int NPTC = 0;                 // 111
  double RINT = 0.0;            // 112
  double ANGLE = 0.0;           // 113
  double RNORM = 0.0;           // 114
  double ANGLZ = 0.0;           // 115
  double XAZERO = 0.0;          // 118
  double YAZERO = 0.0;          // 119
  double TNEGC = 0.0;           // 123
  double TPOSC = 0.0;           // 124
  double RZERO = 1.0;           // 125
  // Variables that ride in halves of slots that the dictionaries leave free.
  int MaterialCount = 0;               // integer of slot 7
  int MaterialTableCount = 0;          // integer of slot 8
  int LowestMaterialTableNumber = -3;  // integer of slot 9
  int ExtraValueCount = 100;           // integer of slot 92
  int RfModeIndicator = 0;             // integer of slot 6, RF problems
  // NDRI (above) rides in the integer of slot 14 of static problems too.
  int StaticHalfStemCount = 0;         // integer of slot 49, static problems
};
extern ProblemVariablesData ProblemVariables;

// A named slot and its variable; exactly one of the two members is set.
struct ConstantBinding {
  int Slot;
  const char* Name;
  int ProblemVariablesData::*Integer;
  double ProblemVariablesData::*Real;
};
// The fixed maps between slots and variables of the two problem kinds.
std::span<const ConstantBinding> RfConstantBindings();
std::span<const ConstantBinding> StaticConstantBindings();

// Working values W1..W45 of the mesh generator, the mesh completion and the
// post-processor, carried in the extra problem values.
struct WorkingValuesData {
  IndexedArray<double, 1, kWorkingValueCount> W{};
  double AbscissaTolerance = 0.0;  // sqrt(W40 * W41), cm
  // Tolerances of the boundary-point search (cm).
  double PointMatchToleranceX() const { return W(34); }
  double PointMatchToleranceY() const { return W(35); }
  // Extents of the mesh points and the smallest mesh intervals, cm.
  double MeshXMin() const { return W(6); }
  double MeshXMax() const { return W(7); }
  double MeshYMin() const { return W(8); }
  double MeshYMax() const { return W(9); }
  double MeshSpacingX() const { return W(19); }  // DXMIN x CONV
  double MeshSpacingY() const { return W(20); }  // DYMIN x CONV
};
extern WorkingValuesData WorkingValues;

// The second record of every solution-file block; entries 46..100 stay 0.0.
using ExtraProblemValuesData = IndexedArray<double, 1, kExtraValueSlots>;
extern ExtraProblemValuesData ExtraProblemValues;

struct ProblemTitleData {
  int TitleLineCount = 0;                    // 0..10
  IndexedArray<std::string, 1, 10> TitleLines;  // 80 characters each
};
extern ProblemTitleData ProblemTitle;

// Clears the table and sets the per-problem defaults of the variables.
void ResetProblemConstants();
// Field normalisation from E0 and E0T (MV/m): sets EZERO or EZEROT (V/m) and NORM.
void ChooseNormalization(double e0, double e0t);
// Variables into the table (by the map of KPROB), working values into the extra values.
void PackProblemConstants();
// Table into the variables (by the map of the variable KPROB), then KPROB from slot 1.
void UnpackProblemConstants();
// Extra values into the working values; recomputes AbscissaTolerance.
void UnpackExtraValues();

}  // namespace qz
