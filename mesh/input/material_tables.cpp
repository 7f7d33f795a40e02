/*
 * Sizes the material arrays for the running stage from the counts in ProblemVariables. Both
 * allocators fill local tables inside TryAllocate and move them into the globals only when the
 * whole set has been allocated; otherwise ReportAllocationFailure sets the error and the globals
 * receive no half-built set. The mesh generator's tables start afresh at each call, while the
 * solver's are kept and only grow.
 */
#include "mesh/input/material_tables.h"

#include <algorithm>
#include <string>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/problem/material_tables.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/files/units.h"

namespace qz {

namespace {

// The error number is set before anything is written, and the listing lines are left out when that
// unit is not open.
void ReportAllocationFailure(int number) {
  const std::string ntab = IntegerTextTrimmed(ProblemVariables.MaterialTableCount);
  const std::string nmat = IntegerTextTrimmed(ProblemVariables.MaterialCount);
  Messages.ErrorNumber = number;
  if (UnitOpen(kListingUnit)) {
    WriteUnitLine(kListingUnit, "");
    WriteUnitLine(kListingUnit, "Error" + fortran::I(number, 4));
    WriteUnitLine(kListingUnit, "Not enough memory for " + ntab + " material tables and " + nmat + " materials.");
    WriteUnitLine(kListingUnit, "Try freeing up more memory by closing otherapplications.");
  }
  SetMessageText("There is not enough memory available for " + ntab + " material tables and " + nmat +
                 " materials.   Try freeing up more memory by closing other applications.");
  ErrorBox(Messages.MessageText, 2 * RunSettings.MessageTime);
}

void AllocateInputTables() {
  MaterialInputTables = MaterialInputTablesData();  // release the tables of the last run
  // One size serves the arrays per material and per table alike: 3 materials and 5 tables give 5
  // elements. The 0 keeps negative counts out.
  const int n = std::max({ProblemVariables.MaterialCount, ProblemVariables.MaterialTableCount, 0});
  MaterialInputTablesData tables;
  const bool allocated = TryAllocate(290, [&] {
    tables.mtlengthsu.Allocate(n, 0);
    tables.mtypemtsu.Allocate(n, 0);
    tables.mattblsu.Allocate(n, 0);
    tables.mshapesu.Allocate(n, 0);
    tables.btablesu.Allocate(kMaterialTableRows, n, 0.0);
    tables.gtablesu.Allocate(kMaterialTableRows, n, 0.0);
    tables.stacksu.Allocate(n, 0.0);
    for (auto* a : {&tables.aeasymtsu, &tables.gampermtsu, &tables.x0amtsu, &tables.y0amtsu, &tables.phiamtsu,
                    &tables.amultmtsu, &tables.hceptmtsu, &tables.bceptmtsu, &tables.gammamtsu})
      a->Allocate(n, 0.0);
    tables.epsmtsu.Allocate(n, {0.0, 0.0});
    tables.fmumtsu.Allocate(n, {0.0, 0.0});
  });
  if (!allocated) return ReportAllocationFailure(290);
  tables.Allocated = true;
  MaterialInputTables = std::move(tables);
}

// Allocated once and kept; grown (contents kept) when a later problem has
// more materials. Elements never filled hold an unset permittivity and
// permeability, which the material check refuses.
void AllocateSolverTables() {
  const int n = std::max(ProblemVariables.MaterialCount, 0);
  MaterialTablesData& t = MaterialTables;
  if (t.Allocated && t.epsmt.High() >= n) return;
  MaterialTablesData tables = t;
  MaterialSolverArraysData arrays = MaterialSolverArrays;
  const std::complex<double> unset(kUnsetReal, 0.0);
  const bool allocated = TryAllocate(291, [&] {
    // resize fills only the elements it adds, so growing from 3 to 5 keeps three materials and
    // gives the unset value to 4 and 5.
    tables.epsmt.data.resize(static_cast<std::size_t>(n), unset);
    tables.fmumt.data.resize(static_cast<std::size_t>(n), unset);
    // One element more, because these two arrays are indexed from 0.
    arrays.reps.data.resize(static_cast<std::size_t>(n) + 1, 0.0);
    arrays.fmu.data.resize(static_cast<std::size_t>(n) + 1, 0.0);
  });
  if (!allocated) return ReportAllocationFailure(291);
  tables.Allocated = true;
  MaterialTables = std::move(tables);
  MaterialSolverArrays = std::move(arrays);
}

}  // namespace

void AllocateMaterialTables() {
  // The stage name decides first. TuningMode is looked at only for other stages, and a value other
  // than 1 allocates nothing.
  if (SameText(Fixed(RunState.StageName, 8), "Trellan")) return AllocateInputTables();
  if (RunState.TuningMode == 1) AllocateSolverTables();
}

}  // namespace qz
