#include "dtl/cell_tuning_state.h"

namespace qz {

CellTuningStateData CellTuningState;
DtlProblemData DtlProblem;

const VariedDimension* VariedDimensionOf(int varyCode) {
  for (const VariedDimension& d : kVariedDimensions)
    if (d.code == varyCode) return &d;
  return nullptr;
}

}  // namespace qz
