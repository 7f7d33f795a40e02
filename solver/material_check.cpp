/*
 * Checks the materials that the mesh regions refer to and turns their table entries into the
 * solver's arrays of reciprocal permittivity and of permeability. CheckMaterials walks the
 * regions, not the materials, so an entry above 1 that no region refers to is neither checked nor
 * reset. Missing data stops the walk at once, while complex values are only counted and then
 * reported after the last region. With a code above 0 the same walk also writes the material table
 * to the stage listing.
 */
#include "solver/material_check.h"

#include <string>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "solver/solver_data.h"

namespace qz {

namespace {

const std::string kMaterialsText = " materials other than air or empty space";

void ListLine(const std::string& line) { WriteUnitLine(kListingUnit, line); }

void Rule() { ListLine(std::string(79, '-')); }

// The error lines go to the stage listing only while one is open.
int ErrorListingUnit() { return RunState.ListingState > 0 ? kListingUnit : -1; }

std::string SolutionFileName() { return Trimmed(StageFileNames.SolutionFileShortName); }

void MissingMaterialData(int material) {
  const std::string id = IntegerTextTrimmed(material);
  const std::string file = SolutionFileName();
  RaiseError(225,
             {"File " + file + " does not include material data for material ID" + id + ".",
              "You must define materials using MT namelists in the Trellan input file."},
             "File " + file + " does not include material data for material ID" + id +
                 ".  You must define materials using MT namelists in the Trellan input file.",
             ErrorListingUnit());
}

void ComplexMaterials() {
  const std::string file = SolutionFileName();
  RaiseError(226,
             {"File " + file + " has at least one material with complex permittivity or",
              "permeability.  You must run COscen on this problem."},
             "File " + file + " has at least one material with complex permittivity" +
                 " or permeability.  You must run COscen on this problem.",
             ErrorListingUnit());
}

// A material number the tables hold: within MaterialCount and within every
// array sized for it.
bool WithinTables(int m) {
  // Only the upper ends are tested, because the caller has already skipped numbers up to 1. Every
  // one of these limits matters, since the loop reads epsmt and fmumt and writes reps and fmu at
  // this index.
  const MaterialTablesData& t = MaterialTables;
  const MaterialSolverArraysData& s = MaterialSolverArrays;
  return m <= ProblemVariables.MaterialCount && m <= t.epsmt.High() && m <= t.fmumt.High() && m <= s.reps.High() &&
         m <= s.fmu.High();
}

}  // namespace

void CheckMaterials(int code) {
  MaterialSolverArraysData& s = MaterialSolverArrays;
  const MaterialTablesData& t = MaterialTables;
  const IndexedVector<std::int32_t, 0>& mat = RegionTable.mat;
  const int nreg = ProblemVariables.NREG;

  // Entries 0 and 1 are written below in every case, so an array that ends before index 1 is first
  // given two elements; a longer one keeps its size.
  if (s.reps.High() < 1) s.reps.data.resize(2, 0.0);
  if (s.fmu.High() < 1) s.fmu.data.resize(2, 0.0);
  s.reps(0) = 0.0;
  s.reps(1) = 1.0;
  s.fmu(0) = 0.0;
  s.fmu(1) = 1.0;
  RfSolverState.ComplexMaterialCount = 0;

  if (code > 0) {
    if (code > 1) Rule();
    int used = 0;
    for (int r = 1; r <= nreg; ++r)
      if (mat(r) > 1) ++used;
    // With no material above 1 the loop further down would skip every region, so returning here
    // leaves out no check.
    if (used == 0) {
      ListLine("No" + kMaterialsText + ".");
      Rule();
      return;
    }
    ListLine("Properties of" + kMaterialsText + ":");
    ListLine("Region Material    eps          mu");
  }

  for (int r = 1; r <= nreg; ++r) {
    const int m = mat(r);
    if (m <= 1) continue;
    // WithinTables has to stay first: for a number that is too large the || stops there, before
    // epsmt or fmumt is read out of range.
    if (!WithinTables(m) || IsUnset(t.epsmt(m).real()) || IsUnset(t.fmumt(m).real())) {
      MissingMaterialData(m);
      return;
    }
    s.reps(m) = 1.0 / t.epsmt(m).real();
    s.fmu(m) = t.fmumt(m).real();
    // This counts regions, not materials: one complex material used by three regions adds 3. The
    // test after the loop needs only to know whether the count is above 0.
    if (t.epsmt(m).imag() != 0.0 || t.fmumt(m).imag() != 0.0) ++RfSolverState.ComplexMaterialCount;
    if (code > 0) {
      std::string row;
      fortran::AppendI(row, r, 5);
      fortran::AppendI(row, m, 7);
      row += "     ";
      fortran::AppendG(row, 1.0 / s.reps(m), 12, 5);
      row += ' ';
      fortran::AppendG(row, s.fmu(m), 12, 5);
      ListLine(row);
    }
  }

  if (RfSolverState.ComplexMaterialCount > 0) {
    ComplexMaterials();
    return;
  }
  if (code > 0) Rule();
}

}  // namespace qz
