// The whole ELLFORM run on any control file: settings, preferences, the
// reader and every problem's outline, line regions, .QB and .SEG, with the
// scripted platform answering every box at once. The run ends through the
// exit routine with one of the program's exit codes.
#include "fuzz/ell/ell_support.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  fuzz::FreshRun();
  fuzz::FreshEllform();
  fuzz::WriteInput("cav.ELL", fuzz::Text(data, size));
  platform::SetProgramArguments(std::vector<std::string>{"ELLFORM", "cav.ELL"});
  int code = -1;
  try {
    RunEllform();
  } catch (const platform::ProgramExit& exit) {
    code = exit.code;
  }
  QZ_FUZZ_CHECK(code == 0 || code == 1 || code == 2);
  CloseAllUnits();
  return 0;
}
