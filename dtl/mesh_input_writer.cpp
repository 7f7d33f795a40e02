/*
 * Turns the current cell's outline, mesh spacing and line regions into the text of a
 * mesh-generator input file. The text is first collected in memory as a list of lines: titles,
 * then one REG group, then one PO group per outline point. The file is opened after the list is
 * complete and counts as written once its replacement is committed. Helpers append their part to
 * the shared list, so the order of the calls is the order in the file. The outline and the line
 * regions must be set before the writer runs, because it reads them from global state.
 */
#include "dtl/mesh_input_writer.h"

#include <cmath>
#include <vector>

#include "common/run/errors.h"
#include "common/files/file_replacement.h"
#include "common/files/protected_files.h"
#include "common/text/fortran_format.h"
#include "common/control/mesh_input_lines.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtl_control_file.h"
#include "dtl/dtl_messages.h"
#include "dtl/half_cell_outline.h"
#include "dtl/mesh_line_regions.h"

namespace qz {

namespace {

constexpr int kPointCommentColumn = 50;
constexpr int kRegionValuesPerLine = 4;
constexpr int kRegionIndicesPerLine = 16;
// Together with the n + 1 look-ahead in AppendRegions this keeps the subscript at 8 or less,
// inside the 0..9 range of the arrays.
constexpr int kMostRegionBoundaries = 8;

std::string Real(double value) { return FormatReal(value); }
std::string Int(int value) { return IntegerTextTrimmed(value); }
double Working(int column) { return DtlCellTable.WorkingCopy(CellTuningState.ProblemIndex, column); }

// The line-region lines of one direction: the boundaries short of the end,
// their indices from 0 on, and the highest index, which closes the group
// when it is the last direction.
void AppendRegions(std::vector<std::string>& lines, char axis, const IndexedArray<double, 0, kDtlLineRegions>& reg,
                   const IndexedArray<int, 0, kDtlLineRegions>& index, int indexMax, double end, bool closesGroup) {
  const bool x = axis == 'X';
  // Counting stops at the first unset boundary or at one within 1e-10 of the end, since the end
  // itself is given by KMAX or LMAX. Boundaries 2, 5 and 10 with an end of 10 give n = 2.
  int n = 0;
  while (n < kMostRegionBoundaries && !IsUnset(reg(n + 1)) && std::fabs(reg(n + 1) - end) > 1e-10) ++n;

  lines.push_back(std::string("; ") + axis + " line-region physical locations:");
  std::string line;
  // A full line or the last value flushes the text. With n = 5, four values follow XREG= and the
  // fifth stands on a continuation line without a name; with n = 0 no XREG line is written.
  for (int j = 1; j <= n; ++j) {
    if (j == 1) line = std::string(1, axis) + "REG=";
    line += Real(reg(j)) + ",";
    if (j % kRegionValuesPerLine == 0 || j == n) {
      lines.push_back(line);
      line.clear();
    }
  }
  lines.push_back(std::string("; ") + axis + " line-region logical locations:");
  // Starts at 0, unlike the coordinates, so there is one more index than boundaries: n = 2 can
  // give KREG=1,11,20, and n = 0 still gives the starting index.
  for (int j = 0; j <= n; ++j) {
    if (j == 0) line = x ? "KREG=" : "LREG=";
    line += Int(index(j)) + ",";
    if ((j + 1) % kRegionIndicesPerLine == 0 || j == n) {
      lines.push_back(line);
      line.clear();
    }
  }
  lines.push_back(WithComment((x ? "KMAX=" : "LMAX=") + Int(indexMax) + (closesGroup ? " &" : ""),
                              x ? "; Column number for X = XMAX" : "; Row number for Y = YMAX",
                              kMeshInputCommentColumn));
}

// Each point is a complete PO group. An arc takes two lines, with the centre on the first, so its
// closing & stands on the second.
void AppendPoints(std::vector<std::string>& lines) {
  const OutlinePointListData& o = OutlinePointList;
  for (int m = 1; m <= o.Count; ++m) {
    const std::string number = "; " + Int(m);
    if (o.Kind(m) == kOutlineArc) {
      lines.push_back(
          WithComment("&PO NT=2,X0=" + Real(o.X0(m)) + ",Y0=" + Real(o.Y0(m)) + ",", number, kPointCommentColumn));
      lines.push_back("    X=" + Real(o.X(m)) + ",Y=" + Real(o.Y(m)) + " &");
    } else {
      lines.push_back(WithComment("&PO X=" + Real(o.X(m)) + ",Y=" + Real(o.Y(m)) + " &", number, kPointCommentColumn));
    }
  }
}

// Returns false so that a failing step can report and leave in one statement.
bool Unwritten(const std::string& name, const std::string& reason) {
  ReportUnwrittenFile("mesh-generator input file", name, reason, "This problem is abandoned.");
  return false;
}

}  // namespace

std::string RunStatusTitle() {
  const CellTuningStateData& s = CellTuningState;
  // The vary code is held as a real number and truncated to an integer before it is compared.
  const int vary = static_cast<int>(std::trunc(Working(kDtlStart)));
  if (vary == -1) {
    // An empty result makes the caller keep the status title it already has.
    if (s.GapChange == 0.0) return {};
    return "Gap changed by " + Real(s.GapChange) + " to evaluate frequency shift";
  }
  if (vary == 1) return "No tuning on this cavity.";
  std::string title = "Adjusting " + Trimmed(s.VaryName) + ", currently =" + fortran::F(s.VaryValue, 12, 7);
  // Names that begin with "gap" also get the value divided by BetaLambda: a value of 2 with a
  // BetaLambda of 8 adds 0.2500000.
  if (Trimmed(s.VaryName).starts_with("gap")) title += ",  g/bl =" + fortran::F(s.VaryValue / s.BetaLambda, 10, 7);
  return title;
}

bool WriteMeshInputFile() {
  const DtlMeshLinesData& m = DtlMeshLines;
  const HalfCellDimensionsData& c = HalfCellDimensions;
  const ProblemVariablesData& v = ProblemVariables;
  const auto& titles = ControlFile.ControlTitleLines;
  const int titleCount = DtlCellTable.TitleCount;

  // These shared values are set before the file is attempted, so they stay changed even when
  // writing fails.
  TuningInputCounts.PoNamelistCount = OutlinePointList.Count;
  GeometryExtents = {0.0, c.L2, 0.0, c.Rt};
  // Logical columns and rows count from 1 in the file, while the region planning leaves element 0
  // at 0. This must come before AppendRegions, which writes that element. A first Y boundary at 2
  // dy has row 3, so rows 1 to 3 span two intervals.
  DtlMeshLines.KREG(0) = 1;
  DtlMeshLines.LREG(0) = 1;

  // The status title follows the control file's titles; it is never one of them.
  if (std::string status = RunStatusTitle(); !status.empty()) DtlCellTable.StatusTitle = status;
  // The last title is taken from StatusTitle and the others from the control file, whose own lines
  // stay unchanged. With a count of 3, titles 1 and 2 come from the control file.
  auto title = [&](int i) -> const std::string& {
    return i == titleCount ? DtlCellTable.StatusTitle : titles(i);
  };

  std::vector<std::string> lines;
  auto setting = [&lines](const std::string& text, std::string_view comment) {
    lines.push_back(WithComment(text, comment, kMeshInputCommentColumn));
  };
  for (int i = 1; i <= titleCount; ++i) {
    lines.push_back(Trimmed(title(i)));
    if (CellTuningState.RunNumber == 1 || i == titleCount) WriteLogLine(Trimmed(title(i)));
  }
  lines.push_back("");
  // Opens the REG group, which stays open until the Y spacing or Y regions are written; a further
  // setting has to go before those.
  setting("&REG KPROB=1", "; Quazel problem");
  setting("MAT=1", "; Material air or empty space");
  setting("FREQ=" + Real(v.FREQ), "; Mode frequency, starting frequency in Oscen solver");
  setting("FREQD=" + Real(Working(kDtlFrequency)),
          "; Design frequency, used (with DPHI) to compute wave number if KMETHOD = 0");
  setting("BETA=" + Real(Working(kDtlBeta)), "; Particle velocity, used to compute wave number if KMETHOD = 1");
  setting("KMETHOD=1", "; QZO will use BETA to compute wave number");
  setting("DPHI=" + Real(Working(kDtlPhaseLength)),
          "; Phase length of the half cavity, used (with FREQD) in QZO if KMETHOD = 0");
  lines.push_back("NBSUP=" + fortran::I(v.NBSUP, 1) + ",NBSLO=" + fortran::I(v.NBSLO, 1) +
                  ",NBSRT=" + fortran::I(v.NBSRT, 1) + ",NBSLF=" + fortran::I(v.NBSLF, 1) + "  ; Boundary conditions");
  setting("LINES=1", "; Fix internal points on line regions");
  setting("ICYLIN=1", "; X=>Z,Y=>R, cylindrical coordinates");
  AppendNormalizationLines(lines);
  setting("DTL=1,", "; Cavity is drift-tube linac");
  setting("RMASS=" + Real(v.RMASS), "; Rest mass value or indicator");
  setting("EPSO=1.0E-6", "; Mesh optimization convergence parameter");
  AppendSurfaceResistanceLines(lines, true);
  setting("XDRI=" + Real(v.XDRI), "; Drive point X coordinate");
  setting("YDRI=" + Real(v.YDRI), "; Drive point Y coordinate");
  // The comparison is exact: any value other than -1 is written as 1.
  if (v.DSLOPE == -1.0)
    setting("DSLOPE=-1", "; Allow convergence in 1 iteration");
  else
    setting("DSLOPE=1", "; Force at least 2 iterations");
  if (m.XGraded())
    AppendRegions(lines, 'X', m.XREG, m.KREG, m.KMAX, c.L2, false);
  else
    setting("DX=" + Real(m.DX()), "; Mesh spacing in X direction");
  // Both branches end the REG group with &, so Y has to come after X, which passes false for
  // closesGroup.
  if (m.YGraded())
    AppendRegions(lines, 'Y', m.YREG, m.LREG, m.LMAX, c.Rt, true);
  else
    setting("DY=" + Real(m.DY()) + " &", "; Mesh spacing in Y direction");
  lines.push_back("");
  lines.push_back("; Start of boundary points");
  AppendPoints(lines);

  // The mesh generator reads the file back: only a regular file can give
  // back what was written.
  const std::string name = Trimmed(DtlProblem.MeshInputName);
  // Checked before anything is opened, so a name that fails here is reported without starting a
  // replacement.
  if (const std::error_code fault = ReadBackFault(name)) return Unwritten(name, FileErrorText(fault));
  FileReplacement file;
  if (!file.Open(kDtlMeshInputUnit, name)) return Unwritten(file.Target(), file.Reason());
  for (const std::string& line : lines) WriteUnitLine(kDtlMeshInputUnit, TrimRight(line));
  // Success depends on the commit as well as on the open; a failure here is reported with the
  // replacement's own target and reason.
  if (!file.Commit()) return Unwritten(file.Target(), file.Reason());
  return true;
}

}  // namespace qz
