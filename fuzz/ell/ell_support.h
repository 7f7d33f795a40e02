// The run-wide areas of the ELLFORM logic, fresh for each run of a fuzz
// harness or a test.
#pragma once

#include "common/run/preferences.h"
#include "common/run/run_state.h"
#include "ell/ell_control_file.h"
#include "ell/ell_line_regions.h"
#include "ell/ell_outline.h"
#include "ell/ellform.h"

namespace qz::fuzz {

inline void FreshEllform() {
  EllCellTable = EllCellTableData();
  EllMaterialSettings = EllMaterialSettingsData();
  EllSetupParameters = EllSetupParametersData();
  EllProblem = EllProblemData();
  EllBoundaryPoints = EllBoundaryPointsData();
  MeshSpacingTable = MeshSpacingTableData();
  EllOutline = EllOutlineData();
  EllLineRegions = EllLineRegionsData();
  PreferenceFile.PreferenceSlot = kEllPreferenceSlot;
  RunState.ProgramKeyword = "ELLFORM";
  RunState.TuningProgramName = "ELLFORM";
  RunState.TuningProgramKeyword = "ELLFORM";
  RunState.GeneratorName = "ELLoscen";
}

}  // namespace qz::fuzz
