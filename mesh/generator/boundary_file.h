// The boundary-point file TAPE36 through which the two halves of the mesh
// generator talk: one record per region (header, point rows, the last one
// tagged "count", an empty line), then the segment record. Regions that
// must follow the line regions wait in the holding file TAPE37, which is
// appended to TAPE36 once the line regions are written.
#pragma once

#include <string>
#include <system_error>

namespace qz {

inline constexpr int kTape36Unit = 36;
inline constexpr int kTape37Unit = 37;
inline constexpr int kTape46Unit = 46;
inline constexpr int kTape47Unit = 47;
inline constexpr const char* kTape36Name = "TAPE36";
inline constexpr const char* kTape37Name = "TAPE37";

// Writes the current region (NamelistValues' IREG, MAT, CUR, DEN, ITRI,
// IBOUND, SINEDRV; the region list 1..RegionListCount) to TAPE36 or TAPE37,
// as the line regions and the boundary indicator decide. Error 239 when a
// file cannot be opened or written.
void WriteRegion();

// Writes one region record to unit 36 or 37 and lists it; opens TAPE37 on
// its first use. Adds to NPBOUND and MAXPPR. Error 239.
void WriteRegionPoints(int unit, int region);

// Renames the node (k, l) to (kNew, lNew) in every point row written so far
// (TAPE36 and an open TAPE37), in the global boundary-point list, in the
// current region's list before SegmentStartIndex and at the segments' end
// nodes. Error 239.
void RenumberNodeFile(int k, int l, int kNew, int lNew);

// TAPE37 appended to TAPE36 (trailing blanks dropped) and deleted. Error 239.
void AppendTape37();

// The segment record (when NSEG > 0). Error 239.
void WriteSegmentRecord();

// A real of the file in a field of 17 (9 digits) or 15 (7 digits) columns:
// fixed point for magnitudes from 0.1 below 10^digits, else one digit
// before the point and an exponent.
std::string Tape36Number(double value, int width);

// Error 239 for a boundary-point file: what failed ("opened", "written",
// "copied") and the system's reason.
void BoundaryFileError(const std::string& name, const std::string& what, std::error_code error);
void BoundaryFileError(const std::string& name, const std::string& what, int error);

}  // namespace qz
