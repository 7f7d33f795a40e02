// The DTLoscen control-file reader on any text, its pair check on every
// problem, then the rewrite of the control file it read: it fills its tables or ends the program through the
// exit routine, and the control file stays byte for byte whatever it says.
#include "common/control/control_materials.h"
#include "common/problem/problem_constants.h"
#include "dtl/dtl_control_file.h"
#include "dtl/updated_control_file.h"
#include "fuzz/fuzz_support.h"
#include "tests/dtl/fresh_dtl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  fuzz::FreshRun();
  testing::FreshDtlOscen();
  ProblemVariables.CLIGHT = 2.99792458e10;  // as the program sets it before reading
  const std::string input(fuzz::Text(data, size));
  fuzz::WriteInput("tank.DTL", input);
  ControlFile.ControlFileName = "tank.DTL";
  try {
    ReadControlFile();
    const CellTuningStateData& s = CellTuningState;
    QZ_FUZZ_CHECK(s.ProblemCount >= 0 && s.ProblemCount <= kDtlMaxProblems);
    CopyMaterialSettings(DtlMaterialSettings);
    CopyInputToWorking();
    for (int p = 1; p <= s.ProblemCount; ++p) SayDisagreeingPairs(p);
    WriteUpdatedControlFile();
  } catch (const platform::ProgramExit&) {
  }
  CloseAllUnits();
  QZ_FUZZ_CHECK(testing::ReadText("tank.DTL") == input);
  return 0;
}
