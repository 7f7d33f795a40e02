/*
 * Turns the current problem's tables, outline and line regions into the text of the mesh-generator
 * input and of the post-processor settings. Each writer collects its lines in a vector and passes
 * them to an already open unit in one go at the end. The two are tied by shared state: the first
 * limits the table choice in the working table, and the second reads that choice back. The second
 * also numbers the cavity wall by the mesh that the first one's text will produce, so a change to
 * the points, rows or spacing written in one affects the segment list in the other.
 */
#include "ell/ell_writers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/text/fortran_format.h"
#include "common/control/mesh_input_lines.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "ell/ell_control_file.h"
#include "ell/ell_line_regions.h"
#include "ell/ell_outline.h"
#include "ell/ell_segment_numbers.h"
#include "ell/ellform.h"

namespace qz {

namespace {

constexpr int kMeshComment = kMeshInputCommentColumn;
constexpr int kPointComment = 50;
constexpr int kSegComment = 44;
// Significant digits of the reals in the settings file; the mesh input uses the default of
// FormatReal instead.
constexpr int kSegDigits = 8;

// Number texts: reals at the default significant digits, integers whole.
std::string Real(double value) { return FormatReal(value); }
std::string SegReal(double value) { return FormatReal(value, 0, kSegDigits); }
std::string Int(int value) { return IntegerTextTrimmed(value); }

// Writes the lines, each trimmed, to the open unit; a failed write is kept
// by the unit and reported when the file is committed.
void WriteLines(int unit, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) WriteUnitLine(unit, Trimmed(line));
}

// Returns a copy, so a caller that must change the table, as the BETATABLE limit does, takes its
// own reference from WorkTable.
double Work(int column) { return EllCellTable.WorkTable(EllProblem.CurrentProblem, column); }

// The REG lines from DX on that set the rows: graded regions or a uniform spacing.
void AppendRows(std::vector<std::string>& lines) {
  const MeshSpacingTableData& m = MeshSpacingTable;
  // An increment of 1 or less means ungraded rows: a single DY replaces the YREG, LREG and LMAX
  // lines. Both branches end their last line with &, which closes the REG group, so no further REG
  // setting can follow this call.
  if (m.Increment() <= 1.0) {
    lines.push_back(WithComment("DY=" + Real(m.D1()) + " &", "; Mesh spacing in Y direction", kMeshComment));
    return;
  }
  const EllLineRegionsData& g = EllLineRegions;
  const int regions = EllWrittenYRegionCount();

  lines.push_back("; Y line-region physical locations:");
  std::string line;
  // Locations start at index 2 and go four to a line. With 5 regions, k runs from 2 to 6: the line
  // is flushed at k = 5, after four values, and again at k = 6 with the last one. With 4 regions
  // both conditions hold at k = 5, and the line is still pushed once.
  for (int k = 2; k <= regions + 1; ++k) {
    if (line.empty() && k == 2) line = "YREG=";
    line += Real(g.YRegion(k)) + ",";
    if ((k - 1) % 4 == 0 || k == regions + 1) {
      lines.push_back(line);
      line.clear();
    }
  }
  lines.push_back("; Y line-region logical locations:");
  // Rows start at index 1, so there is one more row than there are locations. The first is the 1
  // that WriteBrevetInputFile stores before calling here. Sixteen go to a line, so 16 regions give
  // 17 rows, the last alone on a second line.
  for (int k = 1; k <= regions + 1; ++k) {
    if (k == 1) line = "LREG=";
    line += Int(g.YRow(k)) + ",";
    if (k % 16 == 0 || k == regions + 1) {
      lines.push_back(line);
      line.clear();
    }
  }
  lines.push_back(WithComment("LMAX=" + Int(g.EllRowMax) + " &", "; Row number for Y = YMAX", kMeshComment));
}

// The mesh generator's smallest line-region spacing, the scale of its tolerances.
double MeshScale() { return std::min(MeshSpacingTable.H(), MeshSpacingTable.D1()); }

// The PO group of outline point i.
void AppendPoint(std::vector<std::string>& lines, int i) {
  const EllBoundaryPoint& point = EllBoundaryPoints.Point(i);
  const std::string number = "; " + Int(i);
  if (point.Kind == kEllArcPoint) {
    lines.push_back(WithComment("&PO NT=2,X0=" + Real(point.X0) + ",Y0=" + Real(point.Y0) + ",", number,
                                kPointComment));
    // The semi-axis and ratio are left out unless A is positive; the group then goes straight from
    // the centre to the end point.
    if (point.A > 0.0) lines.push_back("    A=" + Real(point.A) + ",AOVRB=" + Real(point.AOVRB) + ",");
    lines.push_back("    X=" + Real(point.X) + ",Y=" + Real(point.Y) + " &");
  } else {
    lines.push_back(WithComment("&PO X=" + Real(point.X) + ",Y=" + Real(point.Y) + " &", number, kPointComment));
  }
}

}  // namespace

void WriteBrevetInputFile() {
  const EllCellTableData& t = EllCellTable;
  const ProblemVariablesData& v = ProblemVariables;
  // The first logical row and column must be set before AppendRows runs, because LREG begins with
  // YRow(1).
  EllLineRegions.YRow(1) = 1;
  EllLineRegions.XRow(1) = 1;

  std::vector<std::string> lines;
  auto setting = [&lines](const std::string& text, std::string_view comment) {
    lines.push_back(WithComment(text, comment, kMeshComment));
  };
  // The last counted title is not written: a count of 3 puts out titles 1 and 2, and a count of 1
  // or less puts out none.
  for (int i = 1; i <= t.EllTitleCount - 1; ++i) lines.push_back(Trimmed(t.EllTitleLines(i)));
  lines.push_back("");
  setting("&REG KPROB=1", "; Quazel problem");
  setting("MAT=1", "; Material air or empty space");
  const std::string freq = Real(v.FREQ);
  setting("FREQ=" + freq, "; Mode frequency");
  setting(";DELFR=" + freq, "; Step size for frequency scan");
  setting(";NSTEP=" + freq, "; Number of steps in frequency scan");
  setting("FREQD=" + Real(Work(kEllFrequency)), "; Design frequency, for transit-time factors");
  setting("BETAD=" + Real(Work(kEllBeta)), "; Design beta");

  // Held by reference so that the limit stays in the working table for WriteSegSettingsFile. A
  // value of 5 becomes 2; the cast then drops fractions, so 1.7 counts as kind 1. Kind 0 writes no
  // table settings.
  double& betaTable = EllCellTable.WorkTable(EllProblem.CurrentProblem, kEllBetaTable);
  betaTable = std::clamp(betaTable, 0.0, 2.0);
  const int tableKind = static_cast<int>(betaTable);
  if (tableKind == 1 || tableKind == 2) {
    if (tableKind == 1)
      setting("IBETA=1", "; Make T vs beta table, use geometric center");
    else
      setting("IBETA=2", "; Make T vs beta table, use electrical center");
    setting("BETA1=" + Real(Work(kEllBetaStart)), "; Starting velocity for table");
    setting("BETA2=" + Real(Work(kEllBetaStop)), "; Ending velocity for table");
    setting("DBETA=" + Real(Work(kEllBetaStep)), "; Velocity increment for table");
  }
  lines.push_back("NBSUP=" + fortran::I(v.NBSUP, 1) + ",NBSLO=" + fortran::I(v.NBSLO, 1) +
                  ",NBSRT=" + fortran::I(v.NBSRT, 1) + ",NBSLF=" + fortran::I(v.NBSLF, 1) +
                  "  ; Boundary conditions");
  setting("LINES=1", "; Fix internal points on line regions");
  setting("ICYLIN=1", "; X=>Z,Y=>R, cylindrical coordinates");
  AppendNormalizationLines(lines);
  setting("SCCAV=" + Int(t.NumberOfCells), "; " + Int(t.NumberOfCells) + "-cell superconducting cavity");
  setting("RMASS=" + Real(v.RMASS), "; Rest mass value or indicator");
  setting("EPSO=1.0E-6", "; Mesh optimization convergence parameter");
  AppendSurfaceResistanceLines(lines, false);
  setting("XDRI=" + Real(v.XDRI), "; Drive point X coordinate");
  setting("YDRI=" + Real(v.YDRI), "; Drive point Y coordinate");
  setting("DSLOPE=-1", "; Allow convergence in 1 iteration");
  setting("DX=" + Real(MeshSpacingTable.H()), "; Mesh spacing in X direction");
  AppendRows(lines);
  lines.push_back("");
  lines.push_back("; Start of boundary points");
  for (int i = 1; i <= EllBoundaryPoints.EllBoundaryCount; ++i) AppendPoint(lines, i);

  WriteLines(kMeshInputUnit, lines);
}

void WriteSegSettingsFile() {
  const EllCellTableData& t = EllCellTable;
  const EllOutlineData& o = EllOutline;
  ProblemVariablesData& v = ProblemVariables;
  const double Lh = o.HalfCellLength;
  const double beta = Work(kEllBeta);
  const double betaStart = Work(kEllBetaStart);
  const double betaStop = Work(kEllBetaStop);
  const double betaStep = Work(kEllBetaStep);

  // One half-cell length per cell: nine cells with Lh = 5 give 45, which is half the cavity, since
  // a whole cell spans 2 Lh in the CellData table.
  v.CLENGTH = Lh * t.NumberOfCells;
  // A start or stop outside (0, 1] is replaced by the design beta less or plus 0.2, kept within
  // 0.01 and 0.99. Without either, beta 0.61 gives 0.41 to 0.81, and beta 0.9 stops at 0.99. The
  // mesh input shows the entered values, not these substitutes.
  const double startingBeta = betaStart > 0.0 && betaStart <= 1.0 ? betaStart : std::max(beta - 0.2, 0.01);
  const double endingBeta = betaStop > 0.0 && betaStop <= 1.0 ? betaStop : std::min(beta + 0.2, 0.99);
  const double betaIncrement = betaStep > 0.0 ? betaStep : 0.01;
  // One BetaLambda is 360 degrees, so an outline half that long gives 180. BetaLambda must already
  // be set for this problem, as SetBetaAndLength does, because it is the divisor.
  v.DPHI = 360.0 * (o.OutlineZMax - o.OutlineZMin) / EllProblem.BetaLambda;
  const int tableKind = static_cast<int>(Work(kEllBetaTable));

  std::vector<std::string> lines;
  auto keyword = [&lines](const std::string& text, std::string_view comment) {
    lines.push_back(WithComment(text, comment, kSegComment));
  };
  lines.push_back("; ELLFORM produced SEG file for input to QZO");
  lines.push_back("; Variables in capital letters (after semicolons) are the equivalent");
  lines.push_back("; REG namelist variables in the Trellan input file.");
  lines.push_back("");
  keyword("CavityLength = " + SegReal(v.CLENGTH), "; CLENGTH, cavity length for defining E0 normalization");
  keyword("MulticellPhaseLength = 180", "; PLCELL, default cell phase length");
  keyword("ParticleVelocity = " + SegReal(beta), "; BETA, design particle velocity");
  lines.push_back("");
  lines.push_back("; Settings for IBETA (ELLFORM default is either 3 or 4):");
  lines.push_back("; 0  no tables of T vs beta");
  lines.push_back("; 1  create T vs beta table using geometric center");
  lines.push_back("; 2  create T vs beta table using electrical center");
  lines.push_back("; 3  same as 1, and also makes family of VTI files");
  lines.push_back("; 4  same as 2, and also makes family of VTI files");
  // After the earlier limit the kind is 0, 1 or 2. Kind 2 selects 4; kinds 0 and 1 both select 3,
  // so this file asks for a table even when the mesh input does not.
  keyword(tableKind == 2 || tableKind == 4 ? "TransitTimeTable = 4" : "TransitTimeTable = 3",
          "; IBETA (see above table)");
  keyword("StartingBeta = " + SegReal(startingBeta), "; BETA1, starting velocity for table");
  keyword("EndingBeta = " + SegReal(endingBeta), "; BETA2, ending velocity for table");
  keyword("BetaIncrement = " + SegReal(betaIncrement), "; DBETA, Velocity increment for table");
  lines.push_back("");
  lines.push_back(
      "; The next few commented lines come are default values or settings in the Trellan input file.");
  lines.push_back(
      "; Uncomment and modify as needed for single-cavity runs and omit the CellData table (see below).");
  keyword(";NormalizationCode = " + Int(v.NORM), "; NORM, 0 = use EZERO, 1 = use EZEROT");
  keyword(";E0 = " + SegReal(v.EZERO), "; EZERO in Volts/meter");
  keyword(";E0T = " + SegReal(v.EZEROT), "; EZEROT in Volts/meter");
  keyword(";WaveNumberCode = 1", "; KMETHOD, 0 use DPHI, 1 = use BETA to compute K");
  keyword(";ZCenterLocation = 0", "; ZCTR, electrical center in cm");
  keyword(";GeometryPhaseLength = " + SegReal(v.DPHI), "; DPHI, phase length of problem in degrees");
  lines.push_back("");
  lines.push_back("; On multicell problems, to get the full-cavity T and S integrals,");
  lines.push_back("; insert a comment indicator (;) on lines from CellData to EndData.");
  lines.push_back("");
  lines.push_back("CellData");
  lines.push_back(";    Zstart       Zcenter      Zstop       Phase  (Phase is optional; default is PLCELL)");
  // With FullCellFlag 0 the first cell is a half cell whose centre lies at z = 0. For Lh = 5 the
  // rows are 0, 0, 5 at 90 degrees, then 5, 10, 15 and 15, 20, 25 at 180.
  double zStart = 0.0;
  double zCenter = t.FullCellFlag == 0 ? 0.0 : Lh;
  double zStop = t.FullCellFlag == 0 ? Lh : 2.0 * Lh;
  double phase = t.FullCellFlag == 0 ? 90.0 : 180.0;
  for (int cell = 1; cell <= o.CellsDrawn; ++cell) {
    if (cell > 1) {
      // The start moves by the length of the cell before it, which is Lh only after a leading half
      // cell. This keeps each start equal to the previous stop.
      zStart += cell == 2 && t.FullCellFlag == 0 ? Lh : 2.0 * Lh;
      zCenter += 2.0 * Lh;
      zStop += 2.0 * Lh;
      phase = 180.0;
    }
    lines.push_back(fortran::F(zStart, 13, 7) + fortran::F(zCenter, 13, 7) + fortran::F(zStop, 13, 7) +
                    fortran::F(phase, 13, 7));
  }
  lines.push_back("EndData");
  lines.push_back("");
  // The outline and rows are read back from their written text so that crossings are judged on the
  // rounded numbers the mesh generator sees. No X regions are passed, as the input gives a single
  // DX. If segment 2 gains one point and segment 1 none, segment 2 becomes mesh segments 2 and 3,
  // and segment 3 starts at 4.
  lines.push_back("FieldSegments");
  // The wall: outline segments 2 .. count - 3 (not the centre plane, the end
  // plane or the axis), numbered as the mesh numbers them once it has split
  // them at the line regions.
  const std::vector<int> wall = MeshSegmentNumbers(
      LineCrossingPoints(WrittenOutline(), {}, WrittenYLineRegions(), MeshScale()), 2,
      EllBoundaryPoints.EllBoundaryCount - 3);
  std::string row;
  // Fifteen numbers go to a row, so 22 segments give rows of 15 and 7.
  for (std::size_t i = 1; i <= wall.size(); ++i) {
    row += fortran::I(wall[i - 1], 4);
    if (i % 15 == 0 || i == wall.size()) {
      lines.push_back(row);
      row.clear();
    }
  }
  // An empty wall still leaves one blank row between FieldSegments and EndData.
  if (wall.empty()) lines.push_back("");
  lines.push_back("EndData");
  lines.push_back("");
  lines.push_back("End");

  WriteLines(kSegFileUnit, lines);
}

}  // namespace qz
