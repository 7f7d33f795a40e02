/*
 * Settles the surface resistance of an RF problem, completes the per-segment resistance table from
 * it, and prints the tables of the segment file. SetSurfaceResistance works out RS first and then
 * copies the problem's values into the unset elements. EchoSegmentTables should follow it, because
 * the resistance rows are printed straight from the table. The echo is more than output: it also
 * stores default cell phases and the phase advance per length.
 */
#include "post/segment_tables.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/files/units.h"
#include "post/post_data.h"
#include "post/segment_file.h"

namespace qz {

namespace {

using fortran::AppendE;
using fortran::AppendF;
using fortran::AppendI;

void Line(std::string_view text) { WriteUnitLine(kListingUnit, text); }

void Rule() { Line(std::string(79, '-')); }

// Returns a reference into the active dictionary, so setting a level or marker on it changes the
// entry itself. The name must be one the RF dictionary knows.
std::string& DictionaryEntry(std::string_view name) {
  return ProblemConstantTable.ActiveConstantDictionary(RfConstantSlot(name));
}

// RS of a normal conductor of resistivity rho (Ohm-cm) at f MHz.
double NormalSurfaceResistance(double rho, double f) {
  // The 0.01 takes Ohm-cm to Ohm-m and the 1e6 takes MHz to Hz. The result grows as the root of
  // the frequency: 400 MHz gives twice the value of 100 MHz.
  const ProblemVariablesData& v = ProblemVariables;
  return std::sqrt(v.PI * 0.01 * rho * v.RFMU * v.FMU0 * 1e6 * f);
}

void EchoCells() {
  ProblemVariablesData& v = ProblemVariables;
  CellGeometryTableData& c = CellGeometryTable;
  Line("Cell geometry data");
  Line("[Note: * indicates default phase from variable PLCELL.]");
  Line("Cell     Zstart     Zcenter      Zend      Phase");
  double phase = 0.0;
  for (int i = 1; i <= v.NCELL; ++i) {
    const bool defaulted = c.Phase(i) <= 0.0;
    // Stored and not just printed, since the sum below and later users of the table need the phase
    // that applies.
    if (defaulted) c.Phase(i) = v.PLCELL;
    std::string row;
    AppendI(row, i, 3);
    for (double z : {c.Zstart(i), c.Zcenter(i), c.Zend(i)}) AppendF(row, z / v.CONV, 12, 6);
    AppendF(row, c.Phase(i), 10, 3);
    if (defaulted) row += " *";
    Line(row);
    phase += c.Phase(i);
  }
  // Total phase in radians over the length from the first cell's start to the last cell's end. Two
  // cells of 180 degrees over a length of 20 give 2 pi / 20 = 0.314. It needs at least one cell,
  // which the caller checks, and a length that is not zero.
  c.CellPhasePerLength = (v.PI * phase / 180.0) / (c.Zend(v.NCELL) - c.Zstart(1));
  Rule();
}

// Signs carry the type: a positive radius means full and otherwise half, a positive length means a
// post and otherwise a stem. The sizes are therefore printed as absolute values, so a radius of
// -1.5 shows as "Half" with size 1.5 before the unit conversion.
void EchoStems() {
  const ProblemVariablesData& v = ProblemVariables;
  const StemPostTableData& s = StemPostTable;
  Line("Stem and post coupler data");
  Line("[Note: actual stem lengths are calculated later.]");
  Line("Stem     Type     Z Position     Radius      Length");
  for (int i = 1; i <= v.NSTEM; ++i) {
    std::string row;
    AppendI(row, i, 3);
    row += "   ";
    row += s.RadiusValue(i) > 0.0 ? "Full " : "Half ";
    row += s.LengthValue(i) > 0.0 ? "post" : "stem";
    for (double value : {s.Z(i), std::fabs(s.RadiusValue(i)), std::fabs(s.LengthValue(i))})
      AppendF(row, value / v.CONV, 12, 5);
    Line(row);
  }
  Rule();
}

void EchoSegmentList() {
  const ProblemVariablesData& v = ProblemVariables;
  Line("Segment numbers for field calculations");
  if (v.KPROB == 1) Line("[Note: negative values indicate stem segments.]");
  std::string row;
  for (int i = 1; i <= v.NPEG; ++i) {
    AppendI(row, FieldSegmentList.isegment(i), 6);
    // Twelve numbers fill a line, and the last entry flushes what remains: 30 segments print as
    // 12, 12 and 6, while 24 print as two lines with no empty third.
    if (i % 12 == 0 || i == v.NPEG) {
      Line(row);
      row.clear();
    }
  }
  Rule();
}

// Stem segments stand in the list as negative numbers, so the comparison uses absolute values.
bool Listed(int segment) {
  for (int i = 1; i <= ProblemVariables.NPEG; ++i)
    if (std::abs(FieldSegmentList.isegment(i)) == segment) return true;
  return false;
}

// Warning 176, written straight after the row it concerns.
void WarnUnlisted(int segment) {
  Messages.WarningNumber = 176;
  const std::string s = IntegerTextTrimmed(segment);
  Line("Warning" + fortran::I(176, 4));
  Line("Segment " + s + " in the list of special surface resistance");
  Line("data does not appear in the list of segments.");
  SetMessageText("Segment " + s + " in the list of special surface resistance data does not appear in the list of segments.");
  if (Messages.WarningShowFlags(176) == 1) WarningBox(Messages.MessageText, RunSettings.MessageTime);
}

void EchoResistanceRows() {
  const ProblemVariablesData& v = ProblemVariables;
  const ResistanceSegmentTableData& r = ResistanceSegmentTable;
  Line("Segments with non-default surface resistance");
  Line("Segment Type Parameters");
  for (int row = 1; row <= v.NRESIST; ++row) {
    // The row only names a segment; its option and parameters are indexed by segment number, not
    // by row.
    const int s = r.iresist(row);
    const int t = r.irtypes(s);
    std::string text;
    AppendI(text, s, 6);
    AppendI(text, t, 6);
    switch (t) {
      case 1:
        text += "  TEMPK,TC,RESIDR: ";
        AppendF(text, r.tempks(s), 7, 3);
        text += ",";
        AppendF(text, r.tcs(s), 7, 3);
        text += ",";
        AppendE(text, r.residrs(s), 11, 4, 0, 1);
        Line(text);
        break;
      case 2:
        text += "  RS: ";
        AppendE(text, r.rss(s), 11, 4, 0, 1);
        Line(text);
        break;
      case 3:
        text += "  RHO,RFMU: ";
        AppendE(text, r.rhos(s), 11, 4, 0, 1);
        text += ",";
        AppendF(text, r.rfmus(s), 10, 3);
        Line(text);
        break;
      // Takes option 0 and any number without a case of its own. It needs two lines, and the 14
      // blanks of the second match the two 6-wide columns and the 2 spaces before the parameter
      // names.
      default: {
        text += "  TEMPC,RHOR,TEMPR: ";
        AppendF(text, r.tempcs(s), 7, 3);
        text += ",";
        AppendE(text, r.rhors(s), 11, 4, 0, 1);
        text += ",";
        AppendF(text, r.temprs(s), 7, 3);
        Line(text);
        std::string second(14, ' ');
        second += "ALPHAT,RFMU: ";
        AppendE(second, r.alphats(s), 16, 4, 0, 1);
        second += ",";
        AppendF(second, r.rfmus(s), 10, 3);
        Line(second);
        break;
      }
    }
    if (!Listed(s)) WarnUnlisted(s);
  }
  Rule();
}

}  // namespace

void SetSurfaceResistance() {
  ProblemVariablesData& v = ProblemVariables;
  if (v.KPROB != 1) return;
  std::string& rs = DictionaryEntry("RS");
  std::string& rhoc = DictionaryEntry("RHOC");
  // RS is given its listing level in every case. RHOC is first reset and gets its level back only
  // in the default branch, the one that calculates it.
  SetListLevel(rs, '4');
  SetListLevel(rhoc, ' ');
  const double f = v.FREQ;
  switch (v.IRTYPE) {
    case 1:  // superconductor
      // Replaced before it divides below, and also before the table is filled, so segments without
      // their own temperature receive the 2 K as well.
      if (v.TEMPK <= 0.0) v.TEMPK = 2.0;
      v.RS = 9e-5 * (f / 1000.0) * (f / 1000.0) / v.TEMPK * std::exp(-1.83 * v.TC / v.TEMPK) + v.RESIDR;
      SetEntryMarker(rs, ' ');
      break;
    case 2:  // RS as given
      break;
    case 3:  // resistivity as given
      v.RS = NormalSurfaceResistance(v.RHO, f);
      SetEntryMarker(rs, ' ');
      break;
    default:  // normal conductor at its temperature
      // RHOC must be set before RS, which is calculated from it. At TEMPC = TEMPR it equals RHOR.
      v.RHOC = (1.0 + v.ALPHAT * (v.TEMPC - v.TEMPR)) * v.RHOR;
      v.RS = NormalSurfaceResistance(v.RHOC, f);
      SetEntryMarker(rs, ' ');
      SetListLevel(rhoc, '4');
      break;
  }

  ResistanceSegmentTableData& r = ResistanceSegmentTable;
  // An option outside 0..3 is used as the normal conductor's.
  const int option = v.IRTYPE >= 0 && v.IRTYPE <= 3 ? v.IRTYPE : 0;
  // Runs after the switch because the fill copies the finished RS. Values given in the file are
  // kept, element by element, so a segment may mix its own RHO with the problem's RFMU.
  for (int s = 1; s <= v.NSEG; ++s) {
    auto fill = [&](IndexedVector<double>& a, double value) {
      if (IsUnset(a(s))) a(s) = value;
    };
    fill(r.rhos, v.RHO);
    fill(r.rss, v.RS);
    fill(r.tempks, v.TEMPK);
    fill(r.tcs, v.TC);
    fill(r.residrs, v.RESIDR);
    fill(r.rhors, v.RHOR);
    fill(r.temprs, v.TEMPR);
    fill(r.alphats, v.ALPHAT);
    fill(r.tempcs, v.TEMPC);
    fill(r.rfmus, v.RFMU);
    // Here -1 marks an option that was not given; any other number stays as it is.
    if (r.irtypes(s) == -1) r.irtypes(s) = option;
  }
}

// The segment list and the resistance rows are printed for static problems too. The list comes
// before the rows, so a warning about an unlisted segment can be checked against the lines above
// it.
void EchoSegmentTables() {
  const ProblemVariablesData& v = ProblemVariables;
  Rule();
  if (v.KPROB == 1 && v.NCELL > 0) EchoCells();
  if (v.KPROB == 1 && v.NSTEM > 0) EchoStems();
  if (v.NPEG > 0) EchoSegmentList();
  if (v.NRESIST > 0) EchoResistanceRows();
}

}  // namespace qz
