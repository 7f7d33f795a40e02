// Material input: the MT namelists into the material input tables.
#pragma once

namespace qz {

void ReadMaterials();

}  // namespace qz
