/*
 * Defines the stage's shared work arrays and drive-line table, the advice texts of its errors, and
 * the rounding and node numbering its steps use.
 */
#include "mesh/completion/mesh_completion_data.h"

#include <cmath>

#include "common/problem/problem_constants.h"
#include "common/run/errors.h"

namespace qz {

MeshCompletionWorkData MeshCompletionWork;
SinusoidalDriveTableData SinusoidalDriveTable;

std::vector<std::string> AdviceLines() {
  return {"If you are unable to resolve the problem using diagnostic",
          "information provided in this file, please report this error",
          "and send the input file to: " + std::string(kSupportContact) + "."};
}

std::string SupportSuffix() {
  return "  If you cannot resolve the problem using diagnostic information provided, please report this error and "
         "send the input file to " +
         std::string(kSupportContact) + ".";
}

int NearestInt(double value) {
  constexpr double kLimit = 1e9;
  // Every comparison with NaN is false, so without this test it would pass both limits and reach
  // lround.
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return static_cast<int>(kLimit);
  if (value <= -kLimit) return -static_cast<int>(kLimit);
  return static_cast<int>(std::lround(value));
}

// With IMAX 10, point (3, 2) is node 24.
int NodeIndex(int k, int l) { return l * ProblemVariables.IMAX + k + 1; }

}  // namespace qz
