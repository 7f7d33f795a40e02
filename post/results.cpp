/*
 * Runs the results step in a fixed order: scale the field, derive the stored energy and the
 * factors that later steps share, then compute the wall segments, the stems, the summary and, if
 * asked for, the coupling-slot table. The steps pass data through ProblemVariables and
 * PostResultValues rather than through arguments, so each depends on what the earlier ones left
 * there. Normalisation, energy, stems and summary apply only to problems with KPROB equal to 1. An
 * error is noticed by testing Messages.ErrorNumber after a step, and it ends the function early.
 */
#include "post/results.h"

#include <cmath>
#include <string>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "platform/platform.h"
#include "post/normalisation_integrals.h"
#include "post/post_data.h"
#include "post/post_results.h"
#include "post/power_table.h"
#include "post/results_summary.h"
#include "post/segment_power.h"
#include "post/transit_time_tables.h"

namespace qz {

namespace {

using fortran::AppendF;
using fortran::AppendG;

// The slot table ends after this many coupling rows whatever its range.
constexpr int kMaxSlotRows = 10000;

bool Failed() { return Messages.ErrorNumber > 0; }

// The last mesh point of segment NRMSEG; 0 when there is none.
int NormSegmentEndPoint() {
  const ProblemVariablesData& v = ProblemVariables;
  const BoundarySegmentListData& b = BoundarySegmentList;
  // The segment number is checked against both the problem's count and the width of the table
  // before it is used as an index.
  if (v.NRMSEG < 1 || v.NRMSEG > v.NSEG || v.NRMSEG > b.nbends.columns) return 0;
  if (b.nbends(1, v.NRMSEG) < 1 || b.nbends(2, v.NRMSEG) < 1) return 0;
  return b.irowbound(b.nbends(2, v.NRMSEG));
}

void SlotRow(double k, double ps, double pt, double q, double z, double ztt) {
  std::string line;
  AppendF(line, k, 7, 4);
  AppendF(line, ps, 12, 3);
  AppendF(line, pt, 12, 3);
  AppendF(line, q, 11, 2);
  AppendF(line, z, 10, 3);
  AppendF(line, ztt, 10, 3);
  PostLine(line);
}

// Shows how Q and shunt impedance fall as a slot adds loss to the outer wall. S is the power of
// the outer-wall segments and R that of everything else. With S = 600, R = 400, SLOSS = 0.03 and k
// = 2, the slot adds 36 and the total is 1036. The segment range comes from WritePowerTable, so
// this must run after the summary.
void SlotTable() {
  const ProblemVariablesData& v = ProblemVariables;
  const PostResultValuesData& pr = PostResultValues;
  const SegmentResultsData& r = SegmentResults;
  double S = 0.0;
  for (int j = pr.OuterWallFirst; j <= pr.OuterWallLast; ++j)
    if (j >= 1 && j <= v.NPEG) S += r.wpow(j);
  const int last = pr.OuterWallLast >= 0 && pr.OuterWallLast <= v.NPEG ? pr.OuterWallLast : 0;
  const int B = FieldSegmentList.isegment(last);
  const double R = v.POWER - S;
  const std::string V = FormatReal(S * pr.PowerUnitFactor, 1, 6);
  PostLine("");
  PostLine("Coupling-slot effects for power of" + Trimmed(V) + Trimmed(pr.PowerUnitText) + " on boundary segments " +
           IntegerTextTrimmed(v.IOBSEG));
  std::string line = "through " + IntegerTextTrimmed(B) + " for";
  AppendF(line, v.SLOSS * 100.0, 6, 3);
  PostLine(line + "% increase in outer wall power per percent coupling:");
  PostLine("");
  PostLine("Coupling  Slot Power  Total Power    Q" + std::string(10, ' ') + "Z" + std::string(9, ' ') + "ZTT");
  PostLine("  (%) " + std::string(8, ' ') + pr.PowerUnitLabel + std::string(8, ' ') + pr.PowerUnitLabel +
           std::string(15, ' ') + "(MOhm/m)   (MOhm/m)");
  // The row for zero coupling repeats the values the summary stored, without computing them again.
  SlotRow(0.0, 0.0, v.POWER * pr.PowerUnitFactor, pr.CavityQ, pr.ShuntImpedance, pr.ShuntImpedanceTT);
  const bool vti = RunSettings.VOLTRINDATA != 0;
  int rows = 0;
  // k is built up by repeated addition, so rounding can carry it just past CCLMAXK and drop the
  // last expected row.
  for (double k = v.CCLMINK; k <= v.CCLMAXK && rows < kMaxSlotRows; k += v.CCLDELK) {
    ++rows;
    const double Ps = k * v.SLOSS * S, Pt = S + R + Ps;
    double Z = 0.0, Q = 0.0, ZTT = 0.0;
    if (Pt > 0.0) {
      // The field is taken in MV/m and the length in cm, and 1e4 brings the result to MOhm/m. With
      // EZERO = 1e6, a length of 10 and Pt = 1000, Z is 100.
      Z = (1e-6 * v.EZERO) * (1e-6 * v.EZERO) * (pr.NormalizationLength * 1e4 / Pt);
      Q = pr.AngularFrequency * v.ENERGY / Pt;
      ZTT = v.T * v.T * Z;
    }
    SlotRow(k, Ps * pr.PowerUnitFactor, Pt * pr.PowerUnitFactor, Q, Z, ZTT);
    if (vti) {
      std::string row;
      AppendF(row, k, 8, 3);
      row += "  ";
      AppendG(row, Z, 15, 6);
      WriteVtiLine(row);
    }
    if (v.CCLDELK <= 0.0) break;  // a step that cannot advance gives the first row only
  }
}

}  // namespace

void ResetRunResults() {
  PostResultValuesData& pr = PostResultValues;
  pr.CavityQ = pr.ShuntImpedance = pr.ShuntImpedanceTT = 0.0;
  // The range from 1 to 0 is empty, so a slot table printed before a new range is set would sum no
  // wall power.
  pr.OuterWallFirst = 1;
  pr.OuterWallLast = 0;
  pr.PeakSurfaceFields = PeakSurfaceFieldsData();
  pr.SegmentsFromFile = 0;
  StemFrequencyShift = 0.0;
  StemPostResults = StemPostResultsData();
}

void WriteResults() {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  platform::StatusBar(2, "Writing results...");
  PollUserEvents("");
  if (v.KPROB == 1) {
    pr.AxisNormalization = 0.0;
    // StemFieldsAndPower adds to this area, so it has to start from zero in each run.
    TotalConductorArea() = 0.0;
    pr.HFieldFactor = 1.0 / (v.PI * v.CLIGHT * 4e-11);
    ListAtPostStage("HPHI");
    ListNowhere("EZEROT");
    ListAtPostStage("EZERO");
    // Any nonzero NORM replaces the EZERO that was entered.
    if (v.NORM != 0) v.EZERO = 1e6;
    pr.NormEndPoint = NormSegmentEndPoint();
    const double A = pr.NormEndPoint > 0 ? MeshPointArrays.avector(pr.NormEndPoint) : 0.0;
    if (v.NORM == 2) {
      // A is also 0 when the segment has no end point, so a bad NRMSEG ends in this same error
      // instead of a division by zero.
      if (A == 0.0) {
        const std::string s = IntegerTextTrimmed(v.NRMSEG);
        RaiseError(627,
                   {"Magnetic field is zero at the end of segment " + s + ".  You cannot use normalization",
                    "option NORM = 2 with this segment."},
                   "The magnetic field is zero at the end of segment " + s + ".  You cannot use" +
                       " normalization option NORM = 2 with this segment.");
        return;
      }
      // Chosen so that A * ASCALE * HFieldFactor equals HPHI. With A = 2, a factor of 0.5 and HPHI
      // = 100, ASCALE is 100.
      v.ASCALE = v.HPHI / (A * pr.HFieldFactor);
      MarkComputed("ASCALE");
      ListAtPostStage("ASCALE");
      MarkComputed("EZEROT");
      MarkComputed("EZERO");
      pr.AxisNormalization = v.ASCALE;
    }
    if (v.NORM == 4 && v.ENORM != 0.0) {
      NormalizeOnLine();
      if (Failed()) return;
    }
    NormalizeOnAxis();
    if (Failed()) return;
    // Energy goes with the square of the field scale, so ASCALE must be final before this line.
    v.ENERGY = v.ASCALE * v.ASCALE * v.ERG / (v.CLIGHT * v.CLIGHT * 4e-9);
    if (v.ICYLIN == 0) {
      v.ENERGY /= 2.0 * v.PI;
      pr.PerLengthSuffix = "/cm ";
      PostLine(std::string(79, '-'));
    } else {
      pr.PerLengthSuffix = "    ";
    }
    std::string line = "Total cavity stored energy (from program Oscen): ";
    fortran::AppendE(line, v.ENERGY, 15, 7, 0, 1);
    PostLine(line + " Joules" + Trimmed(pr.PerLengthSuffix));
    pr.FreeSpaceImpedance = std::sqrt(v.FMU0 / v.EPS0);
    pr.FreeSpaceImpedanceSquared = pr.FreeSpaceImpedance * pr.FreeSpaceImpedance;
    // WalkStem divides by this value and also uses the free-space impedance and RsFactor, so all
    // of them must be set before the stem step.
    pr.ShiftNormalizer = v.PI * 4e-4 * v.ERG * pr.FreeSpaceImpedanceSquared;
    StemRadiusCm() = v.RSTEM * v.CONV;
    pr.StemSectionArea = v.PI * StemRadiusCm() * StemRadiusCm();
    // Stems and posts take the factor of the last segment handled; before
    // any, that of the global resistance.
    pr.RsFactor = v.RS / (2.0 * pr.FreeSpaceImpedanceSquared);
  }
  SegmentFieldsAndPower();
  if (v.KPROB == 1) {
    StemFieldsAndPower();
    // The summary needs the POWER, FREQC and CavityLength that the stem step has just completed.
    WriteSummary();
    if (Failed()) return;
  }
  // Read only now because WriteSummary can switch VOLTRINDATA off.
  const bool vti = RunSettings.VOLTRINDATA != 0;
  if (vti) {
    WriteVtiLine("");
    WriteVtiLine("Shunt impedance data:");
    WriteVtiLine("Coupling(%)  Z(MOhm/m)");
    std::string row = "   0.000  ";
    AppendG(row, pr.ShuntImpedance, 15, 6);
    WriteVtiLine(row);
  }
  if (v.ISLOT == 1) SlotTable();
  if (vti) CloseVtiFile();
}

}  // namespace qz
