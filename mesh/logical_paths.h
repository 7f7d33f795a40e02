// The closed logical paths of every region, written to the boundary-point file.
#pragma once

namespace qz {

void FindLogicalPaths();

}  // namespace qz
