// The particle and wall-material settings that the control files of the
// tuning and construction programs give file-wide: the six keywords that set
// them, the particle table, and the copy into the problem variables of the
// same names before each problem.
#pragma once

#include <array>
#include <string>

#include "common/control/control_keywords.h"

namespace qz {

struct MaterialSettingsData {
  double RMASS = -2.0;  // rest mass (MeV) when > 0, else a particle indicator
  double RHO = 1.7241e-6;
  double RS = 0.0;
  double TEMPK = 2.0;
  double TC = 9.2;
  double RESIDR = 1e-8;
  int IRTYPE = 0;  // surface resistance: 0 temperature, 1 superconductor, 2 R_SURFACE, 3 resistivity
  double RHOR = 1.7241e-6;
  double TEMPR = 20.0;
  double ALPHAT = 0.00393;
  double TEMPC = 20.0;
  std::string ParticleName = "H+";  // the particle table's name, whole; blank after REST_MASS
};

// The keywords, in the order both readers try them.
enum class MaterialKeyword { RestMass, Particle, Resistivity, RSurface, Superconductor, Temperature };

inline constexpr std::array<ControlKeyword, 6> kMaterialKeywords = {{
    {"REST_MASS", 4},
    {"PARTICLE", 4},
    {"RESISTIVITY", 6},
    {"R_SURFACE", 3},
    {"SUPERCONDUCTOR", 6},
    {"TEMPERATURE", 4},
}};

// Applies the keyword's line (in FieldTable, taken whole: TakeLineWhole; its
// numbers read by NumberField, so REST_MASS, RESISTIVITY and R_SURFACE need
// theirs, and TEMPERATURE and SUPERCONDUCTOR keep the values they are not
// given). PARTICLE names one of E, E+, E-, H, H+, H-, D,
// D+, D-, HE3++, HE4++, MU, MU+, MU- (indicators -1 to -8): RMASS takes its
// indicator and the name is kept whole; without a name, or with an unknown
// one (which is warned of), RMASS is -2 and the name H+, a proton.
void ApplyMaterialKeyword(MaterialKeyword keyword, MaterialSettingsData& settings);

// The eleven values into the problem variables of the same names.
void CopyMaterialSettings(const MaterialSettingsData& settings);

}  // namespace qz
