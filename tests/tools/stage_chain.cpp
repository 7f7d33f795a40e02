// stage-chain <input file>: runs, in the current directory, the stages built
// so far on a mesh-generator input (.QT, or a .QB of ELLFORM) as DTLoscen
// runs one cell. Prints "Error <n>" and exits 1 when the chain ends with an
// error; exits 0 otherwise.
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/errors.h"
#include "common/run_state.h"
#include "common/settings.h"
#include "common/units.h"
#include "platform/platform.h"
#include "tests/tools/stage_chain_driver.h"

int main(int argc, char** argv) {
  using namespace qz;
  platform::SetProgramArguments(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "Usage: stage-chain <mesh-generator input>\n");
    platform::ExitProgram(2);
  }
  const std::string input = argv[1];
  testing::StartTuningProgram();
  ReadSettings();
  const std::string log = std::filesystem::path(input).stem().string() + ".LOG";
  OpenTextUnit(kRunLogUnit, log, UnitMode::Write);
  const int error = testing::RunCell(input);
  if (error < 0) {
    std::fprintf(stderr, "stage-chain: cannot read %s\n", input.c_str());
    platform::ExitProgram(1);
  }
  if (error > 0) {
    std::printf("Error %d\n", error);
    platform::ExitProgram(1);
  }
  platform::ExitProgram(0);
}
