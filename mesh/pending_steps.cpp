// Steps of the mesh generator that later work fills in. Each body is empty
// for now, so that the stage driver runs through every step in its order.
#include <string>

#include "mesh/add_line_regions.h"
#include "mesh/boundary_completion.h"
#include "mesh/material_input.h"
#include "mesh/single_points.h"

namespace qz {

void AddLineRegions() {}
void ReadSinglePoints() {}
void ReadMaterials() {}
void WriteMaterialListing() {}
void WriteMaterialRecords() {}
void WriteArrayUsage() {}
void ApplyNodeAdjustments(const std::string& /*fileName*/) {}

}  // namespace qz
