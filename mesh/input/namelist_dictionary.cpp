// The 375-slot dictionary of the mesh-generator input, as data. Each group
// looks names up in its own stretch (REG 1-223, PO 251-262, POA 301-304,
// MT 326-340); the slots between the stretches are empty. Where a name
// stands twice in a stretch (IRMAX, MAP) the first slot wins, with the same
// target.
#include "mesh/input/namelist_dictionary.h"

#include <array>

namespace qz {
namespace {

using enum NamelistDestination;

// Each row states its slot number, so the order of kRows has no effect on a lookup. What counts is
// that Slot lies in the stretch of its group and is used once, since BuildDictionary lets a later
// row with the same slot replace an earlier one. The last two fields default to false, so CUR
// needs four values, while DX has to write false for List before it can set FirstRegOnly.
struct Row {
  int Slot;
  std::string_view Name;
  NamelistDestination Destination;
  // Its meaning depends on Destination: 8 for MTID in slot 41 is a field number, 2 for NREG in
  // slot 83 is a constant slot. StoreValue uses field numbers as indexes into its tables of member
  // pointers without a bounds check, so a new field number here needs its entry there as well.
  int Target;
  // For a list name, Target is the element that takes the first value: 1 for XREG, but 0 for KREG
  // and LREG, which have a leading value in element 0. A name such as KREG3 addresses one element
  // and leaves List false, so a second number after its value is refused.
  bool List = false;
  // ReadNamelist looks at this only while it reads a REG group, so setting it on a PO, POA or MT
  // row would have no effect.
  bool FirstRegOnly = false;
};

// Columns: slot, name, destination, target (element, constant slot or field
// number), takes a run of values, first REG group only.
constexpr Row kRows[] = {
    // REG: region reals
    {1, "CUR", RegionReal, 1},
    {2, "DEN", RegionReal, 2},
    {3, "CURRENT", RegionReal, 1},
    {4, "DENSITY", RegionReal, 2},
    {5, "VOLTAGE", RegionReal, 1},
    {6, "HDRIVE", RegionReal, 1},
    {7, "HDRIVEI", RegionReal, 2},
    {8, "DX", RegionReal, 3, false, true},
    {9, "DY", RegionReal, 4, false, true},
    {10, "RX", RegionReal, 5, false, true},
    {11, "RY", RegionReal, 6, false, true},
    {12, "STACKING", RegionReal, 7},
    {13, "CHARGE", RegionReal, 1},
    {14, "BNDMULT", RegionReal, 8},
    // REG: xreg
    {15, "XREG", XReg, 1, true, true},
    {16, "XREG1", XReg, 1, false, true},
    {17, "XREG2", XReg, 2, false, true},
    {18, "XREG3", XReg, 3, false, true},
    {19, "XREG4", XReg, 4, false, true},
    {20, "XREG5", XReg, 5, false, true},
    {21, "XREG6", XReg, 6, false, true},
    {22, "XREG7", XReg, 7, false, true},
    {23, "XREG8", XReg, kCapacityPlusOne, false, true},
    // REG: yreg
    {24, "YREG", YReg, 1, true, true},
    {25, "YREG1", YReg, 1, false, true},
    {26, "YREG2", YReg, 2, false, true},
    {27, "YREG3", YReg, 3, false, true},
    {28, "YREG4", YReg, 4, false, true},
    {29, "YREG5", YReg, 5, false, true},
    {30, "YREG6", YReg, 6, false, true},
    {31, "YREG7", YReg, 7, false, true},
    {32, "YREG8", YReg, kCapacityPlusOne, false, true},
    // REG: region integers
    {33, "IREG", RegionInteger, 1},
    {34, "MAT", RegionInteger, 2},
    {35, "MATERIAL", RegionInteger, 2},
    {36, "ITRI", RegionInteger, 3},
    {37, "IBOUND", RegionInteger, 4},
    {38, "LINES", RegionInteger, 5, false, true},
    {39, "LINESX", RegionInteger, 6, false, true},
    {40, "LINESY", RegionInteger, 7, false, true},
    {41, "MTID", RegionInteger, 8},
    {42, "MSHAPE", RegionInteger, 9},
    {43, "MODT36", RegionInteger, 10},
    // REG: linex
    {44, "LINEX", LineX, 1, true, true},
    {45, "LINEX1", LineX, 1, false, true},
    {46, "LINEX2", LineX, 2, false, true},
    {47, "LINEX3", LineX, 3, false, true},
    {48, "LINEX4", LineX, 4, false, true},
    {49, "LINEX5", LineX, 5, false, true},
    {50, "LINEX6", LineX, 6, false, true},
    {51, "LINEX7", LineX, 7, false, true},
    {52, "LINEX8", LineX, 8, false, true},
    // REG: liney
    {53, "LINEY", LineY, 1, true, true},
    {54, "LINEY1", LineY, 1, false, true},
    {55, "LINEY2", LineY, 2, false, true},
    {56, "LINEY3", LineY, 3, false, true},
    {57, "LINEY4", LineY, 4, false, true},
    {58, "LINEY5", LineY, 5, false, true},
    {59, "LINEY6", LineY, 6, false, true},
    {60, "LINEY7", LineY, 7, false, true},
    {61, "LINEY8", LineY, 8, false, true},
    // REG: kreg
    {62, "KREG", KReg, 0, true, true},
    {63, "KREG1", KReg, 1, false, true},
    {64, "KREG2", KReg, 2, false, true},
    {65, "KREG3", KReg, 3, false, true},
    {66, "KREG4", KReg, 4, false, true},
    {67, "KREG5", KReg, 5, false, true},
    {68, "KREG6", KReg, 6, false, true},
    {69, "KREG7", KReg, 7, false, true},
    {70, "KREG8", KReg, 8, false, true},
    {71, "KMAX", KReg, kCapacityPlusOne, false, true},
    // REG: lreg
    {72, "LREG", LReg, 0, true, true},
    {73, "LREG1", LReg, 1, false, true},
    {74, "LREG2", LReg, 2, false, true},
    {75, "LREG3", LReg, 3, false, true},
    {76, "LREG4", LReg, 4, false, true},
    {77, "LREG5", LReg, 5, false, true},
    {78, "LREG6", LReg, 6, false, true},
    {79, "LREG7", LReg, 7, false, true},
    {80, "LREG8", LReg, 8, false, true},
    {81, "LMAX", LReg, kCapacityPlusOne, false, true},
    // REG: common integer constants
    {82, "KPROB", CommonInteger, 1, false, true},
    {83, "NREG", CommonInteger, 2},
    {84, "ICYLIN", CommonInteger, 19, false, true},
    {85, "NBSUP", CommonInteger, 21, false, true},
    {86, "NBSLO", CommonInteger, 22, false, true},
    {87, "NBSRT", CommonInteger, 23, false, true},
    {88, "NBSLF", CommonInteger, 24, false, true},
    {89, "MAXCY", CommonInteger, 30},
    {90, "IRMAX", CommonInteger, 53},
    {91, "IPIVOT", CommonInteger, 73},
    {92, "DIAGDLL", CommonInteger, 91},
    // REG: common real constants
    {93, "CONV", CommonReal, 9, false, true},
    {94, "OMEGAM", CommonReal, 52},
    {95, "RHOXY", CommonReal, 79},
    {96, "EPSO", CommonReal, 84},
    // REG: RF-only integer constants
    {97, "ISLOT", RfInteger, 25},
    {98, "IRTYPE", RfInteger, 46},
    {99, "IRMAX", RfInteger, 53},
    {100, "NSTEP", RfInteger, 62},
    {101, "IOBSEG", RfInteger, 96},
    {102, "NRMSEG", RfInteger, 97},
    {103, "NORM", RfInteger, 101},
    {104, "ICCP", RfInteger, 104},
    {105, "ICORNER1", RfInteger, 34},
    {106, "ICORNER2", RfInteger, 35},
    {107, "IBETA", RfInteger, 134},
    {108, "KMETHOD", RfInteger, 85},
    {109, "LINT", RfInteger, 78},
    {110, "IRESID", RfInteger, 87},
    // REG: RF-only real constants
    {111, "FREQD", RfReal, 7},
    {112, "BETAD", RfReal, 106},
    {113, "SLOSS", RfReal, 26},
    {114, "DSLOPE", RfReal, 27},
    {115, "DSTOLER", RfReal, 28},
    {116, "PLCELL", RfReal, 38},
    {117, "RMASS", RfReal, 40},
    {118, "RHO", RfReal, 41},
    {119, "RS", RfReal, 42},
    {120, "TEMPK", RfReal, 43},
    {121, "TC", RfReal, 44},
    {122, "RESIDR", RfReal, 45},
    {123, "XDRI", RfReal, 54, false, true},
    {124, "YDRI", RfReal, 55, false, true},
    {125, "DELFR", RfReal, 63},
    {126, "FREQS", RfReal, 65},
    {127, "FREQ", RfReal, 65},
    {128, "CLENGTH", RfReal, 69},
    {129, "ZLONG", RfReal, 70},
    {130, "ASCALE", RfReal, 74},
    {131, "RSTEM", RfReal, 81},
    {132, "EPSIK", RfReal, 86},
    {133, "HPHI", RfReal, 98},
    {134, "EZEROT", RfReal, 99},
    {135, "EZERO", RfReal, 100},
    {136, "BETA", RfReal, 106},
    {137, "ZCTR", RfReal, 107},
    {138, "DPHI", RfReal, 108},
    {139, "XNORM1", RfReal, 111},
    {140, "YNORM1", RfReal, 112},
    {141, "XNORM2", RfReal, 113},
    {142, "YNORM2", RfReal, 114},
    {143, "ENORM", RfReal, 115},
    {144, "CCLMINK", RfReal, 123},
    {145, "CCLMAXK", RfReal, 124},
    {146, "CCLDELK", RfReal, 125},
    {147, "RHOR", RfReal, 129},
    {148, "TEMPR", RfReal, 130},
    {149, "ALPHAT", RfReal, 131},
    {150, "TEMPC", RfReal, 132},
    {151, "BETA1", RfReal, 135},
    {152, "BETA2", RfReal, 136},
    {153, "DBETA", RfReal, 137},
    {154, "RFMU", RfReal, 138},
    // REG: static-only integer constants
    {155, "MODE", StaticInteger, 6, false, true},
    {156, "NOTE", StaticInteger, 81},
    {157, "KMIN", StaticInteger, 42},
    {158, "KTOP", StaticInteger, 43},
    {159, "LMIN", StaticInteger, 44},
    {160, "LTOP", StaticInteger, 45},
    {161, "KTYPE", StaticInteger, 46},
    {162, "NTERM", StaticInteger, 110},
    {163, "NPTC", StaticInteger, 111},
    {164, "MAP", StaticInteger, 37},
    {165, "KBZERO", StaticInteger, 40},
    {166, "LBZERO", StaticInteger, 41},
    {167, "IENERGY", StaticInteger, 96},
    {168, "ISKIP", StaticInteger, 80},
    {169, "ICAL", StaticInteger, 70},
    {170, "MAP", StaticInteger, 37},
    {171, "IVERG", StaticInteger, 87},
    {172, "IPERM", StaticInteger, 101},
    {173, "XJSTEPS", StaticInteger, 72},
    {174, "IHDL", StaticInteger, 102},
    {175, "ICYSEN", StaticInteger, 108},
    {176, "IPRFQ", StaticInteger, 31},
    // REG: static-only real constants
    {177, "STACK", StaticReal, 7},
    {178, "FIXGAM", StaticReal, 10},
    {179, "XJFACT", StaticReal, 66, false, true},
    {180, "XMINF", StaticReal, 54},
    {181, "XMAXF", StaticReal, 55},
    {182, "YMINF", StaticReal, 56},
    {183, "YMAXF", StaticReal, 57},
    {184, "RINT", StaticReal, 112},
    {185, "ANGLE", StaticReal, 113},
    {186, "RNORM", StaticReal, 114},
    {187, "ANGLZ", StaticReal, 115},
    {188, "RZERO", StaticReal, 125},
    {189, "BDES", StaticReal, 8},
    {190, "XBZERO", StaticReal, 38},
    {191, "YBZERO", StaticReal, 39},
    {192, "FIXEPS", StaticReal, 18},
    {193, "OMEGAP", StaticReal, 33},
    {194, "TNEGC", StaticReal, 123},
    {195, "TPOSC", StaticReal, 124},
    {196, "RHOPT1", StaticReal, 74},
    {197, "RHOAIR", StaticReal, 75},
    {198, "RHOFE", StaticReal, 77},
    {199, "RHOGAM", StaticReal, 78},
    {200, "EPSILA", StaticReal, 85},
    {201, "EPSILI", StaticReal, 86},
    {202, "XORG", StaticReal, 98},
    {203, "YORG", StaticReal, 99},
    {204, "XAZERO", StaticReal, 118},
    {205, "YAZERO", StaticReal, 119},
    {206, "XJFEND", StaticReal, 68},
    // REG: problem-type flags
    {207, "DTL", ProblemTypeFlag, 1},
    {208, "CCL", ProblemTypeFlag, 2},
    {209, "RFQ", ProblemTypeFlag, 3},
    {210, "CCDTL", ProblemTypeFlag, 4},
    {211, "SCCAV", ProblemTypeFlag, 5},
    // REG: sinusoidal drive
    {212, "SINEDRV", SineDrive, 1, true, false},
    // REG: obsolete names
    {213, "NDRIVE", ObsoleteInteger, 1},
    {214, "NPOINT", ObsoleteInteger, 2},
    {215, "IPDIAG", ObsoleteInteger, 3},
    {216, "NRESIST", Dropped, 1},
    {217, "NCELL", Dropped, 2},
    {218, "NSTEM", Dropped, 3},
    {219, "NPEG", Dropped, 4},
    {220, "XMIN", ObsoleteExtent, 1},
    {221, "XMAX", ObsoleteExtent, 2},
    {222, "YMIN", ObsoleteExtent, 3},
    {223, "YMAX", ObsoleteExtent, 4},
    // PO
    {251, "X0", PointReal, 1},
    {252, "Y0", PointReal, 2},
    {253, "X", PointReal, 3},
    {254, "Y", PointReal, 4},
    {255, "RADIUS", PointReal, 5},
    {256, "R", PointReal, 6},
    {257, "A", PointReal, 7},
    {258, "B", PointReal, 8},
    {259, "THETA", PointReal, 9},
    {260, "AOVRB", PointReal, 10},
    {261, "NT", PointInteger, 1},
    {262, "NEW", PointInteger, 2},
    // POA
    {301, "XA", SinglePointReal, 1},
    {302, "YA", SinglePointReal, 2},
    {303, "ASET", SinglePointReal, 3},
    {304, "ASETI", SinglePointReal, 4},
    // MT
    {326, "AEASY", MaterialReal, 1},
    {327, "GAMPER", MaterialReal, 2},
    {328, "GAMMA", MaterialReal, 3},
    {329, "HCEPT", MaterialReal, 4},
    {330, "BCEPT", MaterialReal, 5},
    {331, "X0A", MaterialReal, 6},
    {332, "Y0A", MaterialReal, 7},
    {333, "PHIA", MaterialReal, 8},
    {334, "MULTA", MaterialReal, 9},
    {335, "MTID", MaterialInteger, 1},
    {336, "BGAM", CurveBgam, 1, true, false},
    {337, "BMU", CurveBmu, 1, true, false},
    {338, "BH", CurveBh, 1, true, false},
    {339, "EPSILON", Epsilon, 1, true, false},
    {340, "MU", Mu, 1, true, false},
};

// Indexed by group code, not sorted by slot: code 2 is MT and code 3 is POA, although POA has the
// lower slots. The order must match kRegGroup to kPoaGroup and the reader's kGroupNames. The
// stretches also keep equal names apart, as with MTID, which is slot 41 in REG and slot 335 in MT.
constexpr NamelistStretch kStretches[] = {
    {1, 223},    // REG
    {251, 262},  // PO
    {326, 340},  // MT
    {301, 304},  // POA
};

// The table has one entry more than there are slots, so that a slot number is its own index. It is
// built at compile time, where a row with a slot outside the array stops the build instead of
// writing past the end.
constexpr std::array<NamelistSlot, kNamelistSlots + 1> BuildDictionary() {
  std::array<NamelistSlot, kNamelistSlots + 1> table{};
  // Slots without a row keep an empty name, destination Empty and target 0. The name stays a view
  // of the literal in kRows, which lives as long as the program, so no text is copied.
  for (const Row& row : kRows)
    table[row.Slot] = NamelistSlot{row.Name, row.Destination, row.Target, row.List, row.FirstRegOnly};
  return table;
}

// Being constexpr, the table is ready before any run-time initialization and cannot change, so one
// copy serves all callers of NamelistDictionary.
constexpr std::array<NamelistSlot, kNamelistSlots + 1> kDictionary = BuildDictionary();

// Names packed into 8 bytes, so that a lookup compares one integer per slot.
constexpr std::uint64_t Packed(std::string_view name) {
  // The first character ends up in the highest byte and short names are filled with blanks: "DX"
  // becomes 0x4458202020202020.
  std::uint64_t value = 0;
  for (int i = 0; i < kNamelistNameLength; ++i) {
    // The blank fill makes "DX" and "DX " the same key. Characters past the eighth are ignored, so
    // a longer name would equal its own first eight characters; FindNamelistSlot refuses such
    // names beforehand. The cast to unsigned char keeps a character above 127 from setting the
    // bits of the characters packed before it.
    const unsigned char c = i < static_cast<int>(name.size()) ? static_cast<unsigned char>(name[i]) : ' ';
    value = value << 8 | c;
  }
  return value;
}

constexpr std::array<std::uint64_t, kNamelistSlots + 1> BuildPackedNames() {
  std::array<std::uint64_t, kNamelistSlots + 1> names{};
  // An empty slot gets 0 instead of the eight blanks that packing an empty name would give.
  // Otherwise a name made of blanks would match an empty slot.
  for (int s = 1; s <= kNamelistSlots; ++s) names[s] = kDictionary[s].Name.empty() ? 0 : Packed(kDictionary[s].Name);
  return names;
}

// Built from kDictionary, so index s means the same slot in both arrays. The search runs over this
// compact array, and the full entry is fetched only for the slot found.
constexpr std::array<std::uint64_t, kNamelistSlots + 1> kPackedNames = BuildPackedNames();

}  // namespace

// The span includes the unused entry 0, so the reader can index it directly with the number that
// FindNamelistSlot returns. A result of 0 has to be sorted out first, since entry 0 is a valid but
// empty slot.
std::span<const NamelistSlot> NamelistDictionary() { return kDictionary; }

// A code outside 0 to 3 gives First and Last of 0, which the search treats as an empty stretch.
NamelistStretch NamelistStretchOf(int groupCode) {
  if (groupCode < 0 || groupCode > 3) return {};
  return kStretches[groupCode];
}

// The comparison is exact in case: "xreg" finds nothing, so the caller has to raise the name to
// upper case first, as ReadNamelist does for the whole line.
int FindNamelistSlot(int groupCode, std::string_view name) {
  // The length is tested before packing because packing drops the extra characters: "MATERIALS"
  // would otherwise be accepted as MATERIAL.
  if (name.empty() || name.size() > static_cast<std::size_t>(kNamelistNameLength)) return 0;
  const std::uint64_t key = Packed(name);
  const NamelistStretch stretch = NamelistStretchOf(groupCode);
  // The test for s of at least 1 makes the stretch 0 to 0 of an unknown group end at once. The
  // scan runs upward, so IRMAX is found in slot 90 as a common integer and not in slot 99 as an RF
  // one. It is therefore marked in both constant dictionaries, and ConstantMarks is left as it
  // was.
  for (int s = stretch.First; s >= 1 && s <= stretch.Last; ++s)
    if (kPackedNames[s] == key) return s;
  return 0;
}

}  // namespace qz
