// The interior points of the regions: marked (every triangle round them in
// one region with a material, on no open or fixed-value region), counted in
// NPONTS and given a first position between the nearest non-interior nodes
// of their row and of their column.
#pragma once

namespace qz {

// Marks kregl and places the marked points; writes the "Relaxation
// parameters" line. A point whose end nodes have no position is error 453.
// False when the stage ends.
bool PlaceInteriorPoints();

}  // namespace qz
