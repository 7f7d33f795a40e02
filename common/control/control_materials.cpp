#include "common/control/control_materials.h"

#include "common/text/line_reader.h"
#include "common/problem/problem_constants.h"
#include "common/text/text.h"

namespace qz {

namespace {

struct ParticleRow {
  std::string_view name;
  double indicator;
};

constexpr std::array<ParticleRow, 14> kParticles = {{
    {"E", -1},
    {"E+", -1},
    {"E-", -1},
    {"H", -2},
    {"H+", -2},
    {"H-", -3},
    {"D", -4},
    {"D+", -4},
    {"D-", -5},
    {"HE3++", -6},
    {"HE4++", -7},
    {"MU", -8},
    {"MU+", -8},
    {"MU-", -8},
}};

// A name is compared over its first five characters, after upper-casing.
constexpr std::size_t kParticleNameLength = 5;

// A name longer than the longest one names none.
const ParticleRow* FindParticle(std::string_view name) {
  std::string word = Trimmed(name);
  if (word.size() > kParticleNameLength) return nullptr;
  UpperCase(word);
  for (const ParticleRow& particle : kParticles)
    if (particle.name == word) return &particle;
  return nullptr;
}

// The values each keyword takes: the temperatures and the resistance of
// the wall, or one number or name.
int MostValues(MaterialKeyword keyword) {
  switch (keyword) {
    case MaterialKeyword::Superconductor:
      return 3;
    case MaterialKeyword::Temperature:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

void ApplyMaterialKeyword(MaterialKeyword keyword, MaterialSettingsData& m) {
  TakeLineWhole(MostValues(keyword));
  const int fields = FieldTable.FieldCount;
  switch (keyword) {
    case MaterialKeyword::RestMass:
      if (const double mass = NumberField(2); mass > 0.0) {
        m.RMASS = mass;
        m.ParticleName.clear();
      }
      break;
    case MaterialKeyword::Particle:
      // Without a known name the particle is a proton, and the name that
      // the rewritten control file gives says so.
      m.RMASS = -2.0;
      m.ParticleName = "H+";
      if (fields >= 2) {
        if (const ParticleRow* particle = FindParticle(FieldText(2))) {
          m.RMASS = particle->indicator;
          m.ParticleName = particle->name;
        } else {
          WarnControlLine("Warning: The following line names no known particle; a proton (H+) is taken:");
        }
      }
      break;
    case MaterialKeyword::Resistivity:
      if (const double rho = NumberField(2); rho > 0.0) {
        m.RHO = rho;
        m.IRTYPE = 3;
      }
      break;
    case MaterialKeyword::RSurface:
      if (const double rs = NumberField(2); rs > 0.0) {
        m.RS = rs;
        m.IRTYPE = 2;
      }
      break;
    case MaterialKeyword::Superconductor:
      m.IRTYPE = 1;
      if (fields >= 2) m.TEMPK = NumberField(2);
      if (fields >= 3) m.TC = NumberField(3);
      if (fields >= 4) m.RESIDR = NumberField(4);
      break;
    case MaterialKeyword::Temperature:
      m.IRTYPE = 0;
      if (fields >= 2) m.TEMPC = NumberField(2);
      if (fields >= 3) m.TEMPR = NumberField(3);
      if (fields >= 4) m.RHOR = NumberField(4);
      if (fields >= 5) m.ALPHAT = NumberField(5);
      break;
  }
}

void CopyMaterialSettings(const MaterialSettingsData& m) {
  ProblemVariablesData& v = ProblemVariables;
  v.RMASS = m.RMASS;
  v.RHO = m.RHO;
  v.RS = m.RS;
  v.TEMPK = m.TEMPK;
  v.TC = m.TC;
  v.RESIDR = m.RESIDR;
  v.IRTYPE = m.IRTYPE;
  v.RHOR = m.RHOR;
  v.TEMPR = m.TEMPR;
  v.ALPHAT = m.ALPHAT;
  v.TEMPC = m.TEMPC;
}

}  // namespace qz
