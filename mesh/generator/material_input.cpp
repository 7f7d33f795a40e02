/*
 * Reads the MT groups one after another, converts each into gamma tables, static values, magnet
 * data and complex epsilon and mu, and then tests the regions' materials against what was read.
 * Values pass from ReadNamelist into the shared NamelistValues and from there through StoreGroup
 * and its helpers into MaterialInputTables. CheckRegions runs after the last group, because a
 * region may refer to any of them. A helper that returns false has already called RaiseError, and
 * ReadMaterials then stops at once. KPROB and XJFACT must be set beforehand, since they decide
 * which values are needed.
 */
#include "mesh/generator/material_input.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/problem/material_tables.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "mesh/generator/line_crossings.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"
#include "platform/platform.h"

namespace qz {

namespace {

std::string Int(int value) { return IntegerTextTrimmed(value); }

// An angle in degrees brought to 0 or above by whole turns.
double NonNegativeAngle(double degrees) {
  // Rounding up gives the fewest turns that reach 0: -30 becomes 330, -390 gets two turns and also
  // becomes 330, and -360 becomes 0. Angles of 360 or more stay as they are.
  return degrees < 0.0 ? degrees + 360.0 * std::ceil(-degrees / 360.0) : degrees;
}

// Zero counts as given; only the unset marker does not. Explicit zeros therefore need tests of
// their own.
bool Given(double value) { return !IsUnset(value); }

// Errors 422-425: a permanent magnet has BCEPT > 0 and HCEPT < 0.
bool CheckMagnet(int id) {
  const NamelistValuesData& v = NamelistValues;
  struct Fault {
    bool when;
    int number;
    const char* name;
    const char* state;
    const char* sign;
  };
  // The order decides which fault is reported when several hold: only the first match raises an
  // error, so BCEPT comes before HCEPT. The caller has already let the pair 0, 0 pass.
  const Fault faults[] = {{v.BCEPT == 0.0, 422, "BCEPT", "zero", "positive"},
                          {v.BCEPT < 0.0, 423, "BCEPT", "negative", "positive"},
                          {v.HCEPT == 0.0, 424, "HCEPT", "zero", "negative"},
                          {v.HCEPT > 0.0, 425, "HCEPT", "positive", "negative"}};
  for (const Fault& f : faults) {
    if (!f.when) continue;
    const std::string first = std::string(f.name) + " is " + f.state + " in the MT namelist with MTID = " + Int(id) +
                              ".  This value";
    const std::string second = std::string("must be ") + f.sign + " unless both HCEPT and BCEPT are zero.";
    RaiseError(f.number, {first, second}, first + " " + second);
    return false;
  }
  return true;
}

// Errors 427-429 for the pair (b, value) of a table.
void TableEntryError(int number, int id, double b, double value) {
  static const char* const columns[] = {"Gamma", "Mu", "H"};
  const int kind = NamelistValues.CurveKind;
  // Kinds 1 to 3 pick the column title; the range test keeps another kind from indexing outside
  // the array.
  const std::string column = kind >= 1 && kind <= 3 ? columns[kind - 1] : "Gamma";
  const char* what = number == 427 ? "is negative" : number == 428 ? "has B = 0" : "has decreasing B";
  std::vector<std::string> lines = {
      "The following table entry for material ID " + Int(id) + " " + what + ":",
      "B," + column + " =" + fortran::E(b, 14, 7, 0, 1) + "," + fortran::E(value, 14, 7, 0, 1)};
  if (number == 427) {
    lines.push_back("Negative entries are not allowed in material tables,");
    lines.push_back("except for H in a permanent-magnet B-H table.");
  } else if (number == 428) {
    lines.push_back("B cannot be zero except on the first table entry.");
  } else {
    lines.push_back("B must increase monotonically in material tables.");
  }
  RaiseError(number, lines,
             "A table entry for material ID " + Int(id) + " " + what + "." +
                 "  File OUTTRE.TXT has more details about this invalid material table entry.");
}

// The B table of the current group into material id. False on an error.
bool StoreTable(int id) {
  const NamelistValuesData& v = NamelistValues;
  MaterialInputTablesData& m = MaterialInputTables;
  const int kind = v.CurveKind, count = v.CurveCount;
  // Tested first because the loop below takes the values two at a time and would ignore a last
  // single one.
  if (count % 2 != 0) {
    RaiseError(426,
               {"Material with MTID " + Int(id) + " contains an odd number of entries.  Entries",
                "must occur in pairs after BGAM, BMU, or BH in the MT namelist."},
               "The material with MTID " + Int(id) + " contains an odd number of entries.  Entries" +
                   "must occur in pairs after BGAM, BMU, or BH in the MT namelist.");
    return false;
  }
  m.mtypemtsu(id) = kind;
  // Marks row 1 as empty. No accepted B is negative, so -1 still being there after the loop means
  // that no entry at B = 0 was stored.
  m.btablesu(1, id) = -1.0;
  int last = 0;
  for (int pair = 1; pair <= count / 2; ++pair) {
    const double b = v.Curve(2 * pair - 1), value = v.Curve(2 * pair);
    // H may be negative (kind 3), B may not in any kind.
    if (b < 0.0 || (value < 0.0 && kind != 3)) {
      TableEntryError(427, id, b, value);
      return false;
    }
    // Comes before the monotonic test, which would also catch a later zero but report it as 429
    // instead of 428.
    if (pair >= 2 && b == 0.0) {
      TableEntryError(428, id, b, value);
      return false;
    }
    // Equal B values are refused too, so neighbouring rows differ and the slope taken further down
    // has no zero divisor.
    if (pair >= 2 && b <= v.Curve(2 * pair - 3)) {
      TableEntryError(429, id, b, value);
      return false;
    }
    // Gamma is H / B and has no value at B = 0, so this pair is dropped and row 1 is extrapolated
    // instead.
    if (kind == 3 && b == 0.0) continue;
    int j = last + 1;
    // Row 1 is kept for B = 0. Pairs starting at B = 0.5 and 1.0 go into rows 2 and 3, while a
    // gamma table starting at B = 0 fills rows 1 and 2.
    if (j == 1 && b > 0.0) j = 2;
    // Once the rows are used up, the remaining pairs are neither stored nor checked.
    if (j > kMaterialTableRows) break;
    m.btablesu(j, id) = b;
    // Whatever the input kind, the table holds gamma: mu = 2000 gives 0.0005, and H = 2 at B = 4
    // gives 0.5.
    m.gtablesu(j, id) = kind == 1 ? value : kind == 2 ? 1.0 / value : value / b;
    last = j;
  }
  // The length counts the reserved row 1, so two pairs above B = 0 give 3. It stays 0 when nothing
  // was stored, which CheckRegions takes as having no table.
  m.mtlengthsu(id) = last;
  if (m.btablesu(1, id) != -1.0) return true;
  // The first B lies above 0: gamma at B = 0 from the first two entries.
  m.btablesu(1, id) = 0.0;
  // With a single stored entry there is no slope, so its gamma is carried down to B = 0.
  if (last < 3) {
    m.gtablesu(1, id) = last >= 2 ? m.gtablesu(2, id) : 0.0;
    return true;
  }
  const double b2 = m.btablesu(2, id), b3 = m.btablesu(3, id), g2 = m.gtablesu(2, id), g3 = m.gtablesu(3, id);
  // Straight line through rows 2 and 3 taken back to B = 0. With B = 1, 2 and gamma = 0.002, 0.003
  // it gives 0.001; with gamma = 0.002, 0.005 it gives -0.001, and row 1 takes 0.002 with warning
  // 141.
  const double g0 = g2 - (g3 - g2) * b2 / (b3 - b2);
  m.gtablesu(1, id) = g0 > 0.0 ? g0 : g2;
  if (g0 <= 0.0)
    RaiseWarning(141,
                 {"The extrapolated value of GAMMA at B = 0 for the MT namelist",
                  "with material ID " + Int(id) + " is negative.  The table will use the",
                  "GAMMA value from the point B,GAMMA =" + FormatReal(b2, 1, 7) + "," + FormatReal(g2, 1, 7) + ".",
                  "You may wish to supply more data for this table near B = 0."},
                 "The extrapolated value of GAMMA at B = 0 for the MT namelist with material ID " + Int(id) +
                     " is negative.  File OUTTRE.TXT has more details.");
  return true;
}

// Errors 430-433: the static material value.
bool StoreMaterialValue(int id) {
  const NamelistValuesData& v = NamelistValues;
  const ProblemVariablesData& p = ProblemVariables;
  // GAMMA is the fallback, used when the constant that fits XJFACT (MU for nonzero, EPSILON for
  // zero) is not given. The error number and name follow the source chosen, so that a message
  // names the right variable.
  double value = v.GAMMA;
  int number = 431;
  const char* name = "GAMMA";
  if (p.XJFACT != 0.0 && Given(v.MU(1))) {
    number = 433;
    name = "MU";
    // A zero MU is only noted here, which avoids the division; value then still holds GAMMA, so
    // the test below must look at the number as well. MU = 4 gives 0.25.
    if (v.MU(1) == 0.0) number = 430;
    else value = 1.0 / v.MU(1);
  } else if (p.XJFACT == 0.0 && Given(v.EPSILON(1)) && v.EPSILON(1) != 0.0) {
    number = 432;
    name = "EPSILON";
    // For XJFACT = 0 the table named for gamma holds the permittivity itself, not its reciprocal.
    // An EPSILON of exactly 0 does not get here and leaves GAMMA in use.
    value = v.EPSILON(1);
  }
  MaterialInputTables.gammamtsu(id) = value;
  if (number != 430 && value > 0.0) return true;
  const std::string state = number == 430 || value == 0.0 ? "zero." : "negative.";
  const std::string first =
      "The value of " + std::string(name) + " in the MT namelist for material ID " + Int(id) + " is " + state;
  RaiseError(number, {first, "Only positive values are allowed."}, first + "  Only positive values are allowed.");
  return false;
}

// One MT group (the k-th). False on an error.
bool StoreGroup(int k, int firstId) {
  NamelistValuesData& v = NamelistValues;
  const ProblemVariablesData& p = ProblemVariables;
  MaterialInputTablesData& m = MaterialInputTables;
  const int id = v.MaterialMTID;
  // This range test must precede the stores below, which use id as an index, as ReadMaterials does
  // afterwards.
  if (id < firstId || id > p.MaterialCount) {
    const std::string n = Int(p.MaterialCount);
    RaiseError(420,
               {"MT namelist " + Int(k) + " has an invalid MTID number: " + Int(id) +
                    ".  User-defined materials are",
                "numbered 1 through " + n + " for Torvel and Kesdra problems and 2 through " + n + " for",
                "Quazel problems.  Trellan numbers MT namelists sequentially if you omit the", "the variable MTID."},
               "MT namelist " + Int(k) + " has an invalid MTID number (" + Int(id) +
                   ").  File OUTTRE.TXT has more details.");
    return false;
  }
  if (p.KPROB == 0) {
    // Either both intercepts are given or neither; one alone does not define a magnet.
    if (Given(v.HCEPT) != Given(v.BCEPT)) {
      const std::string first = "The MT namelist for material ID " + Int(id) + " contains incomplete permanent-magnet";
      RaiseError(421, {first, "data.  You must define both intercepts HCEPT and BCEPT."},
                 "The MT namelist for material ID " + Int(id) + " contains incomplete permanent-magnet data." +
                     "You must define both intercepts HCEPT and BCEPT.");
      return false;
    }
    // The test for a given value keeps the unset marker from being turned like an angle.
    if (Given(v.AEASY)) v.AEASY = NonNegativeAngle(v.AEASY);
    if (Given(v.PHIA)) v.PHIA = NonNegativeAngle(v.PHIA);
    // Both intercepts at zero are accepted as they are; a pair with just one zero goes on to
    // CheckMagnet and fails there.
    if (Given(v.HCEPT) && !(v.HCEPT == 0.0 && v.BCEPT == 0.0) && !CheckMagnet(id)) return false;
    m.aeasymtsu(id) = v.AEASY;
    m.gampermtsu(id) = v.GAMPER;
    m.x0amtsu(id) = v.X0A;
    m.y0amtsu(id) = v.Y0A;
    m.phiamtsu(id) = v.PHIA;
    m.amultmtsu(id) = v.MULTA;
    // Copied even when unset, because CheckRegions looks for the marker here to raise error 441.
    m.hceptmtsu(id) = v.HCEPT;
    m.bceptmtsu(id) = v.BCEPT;
    if (v.CurveKind != 0 && !StoreTable(id)) return false;
    if (!StoreMaterialValue(id)) return false;
  }
  m.epsmtsu(id) = {v.EPSILON(1), v.EPSILON(2)};
  m.fmumtsu(id) = {v.MU(1), v.MU(2)};
  return true;
}

// The regions' materials against the data read. False on an error.
bool CheckRegions(const std::vector<bool>& read) {
  ProblemVariablesData& p = ProblemVariables;
  NamelistValuesData& v = NamelistValues;
  MaterialInputTablesData& m = MaterialInputTables;
  const int high = m.mtlengthsu.High();
  auto inTables = [&](int id) { return id >= 1 && id <= high; };
  auto wasRead = [&](int id) { return id >= 1 && id < static_cast<int>(read.size()) && read[id]; };
  if (p.KPROB == 0) {
    // Leaves -1, 0 or 1: 5 becomes 1 and -5 becomes 0. The value -1 means undecided and is settled
    // by the regions below.
    if (p.IPERM > 1) p.IPERM = 1;
    if (p.IPERM < -1) p.IPERM = 0;
  } else if (p.KPROB == 1) {
    // Material 1 is fixed at epsilon = mu = 1 here, which is why ReadMaterials numbers the groups
    // from 2 for KPROB = 1.
    m.epsmtsu(1) = {1.0, 0.0};
    m.fmumtsu(1) = {1.0, 0.0};
  }
  for (int r = 1; r <= p.NREG && r <= RegionInputArrays.mati.High(); ++r) {
    v.IREG = r;
    v.MAT = RegionInputArrays.mati(r);
    // A MAT outside the table gets id 0 and shape -1 instead of an invalid index. None of the
    // KPROB = 0 tests below applies to that pair.
    const bool known = v.MAT >= 0 && v.MAT <= m.mattblsu.High();
    const int id = known ? m.mattblsu(v.MAT) : 0;
    const int shape = known ? m.mshapesu(v.MAT) : -1;
    const std::string region = Int(r);
    if (p.KPROB == 0) {
      if (shape == 1) {
        // The first region with shape 1 settles an undecided IPERM; an explicit 0 or 1 is kept.
        if (p.IPERM == -1) p.IPERM = 1;
        if (id < 1) {
          RaiseError(440,
                     {"Region " + region + " has MSHAPE = 1 for an anisotropic or permanent-magnet material,",
                      "but does not refer to a user-defined material.  There are no internal",
                      "material tables for anisotropic or permanent-magnet materials.  Use an MT",
                      "namelist with MTID equal to the same MTID value specified for region " + region + " and",
                      "include values for HCEPT and BCEPT."},
                     "Region " + region + " has MSHAPE = 1 for an anisotropic or permanent-magnet material," +
                         "but does not refer to a user-defined material.  File OUTTRE.TXT has more information.");
          return false;
        }
        // A table no MT group filled holds zeros, which would pass as given.
        if (!wasRead(id) || !inTables(id) || IsUnset(m.hceptmtsu(id)) || IsUnset(m.bceptmtsu(id))) {
          RaiseError(441,
                     {"Region " + region + " has MSHAPE = 1 for a permanent magnet, and refers to the MT namelist",
                      "with MTID = " + Int(id) + ".  This MT namelist has either not been defined or contains no",
                      "permanent-magnet data.  In MT namelist with MTID = " + Int(id),
                      "include values for HCEPT and BCEPT."},
                     "Region " + region + " requires data that has not been defined in an MT namelist." +
                         "  File OUTTRE.TXT has more information.");
          return false;
        }
      } else if ((shape == 0 || shape == 2) && id > 0 && (!inTables(id) || m.mtlengthsu(id) == 0)) {
        // A group whose B-H table held only B = 0 also ends here, since StoreTable left its length
        // at 0.
        RaiseError(442,
                   {"Region " + region + " has MSHAPE = " + Int(shape) +
                        " for variable permeability and refers to the MT namelist",
                    "with MTID = " + Int(id) +
                        ".  This MT namelist has either not been defined or contains no table of",
                    "permeability data.  Use an MT namelist with MTID = " + Int(id) +
                        " and include either BGAM, BMU, or BH."},
                   "Region " + region + " requires data that has not been defined in an MT namelist." +
                       "  File OUTTRE.TXT has more information.");
        return false;
      }
      // With XJFACT = 0 this entry is the permittivity stored by StoreMaterialValue, so it has to
      // be positive.
      if (p.XJFACT == 0.0 && id > 0 && (!inTables(id) || m.gammamtsu(id) <= 0.0)) {
        RaiseError(444,
                   {"Region " + region + " has an unphysical relative permittivity. Use an MT namelist",
                    "with MTID = " + Int(id) + " and include a positive value for EPSILON."},
                   "Region " + region + " has an unphysical relative permittivity.  Use an MT namelist with MTID = " +
                       Int(id) + " and include a positive value for EPSILON.");
        return false;
      }
    } else if (p.KPROB == 1 && v.MAT > 1) {
      const bool unset = !inTables(id) || IsUnset(m.epsmtsu(id).real()) || IsUnset(m.epsmtsu(id).imag()) ||
                         IsUnset(m.fmumtsu(id).real()) || IsUnset(m.fmumtsu(id).imag());
      if (unset) {
        const std::string first = "Material data for MAT = " + Int(id) + " has not been defined.  Use an MT namelist";
        RaiseError(443, {first, "with MTID = " + Int(id) + " and include values for EPSILON and MU."},
                   "Material data for MAT = " + Int(id) + " has not been defined.  Use an MT namelist with MTID = " +
                       Int(id) + " and include values for EPSILON and MU.");
        return false;
      }
    }
  }
  // Still undecided means that no region had shape 1.
  if (p.KPROB == 0 && p.IPERM == -1) p.IPERM = 0;
  return true;
}

}  // namespace

void ReadMaterials() {
  MeshGeneratorStateData& s = MeshGeneratorState;
  ProblemVariablesData& p = ProblemVariables;
  NamelistValuesData& v = NamelistValues;
  MaterialInputTablesData& m = MaterialInputTables;
  const bool rf = p.KPROB == 1;
  // The extra one for KPROB = 1 stands for the built-in material 1, which takes up a place in the
  // tables.
  const int groups = s.MtGroupCount + (rf ? 1 : 0);
  if (groups > p.MaterialCount) {
    RaiseError(319,
               {"Too many MT namelists containing user-defined materials.  Please",
                "report this error and send the input file to " + std::string(kSupportContact) + "."},
               "There are too many MT namelists containing user-defined materials." + SupportRequestText());
    return;
  }
  // Only the real part carries the marker. It lets CheckRegions tell materials that no group
  // defined from those with real values.
  const std::complex<double> unset(kUnsetReal, 0.0);
  for (auto& e : m.epsmtsu.data) e = unset;
  for (auto& e : m.fmumtsu.data) e = unset;

  // One element more than the material count, so that an id is used directly as index; element 0
  // stays false.
  std::vector<bool> read(static_cast<std::size_t>(std::max(p.MaterialCount, 0)) + 1, false);
  int k = 0;
  if (groups > 0) {
    const int firstId = rf ? 2 : 1;
    int nextId = firstId;
    RewindUnit(kStageInputUnit);
    platform::StatusBar(1, "Reading material data...");
    PollUserEvents(" ");
    for (int status = 0;;) {
      // Reset before each read, or a group that omits EPSILON or MU would take over the values of
      // the group before.
      v.EPSILON = {{kUnsetReal, 0.0}};
      v.MU = {{kUnsetReal, 0.0}};
      // Default for a group without MTID. It counts groups and ignores explicit numbers: after a
      // first group with MTID = 5, a second without one gets 2 when numbering starts at 1.
      v.MaterialMTID = nextId;
      ReadNamelist("MT", status);
      if (Messages.ErrorNumber > 0 || status == 3) return;
      if (status == 2) {
        s.EndOfInputFlag = 1;
        break;
      }
      if (status == 1) {
        // Reads again without counting a group, so k and the default MTID stay unchanged.
        status = -1;
        continue;
      }
      ++k;
      ++nextId;
      if (!StoreGroup(k, firstId)) return;
      read[static_cast<std::size_t>(v.MaterialMTID)] = true;
    }
  }
  // Runs even when there were no groups, since regions can still refer to a user-defined material.
  if (!CheckRegions(read)) return;

  if (p.KPROB == 0) {
    // One plus the number of filled tables: lengths 12, 0 and 4 give 3.
    p.NMATR = 1;
    for (int id = 1; id <= p.MaterialCount && id <= m.mtlengthsu.High(); ++id)
      if (m.mtlengthsu(id) > 0) ++p.NMATR;
  } else {
    p.NMATR = rf && k > 0 ? 1 : 0;
  }
}

}  // namespace qz
