// stage-chain <input file>: runs, in the current directory, the stages built
// so far on a mesh-generator input (.QT, or a .QB of ELLFORM) as DTLoscen
// runs one cell. Prints "Error <n>" and exits 1 when the chain ends with an
// error; exits 0 otherwise.
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/run/errors.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/standard_output.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "post/post_results.h"
#include "post/results_summary.h"
#include "tests/tools/stage_chain_driver.h"

int main(int argc, char** argv) {
  using namespace qz;
  platform::SetProgramArguments(argc, argv);
  NameStandardOutputWriter("stage-chain");
  if (argc != 2) {
    std::fprintf(stderr, "Usage: stage-chain <mesh-generator input>\n");
    platform::ExitProgram(2);
  }
  const std::string input = argv[1];
  // The segment file of the input, as its writer leaves it beside the input.
  {
    namespace fs = std::filesystem;
    const fs::path seg = fs::path(input).replace_extension(".SEG");
    std::error_code ec;
    const fs::path here = fs::current_path() / seg.filename();
    if (fs::exists(seg, ec) && !fs::equivalent(seg, here, ec))
      fs::copy_file(seg, here, fs::copy_options::overwrite_existing, ec);
  }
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
    PrintOutFormatted("Error %d\n", error);
    platform::ExitProgram(1);
  }
  const ProblemVariablesData& v = ProblemVariables;
  const PostResultValuesData& pr = PostResultValues;
  const double rOverQ = ShuntImpedanceOverQ();
  auto figure = [](const char* name, double value) {
    PrintOutFormatted("%s = %s\n", name, FormatReal(value, 0, 10).c_str());
  };
  // The figures of the stages that ran: the solved frequency once the RF
  // solver ran, the post-processor's figures once it ran.
  if (RunState.StageNumber >= 3) figure("FREQ", v.FREQ);
  if (RunState.StageNumber < 4) platform::ExitProgram(0);
  figure("Q", pr.CavityQ);
  figure("T", v.T);
  figure("ZTT", pr.ShuntImpedanceTT);
  figure("R/Q", rOverQ);
  platform::ExitProgram(0);
}
