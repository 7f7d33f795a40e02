// Listings and records of the boundary-point file completion: the material
// listing before the mesh completion, the material records of the solution
// file and the array-usage lines after it, and the node-adjustment file.
#pragma once

#include <string>

namespace qz {

// The material data of the MT namelists in the listing.
void WriteMaterialListing();

// The material records appended to the solution file (and warnings 190, 191).
void WriteMaterialRecords();

// The two array-usage lines.
void WriteArrayUsage();

// Moves boundary points of the closed TAPE36 to the places the named file
// gives (errors 305, 390 reported; the stage goes on).
void ApplyNodeAdjustments(const std::string& fileName);

}  // namespace qz
