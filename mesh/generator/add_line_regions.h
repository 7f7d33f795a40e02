// Line regions, the drive point and the point region added to the logical
// mesh and the boundary-point file.
#pragma once

namespace qz {

void AddLineRegions();

}  // namespace qz
