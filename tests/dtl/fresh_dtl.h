// The run-wide areas of the tuning program put back to their start values,
// with its names, for each test or run of a fuzz harness.
#pragma once

#include "common/control/tuning_interface.h"
#include "common/run/preferences.h"
#include "common/run/run_state.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtl_control_file.h"
#include "dtl/dtloscen.h"

namespace qz::testing {

inline void FreshDtlOscen() {
  DtlCellTable = DtlCellTableData();
  DtlMaterialSettings = DtlMaterialSettingsData();
  CellTuningState = CellTuningStateData();
  DtlProblem = DtlProblemData();
  SetupParameters = SetupParametersData();
  PreferenceFile.PreferenceSlot = qz::kDtlPreferenceSlot;
  RunState.ProgramKeyword = "DTLOSCEN";
  RunState.TuningProgramName = "DTLoscen";
  RunState.TuningProgramKeyword = "DTLOSCEN";
  RunState.GeneratorName = "DTLoscen";
  RunState.KeepsRunLog = true;
}

}  // namespace qz::testing
