/*
 * Writes the transit-time output: the integrand table, the tables of factors over a range of beta,
 * and the summary for the listing and, if asked for, a .VTI file. The files share one set of open,
 * write and close helpers; lines for a file that is not open or has failed are dropped, and
 * trouble is reported at opening or closing. The scan opens the beta tables, calls the integration
 * routines for one beta after another, receives their rows back here and closes the tables. The
 * summary relies on results that a normal-mode calculation has left in the shared tables.
 */
#include "post/transit_time_tables.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "common//run/errors.h"
#include "common/run/event_poll.h"
#include "common/files/file_replacement.h"
#include "common/run/files.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "post/post_data.h"
#include "post/segment_file.h"
#include "post/transit_time.h"

namespace qz {

namespace {

using fortran::AppendE;
using fortran::AppendF;
using fortran::AppendG;
using fortran::AppendI;

// A kept file written through a replacement: its rows are skipped once it
// could not be created or a write failed; the failure is reported once.
struct KeptFile {
  FileReplacement file;
  bool active = false;
  // Kept apart from active, so that CloseKept still closes the file after a failed write and
  // reports it.
  bool failed = false;
};

struct TransitFiles {
  KeptFile transitTable;
  KeptFile vtiFile;
  KeptFile betaTables[kMaxCells + 1];  // 0 whole geometry, 1..60 cells
};
// Never destroyed: a replacement still open at exit must not reach the unit
// registry after the registry itself is gone.
TransitFiles& Files() {
  static TransitFiles* files = new TransitFiles;
  return *files;
}

void ReportFileFailure(const std::string& name, const std::string& reason) {
  const std::string text = "File " + name + " could not be created or written: " + reason + ".";
  PostLine(text);
  // A table the user keeps that could not be written fails the run (exit 2).
  RunFailureWarning(text, 2);
}

bool OpenKept(KeptFile& f, int unit, const std::string& name) {
  // A replacement still open from before is given up first, so the table starts again with its
  // flags reset.
  if (f.file.IsOpen()) f.file.Abandon();
  f.failed = false;
  f.active = f.file.Open(unit, name);
  if (!f.active) ReportFileFailure(name, f.file.Reason());
  return f.active;
}

void WriteKept(KeptFile& f, std::string_view line) {
  // Callers may write without asking whether the file is open. After the first failed write the
  // remaining lines are skipped, which keeps one bad file from giving a message for every row.
  if (!f.active || f.failed) return;
  if (!WriteUnitLine(f.file.Unit(), line)) f.failed = true;
}

void CloseKept(KeptFile& f) {
  if (!f.active) return;
  // Cleared first, so that a second close does nothing. A failed commit and a failed write give
  // one message between them, with the commit's reason taking precedence.
  f.active = false;
  const bool failed = f.failed;
  if (!f.file.Commit()) {
    ReportFileFailure(f.file.Target(), f.file.Reason());
  } else if (failed) {
    ReportFileFailure(f.file.Target(), "a write failed");
  }
}

std::string InputRoot() {
  int rootLength = 0;
  std::string extension;
  const std::string path = Trimmed(StageFileNames.InputFilePath);
  SplitExtension(path, rootLength, extension);
  // The directory stays in the root, so the whole-geometry table and the .VTI file end up beside
  // the input.
  return path.substr(0, static_cast<std::size_t>(rootLength));
}

// The mesh-generator input's full path, root and extension joined again.
std::string SourceName() {
  int rootLength = 0;
  std::string extension;
  const std::string path = Trimmed(StageFileNames.InputFilePath);
  SplitExtension(path, rootLength, extension);
  return path.substr(0, static_cast<std::size_t>(rootLength)) + "." + Trimmed(extension);
}

std::string FirstTitleLine() {
  return ProblemTitle.TitleLineCount >= 1 ? Trimmed(ProblemTitle.TitleLines(1)) : std::string();
}

// The table over beta of the whole geometry (cell 0) or of a cell.
std::string BetaTableName(const std::string& root, int cell) {
  if (cell == 0) return root + ".TBL";
  // Cell numbers are padded to two digits: cell 7 gives TBETA07.TBL and cell 12 TBETA12.TBL. These
  // names do not contain the input's root, so problems in the same directory share them.
  std::string n = std::to_string(cell);
  if (n.size() < 2) n = "0" + n;
  return "TBETA" + n + ".TBL";
}
std::string BetaTableName(int cell) { return BetaTableName(InputRoot(), cell); }

constexpr const char* kIntegrandTableName = "TRANSIT.TBL";

const char* const kBetaNames[10] = {"Beta", "Zc", "delZ", "T", "Tp", "Tpp", "S", "Sp", "Spp", "Tsym"};

// Lines of the summary: both to the listing and, when on, the .VTI file.
void Both(std::string_view line, bool vti) {
  PostLine(line);
  if (vti) WriteKept(Files().vtiFile, line);
}

std::string G(double value, int w, int d, int k = 0) { return fortran::G(value, w, d, 0, k); }

// The "Cell" line and the six rows of a factor table; the listing's rows
// carry X1 + X2 and |X1| + |X2| as well.
void FactorBlock(int cell, double beta, double dZctr, const TransitFactorTable& t, bool vti, const std::string& tsym) {
  std::string head;
  head += "Cell";
  AppendI(head, cell, 4);
  head += "  Beta =" + G(beta, 14, 6, 1) + " dZctr =" + G(dZctr, 14, 6, 1);
  if (vti) {
    WriteKept(Files().vtiFile, "");
    WriteKept(Files().vtiFile, head);
    WriteKept(Files().vtiFile, "X       X1            X2");
  }
  PostLine("");
  PostLine(head + tsym);
  PostLine("X       X1            X2" + std::string(13, ' ') + "X1+X2         |X1|+|X2|");
  const std::string dq = "\"";
  const std::string labels[6] = {"T  ", "T' ", "T" + dq + " ", "S  ", "S' ", "S" + dq + " "};
  for (int n = 0; n < 6; ++n) {
    // Runs through the rows 1 to 3 twice, first for T and then for S; n = 4 gives r = 2 of the S
    // columns, which is S'.
    const int r = n % 3 + 1;
    const double x1 = n < 3 ? t(r, kTLeft) : t(r, kSLeft);
    const double x2 = n < 3 ? t(r, kTRight) : t(r, kSRight);
    std::string row = labels[n];
    AppendG(row, x1, 15, 7, 0, 1);
    AppendG(row, x2, 15, 7, 0, 1);
    // The file's copy has to be written at this point, because the same string then grows by the
    // two columns meant for the listing only.
    if (vti) WriteKept(Files().vtiFile, row);
    AppendG(row, x1 + x2, 15, 7, 0, 1);
    AppendG(row, std::fabs(x1) + std::fabs(x2), 15, 7, 0, 1);
    PostLine(row);
  }
}

void QzDataLine(double beta, const TransitFactorTable& t, double gbl) {
  PostLine("");
  PostLine("QZDATA line expected in old versions of Voltrin:");
  std::string row;
  // The S entries are means of the left and right magnitudes. In a symmetric cell the signed
  // halves cancel: -0.4 and 0.4 add to 0, while this gives 0.4.
  for (double value : {beta, t.TSum(1), t.TSum(2), 0.5 * (std::fabs(t(1, kSLeft)) + std::fabs(t(1, kSRight))),
                       0.5 * (std::fabs(t(2, kSLeft)) + std::fabs(t(2, kSRight))), gbl,
                       PostResultValues.ShuntImpedance})
    AppendG(row, value, 14, 6, 0, 1);
  PostLine(row);
}

std::string CellRow(int cell, std::initializer_list<double> values) {
  std::string row;
  AppendI(row, cell, 3);
  for (double value : values) AppendG(row, value, 15, 6, 0, 1);
  return row;
}

}  // namespace

void OpenTransitTable() {
  // With any other ITFILE the table stays inactive, and the later row, line and close calls for it
  // do nothing.
  if (ProblemVariables.ITFILE != 1) return;
  if (!OpenKept(Files().transitTable, kTransitTableUnit, kIntegrandTableName)) return;
  for (std::string_view line :
       {std::string_view("Center"), std::string_view("Title")})
    WriteTransitLine(line);
  WriteTransitLine("Data from transit-time integrals from file " + SourceName());
  WriteTransitLine("SubTitle");
  WriteTransitLine("Problem title line 1: " + FirstTitleLine());
  // The titles, axis labels and curve labels name the columns in the order WriteTransitRow prints
  // them, and Ordinate 2 to 8 selects its seven values; a changed column has to be changed in all
  // of them.
  for (const char* line : {"", "", "MarkerSize -0.7", "Abscissa 1", "Ordinate 2 3 4 5 6 7 8", "YLabel", "(MV/m)", "",
                           "Titles", "Position", "Ez", "T", "Tp", "Tpp", "S", "Sp", "Spp", "EndTitles", "",
                           "AxisLabels", "Position", "Ez", "T", "Tp", "Tpp", "S", "Sp", "Spp", "EndLabels", "",
                           "CurveLabels", "Z", "Ez", "T", "Tp", "Tpp", "S", "Sp", "Spp", "EndLabels", ""})
    WriteTransitLine(line);
}

bool TransitTableOpen() { return Files().transitTable.active; }

void WriteTransitLine(std::string_view line) { WriteKept(Files().transitTable, line); }

// Expects z in the listing's length unit and the integrands in MV/m; WalkTransitIntegrals converts
// both before the call.
void WriteTransitRow(double z, const double g[7]) {
  if (!Files().transitTable.active) return;
  std::string row;
  AppendF(row, z, 12, 5);
  AppendE(row, g[0], 13, 5, 0, 1);
  for (int n = 1; n < 7; ++n) AppendF(row, g[n], 11, 6);
  WriteKept(Files().transitTable, row);
}

void CloseTransitTable(bool complete) {
  if (!Files().transitTable.active) return;
  // After a failed calculation the end lines are left out, but the file is still closed through
  // CloseKept.
  if (complete) {
    WriteKept(Files().transitTable, "EndData");
    WriteKept(Files().transitTable, "EndFile");
  }
  CloseKept(Files().transitTable);
}

void WriteBetaTableHeader(int cell) {
  KeptFile& f = Files().betaTables[cell];
  // The lead-in of the title has 39 characters, so 81 for the path fill the limit of 120 applied
  // below; the two limits belong together.
  std::string source = SourceName().substr(0, 81);
  std::string title = "Transit-time factors vs beta from file " + source;
  if (cell > 0) title += ", cell " + IntegerTextTrimmed(cell);
  title = Trimmed(title.substr(0, 120));
  WriteKept(f, "Center");
  WriteKept(f, "Title");
  WriteKept(f, title);
  WriteKept(f, "SubTitle");
  WriteKept(f, "Problem title line 1: " + FirstTitleLine());
  for (const char* line : {"", "MarkerSize -0.7", "Abscissa 1", "Ordinate 4 5 6 7 8 9", "", "Titles"})
    WriteKept(f, line);
  // The names stand in the order of the columns from WriteBetaTableRow. Ordinate 4 to 9 above
  // therefore plots T to Spp and leaves out Zc, delZ and Tsym.
  for (const char* name : kBetaNames) WriteKept(f, name);
  WriteKept(f, "EndTitles");
  WriteKept(f, "");
  WriteKept(f, "AxisLabels");
  for (const char* name : kBetaNames) WriteKept(f, name);
  WriteKept(f, "EndLabels");
  WriteKept(f, "");
  WriteKept(f, "CurveLabels");
  for (const char* name : kBetaNames) WriteKept(f, name);
  WriteKept(f, "");
  WriteKept(f, ";  Beta" + std::string(7, ' ') + "Zc     delZ      T" + std::string(9, ' ') + "Tp" + std::string(7, ' ') +
                   "Tpp" + std::string(8, ' ') + "S" + std::string(9, ' ') + "Sp" + std::string(7, ' ') + "Spp    Tsym");
  WriteKept(f, "Data");
}

void WriteBetaTableRow(int cell, double beta, double Zc, double delZ, const TransitFactorTable& t, double tsym) {
  // The cell loop runs over all NCELL cells, while tables exist for kMaxCells at most; the rows of
  // further cells are dropped here, before the array is indexed.
  if (cell < 0 || cell > kMaxCells) return;
  std::string row;
  AppendF(row, beta, 8, 6);
  AppendF(row, Zc, 9, 4);
  AppendF(row, delZ, 8, 4);
  for (double value : {t.TSum(1), t.TSum(2), t.TSum(3), t.SSum(1), t.SSum(2), t.SSum(3), tsym})
    AppendF(row, value, 10, 6);
  WriteKept(Files().betaTables[cell], row);
}

void ScanTransitTimeVsBeta() {
  ProblemVariablesData& v = ProblemVariables;
  // Limits given in reverse order are exchanged, because the loop below only counts upwards. They
  // should lie above zero, since the integration routines take a beta of 0 as normal mode.
  if (v.BETA2 < v.BETA1) SwapReals(v.BETA1, v.BETA2);
  // With limits of 0.2 and 0.8 the range is 0.6, so a replaced step is 0.06 and the scan gives 11
  // rows.
  const double range = v.BETA2 - v.BETA1;
  // A step that would need more than 10000 rows, or would not move beta,
  // is replaced like one that is missing.
  if (v.DBETA <= 0.0 || v.DBETA > range || range / v.DBETA > 10000.0 || v.BETA1 + v.DBETA == v.BETA1)
    v.DBETA = 0.1 * range;
  const int cells = std::min(v.NCELL, kMaxCells);
  if (cells <= 0) {
    const std::string name = BetaTableName(0);
    PollUserEvents("Writing Grivel file " + name + " of transit-time data versus beta...");
    if (OpenKept(Files().betaTables[0], kBetaTableUnitBase, name)) WriteBetaTableHeader(0);
  } else {
    PollUserEvents("Writing Grivel files TBETAxx.TBL of transit-time data versus beta...");
    // Each table has its own unit number, because all of them stay open together during the scan.
    // If one cannot be opened, the others still receive their rows.
    for (int i = 1; i <= cells; ++i)
      if (OpenKept(Files().betaTables[i], kBetaTableUnitBase + i, BetaTableName(i))) WriteBetaTableHeader(i);
  }
  // The margin of a tenth of a step keeps the row at BETA2 when the repeated additions end
  // slightly above it.
  for (double beta = v.BETA1; beta <= v.BETA2 + 0.1 * v.DBETA; beta += v.DBETA) {
    if (cells > 0)
      TransitTimeByCell(beta);
    else
      TransitTimeSingleCell(beta);
  }
  // Runs over the same indices as the opening above: table 0 alone, or tables 1 to cells.
  for (int i = (cells > 0 ? 1 : 0); i <= (cells > 0 ? cells : 0); ++i) {
    WriteKept(Files().betaTables[i], "EndData");
    WriteKept(Files().betaTables[i], "EndFile");
    CloseKept(Files().betaTables[i]);
  }
}

std::vector<std::string> TransitTablesAskedFor(const std::string& segmentFile, const std::string& input) {
  const TransitFilesAskedFor asked = ReadTransitFilesAskedFor(segmentFile);
  const std::filesystem::path in(input);
  const std::filesystem::path directory = in.parent_path();
  std::vector<std::string> tables;
  if (asked.betaTables) {
    const std::string root = std::filesystem::path(in).replace_extension().filename().string();
    // Follows the choice made in the scan, table 0 alone without cells and otherwise 1 to the
    // number of cells, and uses the same naming function, so that this list and the files written
    // agree.
    for (int cell = asked.cells > 0 ? 1 : 0; cell <= asked.cells; ++cell)
      tables.push_back((directory / BetaTableName(root, cell)).string());
  }
  // An input whose root is TRANSIT gives its whole-geometry beta table this same name, so the name
  // is added only if it is not in the list yet.
  const std::string integrand = (directory / kIntegrandTableName).string();
  if (asked.integrandTable && std::find(tables.begin(), tables.end(), integrand) == tables.end())
    tables.push_back(integrand);
  return tables;
}

bool VtiFileOpen() { return Files().vtiFile.active; }
void WriteVtiLine(std::string_view line) { WriteKept(Files().vtiFile, line); }
void CloseVtiFile() { CloseKept(Files().vtiFile); }

// Needs the results of a normal-mode calculation: the frequency, velocity and centres in
// PostResultValues and, with cells, the rows of CellTransitTable.
void WriteTransitSummary() {
  const ProblemVariablesData& v = ProblemVariables;
  const PostResultValuesData& pr = PostResultValues;
  const CellGeometryTableData& cells = CellGeometryTable;
  const CellTransitTableData& ct = CellTransitTable;

  PostLine("Transit-time factor summary");
  PostLine("");
  bool vti = false;
  // The .VTI file is left open on return, so that more lines can be added through WriteVtiLine
  // until CloseVtiFile. If it cannot be opened, vti is false and the summary goes to the listing
  // alone.
  if (RunSettings.VOLTRINDATA != 0) vti = OpenKept(Files().vtiFile, kVtiUnit, InputRoot() + ".VTI");

  const double Lnorm = v.CLENGTH > 0.0 ? v.CLENGTH : v.ZLONG;
  // EZERO is in V/m and the summary in MV/m, so 2e6 prints as 2.
  const double E0 = v.EZERO * 1e-6;
  const double gbl = pr.GapLength * v.FREQ * 1e6 / (v.BETA * v.CLIGHT);
  const std::string U = BracketedLengthUnit();
  Both("Input data for Voltrin; originating program = " + Trimmed(RunState.GeneratorName) + ".", vti);
  Both("Cavity type: " + Trimmed(StageFileNames.ProblemKindText), vti);
  Both("Design frequency     =" + G(pr.TransitFrequency, 14, 6) + " MHz", vti);
  Both("Resonant frequency   =" + G(v.FREQ, 14, 6) + " MHz", vti);
  Both("Design beta          =" + G(v.BETA, 14, 6), vti);
  Both("Particle beta        =" + G(pr.ParticleBeta, 14, 6), vti);
  Both("Cavity E0            =" + G(E0, 14, 6) + " MV/m", vti);
  Both("Transit-time factor  =" + G(v.T, 14, 6), vti);
  Both("Normalization length =" + G(Lnorm, 14, 6) + " " + ShortLengthUnit(), vti);
  Both("", vti);
  Both("Cell  Zstart" + U + "      Zcenter" + U + "    Zend" + U + "      Lnorm" + U + "       E0(MV/m)      g/bl", vti);

  // Without a cavity length the summary ends after its heading lines.
  if (pr.CavityLength != 0.0) {
    if (v.NCELL < 1) {
      const SingleCellRecordData& sc = SingleCellRecord;
      // ZCTR is already in the input's length unit, unlike the other positions, which are in cm
      // and need the division by CONV.
      Both(CellRow(1, {sc.Zstart / v.CONV, v.ZCTR, sc.Zend / v.CONV, sc.L / v.CONV, E0, gbl}), vti);
      FactorBlock(1, v.BETA, (pr.ElectricalCenter - pr.GapCenter) / v.CONV, pr.TransitFactors, vti, "");
      QzDataLine(v.BETA, pr.TransitFactors, gbl);
    } else {
      const int n = std::min(v.NCELL, kMaxCells);
      for (int i = 1; i <= n; ++i) {
        double zs = cells.Zstart(i), ze = cells.Zend(i);
        // The end cells are shown with the stretched limits that TransitTimeByCell integrated
        // over, while the Lnorm column keeps the length from the table.
        if (i == 1) zs = std::min(zs, RowExtent.Z1);
        if (i == n) ze = std::max(ze, RowExtent.Z2);
        // Turns V/cm into MV/m. The halving below is for a cell centred on its start, whose V0 was
        // doubled in the walk while its length covers only the half.
        double e0 = 1e-4 * ct.Cell(i).E0;
        if (cells.Zcenter(i) - cells.Zstart(i) == 0.0) e0 *= 0.5;
        Both(CellRow(i, {zs / v.CONV, cells.Zcenter(i) / v.CONV, ze / v.CONV,
                         (cells.Zend(i) - cells.Zstart(i)) / v.CONV, e0, ct.Cell(i).GapOverBetaLambda}),
             vti);
      }
      PostLine("");
      PostLine("Transit-time integrals use as the gap electrical center the value Zcenter");
      PostLine("from the table above.  Zcenter is supplied in the CellData table.  For");
      PostLine("symmetric cells, this will be the gap center.  Use the value of dZctr,");
      PostLine("the distance to the cell's true electrical center, to make appropriate");
      PostLine("adjustments to the cavity geometry.");
      for (int i = 1; i <= n; ++i) {
        const CellTransitRow& c = ct.Cell(i);
        const TransitFactorTable& t = c.TransitFactors;
        // The magnitude of T and S together is what the factor would be about the electrical
        // centre, where S vanishes. T = 0.6 and S = 0.3 give about 0.671.
        const double tsym = std::hypot(t.TSum(1), t.SSum(1));
        FactorBlock(i, c.Beta, (c.Zec - cells.Zcenter(i)) / v.CONV, t, vti, "  Tsym =" + G(tsym, 14, 6, 1));
        QzDataLine(c.Beta, t, c.GapOverBetaLambda);
      }
      std::string s = "Full Cavity T  ";
      AppendG(s, v.T, 15, 7);
      PostLine(s);
    }
  }
  PostLine(std::string(79, '-'));
}

}  // namespace qz
