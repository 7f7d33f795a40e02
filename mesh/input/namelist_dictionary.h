// The dictionary of the mesh-generator input: 375 ordered name slots, each
// group of the input looking names up in its own stretch. Every slot carries
// a destination and one integer target: the element index of an array name,
// the problem-constant slot of a constant, or the field number of a scalar.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qz {

inline constexpr int kNamelistSlots = 375;
inline constexpr int kNamelistNameLength = 8;

// Group codes of the input.
inline constexpr int kRegGroup = 0;
inline constexpr int kPoGroup = 1;
inline constexpr int kMtGroup = 2;
inline constexpr int kPoaGroup = 3;

// Target of XREG8 and KMAX (X line-region capacity + 1) and of YREG8 and LMAX
// (Y capacity + 1): resolved from the current capacities when a value lands.
inline constexpr int kCapacityPlusOne = -1000;

enum class NamelistDestination : std::uint8_t {
  Empty,
  RegionReal,       // field: 1 CUR, 2 DEN, 3 DX, 4 DY, 5 RX, 6 RY, 7 STACKING, 8 BNDMULT
  RegionInteger,    // field: 1 IREG, 2 MAT, 3 ITRI, 4 IBOUND, 5 LINES, 6 LINESX, 7 LINESY,
                    //        8 MTID, 9 MSHAPE, 10 MODT36
  XReg,             // element of xreg
  YReg,
  KReg,
  LReg,
  LineX,
  LineY,
  CommonInteger,    // constant slot; name in both constant dictionaries
  CommonReal,
  RfInteger,        // constant slot; RF-only name
  RfReal,
  StaticInteger,    // constant slot; static-only name
  StaticReal,
  ProblemTypeFlag,  // field: 1 DTL, 2 CCL, 3 RFQ, 4 CCDTL, 5 SCCAV
  SineDrive,        // element of SINEDRV
  ObsoleteInteger,  // field: 1 NDRIVE, 2 NPOINT, 3 IPDIAG
  ObsoleteExtent,   // field: 1 XMIN, 2 XMAX, 3 YMIN, 4 YMAX (into XMING .. YMAXG)
  Dropped,          // value discarded; field: 1 NRESIST, 2 NCELL, 3 NSTEM, 4 NPEG (recorded as given)
  PointReal,        // field: 1 X0, 2 Y0, 3 X, 4 Y, 5 RADIUS, 6 R, 7 A, 8 B, 9 THETA, 10 AOVRB
  PointInteger,     // field: 1 NT, 2 NEW
  SinglePointReal,  // field: 1 XA, 2 YA, 3 ASET, 4 ASETI
  MaterialReal,     // field: 1 AEASY, 2 GAMPER, 3 GAMMA, 4 HCEPT, 5 BCEPT, 6 X0A, 7 Y0A, 8 PHIA, 9 MULTA
  MaterialInteger,  // field: 1 MTID
  CurveBgam,        // element of the material curve, kind 1
  CurveBmu,         // kind 2
  CurveBh,          // kind 3
  Epsilon,          // element of EPSILON
  Mu,               // element of MU
};

struct NamelistSlot {
  std::string_view Name;  // empty for an empty slot
  NamelistDestination Destination = NamelistDestination::Empty;
  int Target = 0;
  bool List = false;          // takes a run of values
  bool FirstRegOnly = false;  // accepted only in the first REG group of a problem
};

// Slots 1..375 (entry 0 unused).
std::span<const NamelistSlot> NamelistDictionary();

// First and last slot of a group's stretch (by group code).
struct NamelistStretch {
  int First = 0;
  int Last = 0;
};
NamelistStretch NamelistStretchOf(int groupCode);

// The first slot of the group's stretch whose name equals the upper-case name
// exactly; 0 when there is none.
int FindNamelistSlot(int groupCode, std::string_view name);

}  // namespace qz
