// Single-point boundaries: each POA namelist as a one-point region.
#pragma once

namespace qz {

void ReadSinglePoints();

}  // namespace qz
