/*
 * Builds lines of text for the mesh generator's input and for refusing an oversized mesh, leaving
 * the output to the caller. The two Append functions read the global ProblemVariables when called,
 * so its values must be in place first, and they add to the end of the caller's list. Their
 * commented settings pass through Setting, where WithComment pads them to a shared column. A
 * refusal takes two steps: MeshTooLargeLines gives three lines, and MeshTooLargeBoxText joins
 * those into one string.
 */
#include "common/control/mesh_input_lines.h"

#include <algorithm>

#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/text/text.h"

namespace qz {

namespace {

void Setting(std::vector<std::string>& lines, const std::string& text, std::string_view comment) {
  lines.push_back(WithComment(text, comment, kMeshInputCommentColumn));
}

}  // namespace

std::vector<std::string> MeshTooLargeLines(std::string_view problem, double spacing, double points,
                                           std::string_view setting) {
  const std::string count = points < kMeshPointCountShown ? FormatReal(points, 0, 4)
                                                          : "more than " + FormatReal(kMeshPointCountShown, 0, 4);
  const std::string name(setting);
  // The limit is a double and is cast to int for printing: 1e7 fits, but a limit above about 2.1e9
  // would not.
  return {"Problem " + Trimmed(problem) + ": the mesh spacing " + FormatReal(spacing, 0, 6) + " cm (" + name +
              ") gives a logical mesh of",
          count + " points (KMAX x LMAX); the mesh generator takes at most " +
              IntegerTextTrimmed(static_cast<int>(kMaxLogicalMeshPoints)) + ".",
          "Increase " + name + ".  The problem is skipped."};
}

// Needs at least three lines: at() throws std::out_of_range on a shorter list, and lines after the
// third are ignored.
std::string MeshTooLargeBoxText(const std::vector<std::string>& lines) {
  return lines.at(0) + " " + lines.at(1) + "  " + lines.at(2);
}

std::string WithComment(std::string_view text, std::string_view comment, int column) {
  std::string line(TrimRight(text));
  // Column 34 is offset 33. "NORM=1" has 6 characters, so max(33, 8) puts the comment at offset
  // 33; a text of 32 characters gives max(33, 34), one column later. The column must be at least
  // 1, since 0 would wrap to a huge size.
  const std::size_t start = std::max(static_cast<std::size_t>(column - 1), line.size() + 2);
  line.resize(start, ' ');
  line += comment;
  return line;
}

void AppendNormalizationLines(std::vector<std::string>& lines) {
  const ProblemVariablesData& v = ProblemVariables;
  if (v.NORM == 1) {
    Setting(lines, "NORM=1", "; Normalize to EZEROT");
    Setting(lines, "EZEROT=" + FormatReal(v.EZEROT), "; Accelerating field times T");
  } else {
    // Any NORM other than 1 lands here and is written with its own value, not forced to 0.
    Setting(lines, "NORM=" + fortran::I(v.NORM, 1), "; Normalize to EZERO");
    Setting(lines, "EZERO=" + FormatReal(v.EZERO), "; Accelerating field");
  }
}

void AppendSurfaceResistanceLines(std::vector<std::string>& lines, bool otherMethodLine) {
  const ProblemVariablesData& v = ProblemVariables;
  const std::string irtype = "IRTYPE=" + IntegerTextTrimmed(v.IRTYPE);
  switch (v.IRTYPE) {
    case 0:
      Setting(lines, irtype, "; Rs method: Normal conductor formula");
      // Temperatures equal to 20 are left out. The exact comparison works for an untouched
      // default, because the same literal gives the same double.
      if (v.TEMPC != 20.0) Setting(lines, "TEMPC=" + FormatReal(v.TEMPC), "; Operating Temperature, degrees C");
      if (v.TEMPR != 20.0) Setting(lines, "TEMPR=" + FormatReal(v.TEMPR), "; Reference Temperature, degrees C");
      // These two go out as a pair: with RHOR at 2e-6 and ALPHAT still 0.00393, both lines are
      // written.
      if (v.RHOR != 1.7241e-6 || v.ALPHAT != 0.00393) {
        Setting(lines, "RHOR=" + FormatReal(v.RHOR), "; Reference Resistivity");
        Setting(lines, "ALPHAT=" + FormatReal(v.ALPHAT), "; Temperature coefficient of resistance");
      }
      break;
    case 1:
      Setting(lines, irtype, "; Rs method: Superconductor formula");
      Setting(lines, "TEMPK=" + FormatReal(v.TEMPK), "; Superconductor temperature, degrees K");
      Setting(lines, "TC=" + FormatReal(v.TC), "; Critical temperature, degrees K");
      Setting(lines, "RESIDR=" + FormatReal(v.RESIDR), "; Residual resistance");
      break;
    case 2:
      Setting(lines, irtype, "; Rs method: User-supplied surface resistance RS");
      Setting(lines, "RS=" + FormatReal(v.RS), "; Surface resistance");
      break;
    case 3:
      Setting(lines, irtype, "; Rs method: User-supplied resistivity RHO");
      Setting(lines, "RHO=" + FormatReal(v.RHO), "; Resistivity");
      break;
    default:
      if (otherMethodLine) lines.push_back(irtype);
      break;
  }
}

}  // namespace qz
