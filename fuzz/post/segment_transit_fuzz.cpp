// What a segment file asks of the transit-time files, read on any file
// before the chain: never a crash, the file closed again, nothing taken into
// the problem, the same answer twice, and at most one table per cell.
#include <string>

#include "common/problem/problem_constants.h"
#include "common/files/units.h"
#include "common/run/run_state.h"
#include "fuzz/fuzz_support.h"
#include "post/post_data.h"
#include "post/segment_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  fuzz::FreshRun();
  fuzz::WriteInput("p.SEG", fuzz::Text(data, size));
  const ProblemVariablesData before = ProblemVariables;
  const TransitFilesAskedFor asked = ReadTransitFilesAskedFor("p.SEG");
  QZ_FUZZ_CHECK(!UnitOpen(kStageInputUnit));
  QZ_FUZZ_CHECK(asked.cells >= 0 && asked.cells <= kMaxCells);
  QZ_FUZZ_CHECK(ProblemVariables.IBETA == before.IBETA && ProblemVariables.ITFILE == before.ITFILE &&
                ProblemVariables.NCELL == before.NCELL && ProblemVariables.BETA1 == before.BETA1 &&
                ProblemVariables.BETA2 == before.BETA2);
  const TransitFilesAskedFor again = ReadTransitFilesAskedFor("p.SEG");
  QZ_FUZZ_CHECK(again.betaTables == asked.betaTables && again.cells == asked.cells &&
                again.integrandTable == asked.integrandTable);
  CloseAllUnits();
  return 0;
}
