// The material check of the RF solver and the post-processor: every material
// a region uses must have a real permittivity and permeability; their values
// become the per-material arrays reps (1/eps) and fmu (mu).
#pragma once

namespace qz {

// Sets reps and fmu of materials 0 and 1 and of every material a region
// uses. Code above 0 lists the materials in the stage listing (unit 2), code
// above 1 with a rule line before the table. Errors 225 (missing data) and
// 226 (complex values) set ErrorNumber after their listing lines and box.
void CheckMaterials(int code);

}  // namespace qz
