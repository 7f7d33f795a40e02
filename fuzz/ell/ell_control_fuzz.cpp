// The ELLFORM control-file reader on any text: it fills its tables or ends
// the program through the exit routine, and nothing else.
#include "fuzz/ell/ell_support.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  fuzz::FreshRun();
  fuzz::FreshEllform();
  fuzz::WriteInput("cav.ELL", fuzz::Text(data, size));
  ControlFile.ControlFileName = "cav.ELL";
  try {
    ReadEllControlFile();
    CopyInputToWorkTable();
    const EllCellTableData& t = EllCellTable;
    QZ_FUZZ_CHECK(t.EllProblemCount >= 0 && t.EllProblemCount <= kEllMaxProblems);
    QZ_FUZZ_CHECK(t.EllTitleCount >= 0 && t.EllTitleCount <= 10);
  } catch (const platform::ProgramExit&) {
  }
  CloseAllUnits();
  return 0;
}
