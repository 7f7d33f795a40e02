/*
 * Derives the run's figures of merit, such as Q, shunt impedance, r/Q and peak field ratios, and
 * prints them as the summary, ending with the power tables. WriteSummary drives the rest and
 * expects power, energy and peak fields to be final. It first fixes the lengths and the angular
 * frequency, and the helpers then read these from PostResultValues. Printing has side effects:
 * listing the power and the wall fields also picks the units that WritePowerTable uses, and
 * listing the wall fields rescales the stored peak electric field. The order of the calls
 * therefore matters.
 */
#include "post/results_summary.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/problem/constant_listing.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "post/post_results.h"
#include "post/power_table.h"
#include "post/transit_time.h"
#include "post/transit_time_tables.h"

namespace qz {

namespace {

using fortran::AppendE;
using fortran::AppendF;
using fortran::AppendG;
using fortran::AppendI;

std::string Pad(int n) { return std::string(n, ' '); }

// Text at a column (from 1) of the line buffer: it replaces the rest.
void Place(std::string& buffer, int column, const std::string& text) {
  buffer.resize(static_cast<std::size_t>(std::max(column - 1, 0)), ' ');
  buffer += text;
}

std::string Six(double v) { return Trimmed(FormatReal(v, 0, 6)); }

// Looks for the shortest row of the mesh, going from low rows to high ones, and takes its extent
// as the gap.
void GapSearch() {
  const ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  if (v.ICYLIN != 1 || v.NCELL != 0) return;
  pr.GapLength = pr.CavityLength;
  bool started = false;
  double gapStart = 0.0, gapEnd = 0.0;
  for (int L = 1; L <= v.LMAX; ++L) {
    int k1 = 0, k2 = 0, i1 = 0, i2 = 0;
    double zs = 0.0, ze = 0.0;
    FindRowExtent(L, k1, k2, i1, i2, zs, ze);
    if (k1 == -1 || k2 == -1) continue;
    if (!started) {
      started = true;
      gapStart = zs;
      gapEnd = ze;
    }
    const double len = ze - zs;
    // Only a row shorter than the best so far replaces it, and the search ends once rows grow more
    // than 5% past the minimum. With a cavity length of 10 and rows of 4, 3, 3.1 and 6, the gap
    // becomes 3; 3.1 stays within the 5% margin and 6 ends the search.
    if (len < pr.GapLength) {
      gapStart = zs;
      gapEnd = ze;
      pr.GapLength = len;
    } else if (len < pr.CavityLength && len > 1.05 * pr.GapLength) {
      break;
    }
  }
  const double centre = WorkingValues.W(10);
  // If the centre W(10) falls on one end of the gap, the mesh holds half of a symmetric cell, so
  // both lengths are doubled. This changes the shared CavityLength, so a second call without
  // resetting it could double it again.
  if (started && (std::abs(centre - gapStart) < 1e-4 || std::abs(centre - gapEnd) < 1e-4)) {
    pr.CavityLength *= 2.0;
    pr.GapLength *= 2.0;
  }
}

void ListNormalisation() {
  const ProblemVariablesData& v = ProblemVariables;
  const bool cyl = v.ICYLIN == 1;
  const std::string unit = ShortLengthUnit();
  // The scale of -6 prints a value held in V/m as MV/m, so 1e6 appears as 1.00000.
  auto fieldLine = [&](int norm, const char* name, double value) {
    std::string line = "Field normalization (NORM =";
    AppendI(line, norm, 2);
    line += std::string("):    ") + name + " =";
    AppendF(line, value, 13, 5, -6);
    PostLine(line + " MV/m");
  };
  if (v.NORM == 3) {
    std::string line = "Field normalization (NORM = 3):    ASCALE =";
    AppendF(line, v.ASCALE, 13, 3);
    PostLine(line);
  } else if (v.NORM == 2) {
    std::string line = "Field normalization (NORM = 2):      HPHI =";
    AppendF(line, v.HPHI, 13, 2);
    PostLine(line + " A/m");
    const int P = PostResultValues.NormEndPoint;
    // Without an end point the position is printed as 0, 0 instead of reading mesh point 0.
    const double x = P > 0 ? MeshPointArrays.xx(P) / v.CONV : 0.0, y = P > 0 ? MeshPointArrays.yy(P) / v.CONV : 0.0;
    line = "HPHI is at the end of segment";
    AppendI(line, v.NRMSEG, 4);
    line += ", at X,Y =";
    AppendF(line, x, 13, 5);
    line += " " + unit + ",";
    AppendF(line, y, 10, 5);
    PostLine(line + " " + unit);
  } else if (v.NORM == 1 && cyl) {
    fieldLine(1, "EZEROT", v.EZEROT);
  } else if (v.NORM == 4) {
    fieldLine(4, " ENORM", v.ENORM);
    const std::string a = cyl ? "Z" : "X", b = cyl ? "R" : "Y";
    std::string line = "for the integration path from point " + a + "1," + b + "1 =";
    AppendF(line, v.XNORM1, 13, 5);
    line += " " + unit + ",";
    AppendF(line, v.YNORM1, 10, 5);
    PostLine(line + " " + unit);
    line = "to ending point" + Pad(21) + a + "2," + b + "2 =";
    AppendF(line, v.XNORM2, 13, 5);
    line += " " + unit + ",";
    AppendF(line, v.YNORM2, 10, 5);
    PostLine(line + " " + unit);
  } else {
    // This branch also takes NORM = 1 for a problem that is not cylindrical, which is then
    // described by EZERO.
    fieldLine(v.NORM, " EZERO", v.EZERO);
  }
}

bool Near(double a, double b, double tol) { return std::abs(a - b) < tol; }

void CopperLine(bool copper) { PostLine(std::string(copper ? "Using" : "Not using") + " standard room-temperature copper."); }

// The caller chooses the resistivity: RHO as entered for IRTYPE 3, RHOC in the default case. The
// scale of 6 prints 1.7241e-6 as 1.72410 microOhm-cm.
void ResistanceLines(double rho) {
  const ProblemVariablesData& v = ProblemVariables;
  std::string line = "Surface resistance" + Pad(23) + " =";
  AppendF(line, v.RS, 13, 5, 3);
  PostLine(line + " milliOhm");
  line = "Normal-conductor resistivity" + Pad(13) + " =";
  AppendF(line, rho, 13, 5, 6);
  PostLine(line + " microOhm-cm");
  if (v.RFMU != 1.0) {
    line = "Surface relative permeability" + Pad(12) + " =";
    AppendF(line, v.RFMU, 13, 5);
    PostLine(line);
  }
}

void TemperatureLine(double t, const char* unit) {
  std::string line = "Operating temperature" + Pad(20) + " =";
  AppendF(line, t, 13, 4);
  PostLine(line + " " + unit);
}

void ListSurfaceResistance() {
  const ProblemVariablesData& v = ProblemVariables;
  switch (v.IRTYPE) {
    case 1: {
      std::string line = "Superconductor surface resistance" + Pad(8) + " =";
      AppendF(line, v.RS, 13, 4, 9);
      PostLine(line + " nanoOhm");
      TemperatureLine(v.TEMPK, "K");
      break;
    }
    case 2: {
      std::string line = "User supplied surface resistance" + Pad(10) + "=";
      AppendE(line, v.RS, 13, 4, 0, 1);
      PostLine(line + " Ohm");
      break;
    }
    case 3:
      if (std::abs(v.RHO - 1.7241e-6) > 1e-16) CopperLine(false);
      ResistanceLines(v.RHO);
      break;
    default: {
      // All four material values must match for the surface to count as standard copper; one that
      // differs is enough for "Not using".
      CopperLine(Near(v.RHOR, 1.7241e-6, 1e-16) && Near(v.TEMPR, 20.0, 1e-16) && Near(v.ALPHAT, 0.00393, 1e-16) &&
                 Near(v.RFMU, 1.0, 1e-16));
      ResistanceLines(v.RHOC);
      TemperatureLine(v.TEMPC, "C");
      // The reference values are left out when both temperatures are 20, since no temperature
      // correction is then involved.
      if (std::abs(v.TEMPC - 20.0) > 1e-10 || std::abs(v.TEMPR - 20.0) > 1e-10) {
        std::string line = "Reference temperature" + Pad(20) + " =";
        AppendF(line, v.TEMPR, 13, 4);
        PostLine(line + " C");
        line = "Reference resistivity" + Pad(20) + " =";
        AppendF(line, v.RHOR, 13, 5, 6);
        PostLine(line + " microOhm-cm");
        line = "Temperature coefficient of resistance     =";
        AppendE(line, v.ALPHAT, 13, 5, 0, 1);
        PostLine(line + " per deg C");
      }
      break;
    }
  }
}

// Picks the unit so that the printed number stays readable: 0.5 W becomes 500 mW, while 10 W is
// already printed in W because each upper bound is exclusive. The factor and labels go into
// PostResultValues, where the power and slot tables pick them up, so this has to run before them.
void ChoosePowerUnit(double power) {
  PostResultValuesData& pr = PostResultValues;
  if (power < 0.01) {
    pr.PowerUnitFactor = 1e6, pr.PowerUnitText = " uW ", pr.PowerUnitLabel = "(uW)";
  } else if (power < 10.0) {
    pr.PowerUnitFactor = 1e3, pr.PowerUnitText = " mW ", pr.PowerUnitLabel = "(mW)";
  } else if (power < 1e4) {
    pr.PowerUnitFactor = 1.0, pr.PowerUnitText = " W  ", pr.PowerUnitLabel = "(W) ";
  } else if (power < 1e7) {
    pr.PowerUnitFactor = 1e-3, pr.PowerUnitText = " kW ", pr.PowerUnitLabel = "(kW)";
  } else {
    pr.PowerUnitFactor = 1e-6, pr.PowerUnitText = " MW ", pr.PowerUnitLabel = "(MW)";
  }
}

// Works like ChoosePowerUnit, for power per area: a peak of 0.02 W/cm^2 is shown as 20 mW/cm^2.
// The peak sets the unit for the whole run, so lower densities in the segment table may print as
// small numbers.
void ChooseDensityUnit(double pmax) {
  PostResultValuesData& pr = PostResultValues;
  if (pmax < 1e-6) {
    pr.DensityUnitFactor = 1e9, pr.DensityUnitText = " nW ", pr.DensityUnitLabel = "(nW/cm^2)";
  } else if (pmax < 1e-3) {
    pr.DensityUnitFactor = 1e6, pr.DensityUnitText = " uW ", pr.DensityUnitLabel = "(uW/cm^2)";
  } else if (pmax < 1.0) {
    pr.DensityUnitFactor = 1e3, pr.DensityUnitText = " mW ", pr.DensityUnitLabel = "(mW/cm^2)";
  } else if (pmax < 1000.0) {
    pr.DensityUnitFactor = 1.0, pr.DensityUnitText = " W  ", pr.DensityUnitLabel = "(W/cm^2) ";
  } else {
    pr.DensityUnitFactor = 1e-3, pr.DensityUnitText = " kW ", pr.DensityUnitLabel = "(kW/cm^2)";
  }
}

void ListPower(double rOverQ, double wake) {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  ChoosePowerUnit(v.POWER);
  std::string line = "Power dissipation" + Pad(25) + "=";
  AppendF(line, v.POWER * pr.PowerUnitFactor, 13, 4);
  PostLine(line + Trimmed(pr.PowerUnitText) + Trimmed(pr.PerLengthSuffix));
  // Shunt impedance and r/Q depend on a length along the beam, so without one only Q and Rs*Q are
  // listed.
  if (pr.CavityLength == 0.0) {
    line = "Q =";
    AppendG(line, pr.CavityQ, 13, 6);
    line += Pad(21) + "Rs*Q =";
    AppendF(line, pr.CavityQ * v.RS, 13, 4);
    PostLine(line + " Ohm");
    return;
  }
  const bool withT = v.LINT == 1 && v.ICYLIN == 1;
  // Q and shunt impedance both divide by the power, so below 1 W they can outgrow a fixed-point
  // column and are printed with an exponent.
  if (v.POWER >= 1.0) {
    line = "Q    =";
    AppendG(line, pr.CavityQ, 14, 6);
    line += Pad(6) + "Shunt impedance =";
    AppendF(line, pr.ShuntImpedance, 13, 3);
    PostLine(line + " MOhm/m");
    if (withT) {
      // Stored as well as printed, because the zero-coupling row of the slot table reads it.
      pr.ShuntImpedanceTT = pr.ShuntImpedance * v.T * v.T;
      line = "Rs*Q =";
      AppendF(line, pr.CavityQ * v.RS, 10, 3);
      line += " Ohm" + Pad(16) + "Z*T*T =";
      AppendF(line, pr.ShuntImpedanceTT, 13, 3);
      PostLine(line + " MOhm/m");
    }
  } else {
    line = "Q    =";
    AppendE(line, pr.CavityQ, 14, 4, 0, 1);
    line += Pad(6) + "Shunt impedance =";
    AppendE(line, pr.ShuntImpedance, 13, 4, 0, 1);
    PostLine(line + " MOhm/m");
    if (withT) {
      pr.ShuntImpedanceTT = pr.ShuntImpedance * v.T * v.T;
      const double rsq = pr.CavityQ * v.RS;
      line = "Rs*Q =";
      // Above 1e5 the value is shown in MOhm to fit the ten-character column.
      AppendF(line, rsq <= 1e5 ? rsq : rsq * 1e-6, 10, 3);
      line += std::string(" ") + (rsq <= 1e5 ? "Ohm " : "MOhm") + Pad(15) + "Z*T*T =";
      AppendE(line, pr.ShuntImpedanceTT, 13, 4, 0, 1);
      PostLine(line + " MOhm/m");
    }
  }
  line = "r/Q  =";
  AppendF(line, rOverQ, 10, 3);
  line += " Ohm  Wake loss parameter =";
  AppendF(line, wake * 1e-12, 13, 5);
  PostLine(line + " V/pC");
}

void ListWallFields() {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  PeakSurfaceFieldsData& peak = pr.PeakSurfaceFields;
  const int first = v.LMAX * v.IMAX + 1;
  double sum = 0.0;
  int count = 0;
  for (int I = first; I <= first + v.IMAX - 1; ++I) {
    const double a = MeshPointArrays.avector(I);
    // Points where the field is zero are left out of the count as well as the sum, so values of 0,
    // 2 and 4 average to 3, not 2. Absolute values keep a field that changes sign from cancelling
    // itself.
    if (a != 0.0) {
      sum += std::abs(a);
      ++count;
    }
  }
  const double mean = count > 0 ? sum / count : 0.0;
  const double havg = std::abs(mean * v.ASCALE * pr.HFieldFactor);
  // Half the resistance times the field squared, with 1e-4 to go from square metres to square
  // centimetres. A field of 1000 A/m on 0.01 Ohm gives 0.5 W/cm^2.
  const double pavg = havg * havg * v.RS * 5e-5, pmax = peak.Hmax * peak.Hmax * v.RS * 5e-5;
  ChooseDensityUnit(pmax);
  const std::string density = Trimmed(pr.DensityUnitText) + "/cm^2";
  const bool cyl = v.ICYLIN != 0;
  const std::string a = cyl ? "Z" : "X", b = cyl ? "R" : "Y";
  if (havg != 0.0) {
    std::string buffer = "Average magnetic field on the outer wall  =";
    const std::string v1 = Six(havg), v2 = Six(pavg * pr.DensityUnitFactor);
    // The number is placed so that it ends in column 56 whatever its length: five characters start
    // in column 52. This lines up the values of all three lines.
    Place(buffer, 57 - static_cast<int>(v1.size()), v1 + " A/m, " + v2 + density);
    PostLine(Trimmed(buffer));
  }
  {
    std::string buffer = "Maximum H (at " + a + "," + b + " = " + Six(peak.HmaxZ) + "," + Six(peak.HmaxR) + ")";
    Place(buffer, 43, "=");
    const std::string v3 = Six(peak.Hmax), v4 = Six(pmax * pr.DensityUnitFactor);
    Place(buffer, 57 - static_cast<int>(v3.size()), v3 + " A/m, " + v4 + density);
    PostLine(Trimmed(buffer));
  }
  std::string buffer = "Maximum E (at " + a + "," + b + " = " + Six(peak.EmaxZ) + "," + Six(peak.EmaxR) + ")";
  // Converts the stored peak to MV/m in place, so running this twice on the same results would
  // scale it twice. WriteSummary copies the V/m value to EMAX beforehand, and the E0 ratio below
  // multiplies by 1e6 to undo the change.
  peak.Emax *= 1e-6;
  Place(buffer, 43, "=");
  double ek = 0.0;
  KilpatrickField(ek);
  const std::string v1 = Six(peak.Emax);
  // KilpatrickField gives -1 at 1 MHz and below, where no ratio is printed.
  if (ek > 0.0)
    Place(buffer, 57 - static_cast<int>(v1.size()), v1 + " MV/m, " + Six(peak.Emax / ek) + " Kilp.");
  else
    Place(buffer, 57 - static_cast<int>(v1.size()), "=" + v1 + " MV/m");
  PostLine(Trimmed(buffer));
  if (peak.Hmax != 0.0 && peak.Emax != 0.0) {
    std::string line = "Ratio of peak fields Bmax/Emax" + Pad(12) + "=";
    AppendF(line, peak.Hmax * 1000.0 * v.FMU0 / peak.Emax, 13, 4);
    PostLine(line + " mT/(MV/m)");
  }
  if (v.EZERO != 0.0 && peak.Emax != 0.0) {
    std::string line = "Peak-to-average ratio Emax/E0" + Pad(13) + "=";
    AppendF(line, peak.Emax * 1e6 / v.EZERO, 13, 4);
    PostLine(line);
  }
}

}  // namespace

// A positive mass is used as it is, in MeV, and -1 to -8 select a table entry. The fraction is
// dropped, so -3.7 picks the third entry, 939.294012. Zero, values between -1 and 0, and values
// beyond the table fall back to 938.272029.
double RestEnergy(double rmass) {
  if (rmass > 0.0) return rmass;
  static const double energies[] = {0.510998918, 938.272029,  939.294012,  1875.61282,
                                    1876.634806, 2808.39142,  3727.37917,  105.6583692};
  const double n = -std::trunc(rmass);
  if (n >= 1.0 && n <= 8.0) return energies[static_cast<int>(n) - 1];
  return 938.272029;
}

// Solves f = 1.643 * E * E * exp(-8.5 / E) for E by repeated substitution. The equation can be
// rearranged in two ways: above 4 the squared E is isolated, otherwise the E in the exponent. With
// n = 1 the loop does not run and the result is just the square root of f.
double KilpatrickIterate(double f, int n) {
  // n - 1 steps of the map from sqrt(f); a loop in place of n levels of recursion.
  double E = std::sqrt(f);
  for (int step = 1; step < n; ++step)
    E = f > 4.0 ? std::sqrt(f / (1.643 * std::exp(-8.5 / E))) : -8.5 / std::log(f / (1.643 * E * E));
  return E;
}

void KilpatrickField(double& E) {
  const double f = ProblemVariables.FREQ;
  if (f <= 1.0) {
    E = -1.0;
  } else if (f < 5.0) {
    // Bisection is used at low frequency. The expression grows with E and runs from far below 1 at
    // E = 1 to over 10000 at E = 100, so the bracket holds the root for the range of f handled
    // here.
    double lo = 1.0, hi = 100.0, F = 0.0;
    E = 10.0;
    while (std::abs(F - f) > 1e-6) {
      F = 1.643 * E * E * std::exp(-8.5 / E);
      if (F > f) hi = E;
      if (F < f) lo = E;
      E = (lo + hi) * 0.5;
      if (hi - lo <= 0.0) break;  // the interval cannot shrink any further
    }
  } else {
    // Lower frequencies get more iterations: 400 at 5 MHz and 40 at 50 MHz, down to a fixed 10
    // from 200 MHz upward.
    const int n = f >= 200.0 ? 10 : static_cast<int>(2000.0 / f);
    E = KilpatrickIterate(f, n);
  }
}

double ShuntImpedanceOverQ() {
  const ProblemVariablesData& v = ProblemVariables;
  const PostResultValuesData& pr = PostResultValues;
  // The voltage across the normalization length, where 0.01 turns cm into m: 1e6 V/m over 10 cm is
  // 1e5 V. With no stored energy the function returns 0 instead of dividing by it.
  const double el = v.EZEROT * 0.01 * pr.NormalizationLength;
  return pr.AngularFrequency * v.ENERGY != 0.0 ? el * el / (pr.AngularFrequency * v.ENERGY) : 0.0;
}

void WriteSummary() {
  ProblemVariablesData& v = ProblemVariables;
  PostResultValuesData& pr = PostResultValues;
  const bool cyl = v.ICYLIN == 1;
  const bool beamVelocity = v.BETA > 0.0 && v.BETA <= 1.0;
  // Must follow the stem step, which sets CavityLength, and come before the output below that
  // depends on it.
  GapSearch();
  // W(3) is used when it is positive; otherwise W(4), the same value CavityLength was set from.
  // The doubling in GapSearch does not affect this length.
  pr.NormalizationLength = WorkingValues.W(3) > 0.0 ? WorkingValues.W(3) : WorkingValues.W(4);
  pr.AngularFrequency = v.PI * 2e6 * v.FREQ;
  const double rOverQ = ShuntImpedanceOverQ();
  const double wake = pr.AngularFrequency * rOverQ * 0.25;
  // With no power, Q and shunt impedance keep the values they had, which are zero after
  // ResetRunResults.
  if (v.POWER > 0.0) {
    pr.ShuntImpedance = (1e-6 * v.EZERO) * (1e-6 * v.EZERO) * pr.NormalizationLength * 1e4 / v.POWER;
    pr.CavityQ = pr.AngularFrequency * v.ENERGY / v.POWER;
  }
  // Clearing the flag here also keeps WriteResults from writing the shunt-impedance data
  // afterwards.
  if (v.ICYLIN == 0 || !beamVelocity) RunSettings.VOLTRINDATA = 0;
  if (cyl) {
    if (beamVelocity) WriteTransitSummary();
    if (v.IBETA > 0 && std::abs(v.BETA1 - v.BETA2) > 1e-10 && v.BETA1 > 0.0 && v.BETA1 <= 1.0 && v.BETA2 > 0.0 &&
        v.BETA2 <= 1.0)
      ScanTransitTimeVsBeta();
  }
  // Copied before ListWallFields changes the stored peak from V/m to MV/m.
  v.EMAX = pr.PeakSurfaceFields.Emax;
  v.HMAX = pr.PeakSurfaceFields.Hmax;
  ListProblemConstants(1);

  PostLine("");
  PostLine("Quazel output summary for problem description:");
  for (int i = 1; i <= ProblemTitle.TitleLineCount; ++i) PostLine(Trimmed(ProblemTitle.TitleLines(i)));
  PostLine("Problem file: " + Trimmed(StageFileNames.InputFilePath) + " " + Trimmed(StageFileNames.InputFileStamp));
  PostLine(std::string(79, '-'));
  PostLine("All calculated values below refer to the mesh geometry only.");
  ListNormalisation();
  const std::string unit = ShortLengthUnit();
  if (v.CLENGTH > 0.0) {
    std::string line = "Length used for E0 normalization" + Pad(10) + "=";
    AppendF(line, v.CLENGTH, 13, 5);
    PostLine(line + " " + unit);
  }
  std::string line = "Frequency" + Pad(33) + "=";
  AppendF(line, v.FREQ, 13, 5);
  PostLine(line + " MHz");
  if (beamVelocity && pr.CavityLength != 0.0 && cyl) {
    const double rest = RestEnergy(v.RMASS);
    line = "Particle rest mass energy" + Pad(17) + "=";
    AppendF(line, rest, 13, 6);
    PostLine(line + " MeV");
    line = "Beta =";
    AppendF(line, v.BETA, 11, 7);
    // At beta = 1 the kinetic energy would divide by zero, so it is left out. With beta = 0.6 the
    // factor is 1.25, and a rest energy of 938.272 MeV gives 234.568 MeV.
    if (std::abs(v.BETA - 1.0) >= 1e-13) {
      line += Pad(10) + "Kinetic energy =";
      AppendF(line, (1.0 / std::sqrt(1.0 - v.BETA * v.BETA) - 1.0) * rest, 13, 3);
      line += " MeV";
    }
    PostLine(line);
  }
  if (pr.CavityLength != 0.0) {
    line = "Normalization factor for E0 =";
    AppendF(line, v.EZERO, 7, 3, -6);
    line += " MV/m =";
    AppendF(line, v.ASCALE, 13, 3);
  } else {
    line = "Normalization factor" + Pad(22) + "=";
    AppendF(line, v.ASCALE, 13, 3);
  }
  PostLine(line);
  if (cyl && beamVelocity) {
    line = "Transit-time factor" + Pad(23) + "=";
    AppendF(line, v.T, 13, 7);
    PostLine(line);
  }
  pr.PerLengthSuffix = cyl ? "    " : "/cm ";
  line = "Stored energy" + Pad(29) + "=";
  // Values outside 0.001 to 1000 would lose digits or crowd the fixed-point column, so they are
  // printed with an exponent.
  if (v.ENERGY < 0.001 || v.ENERGY > 1000.0)
    AppendE(line, v.ENERGY, 13, 5, 0, 1);
  else
    AppendF(line, v.ENERGY, 13, 7);
  PostLine(line + " Joules" + Trimmed(pr.PerLengthSuffix));
  ListSurfaceResistance();
  if (pr.DifferentRsSegmentCount >= 1) {
    line = "Note:";
    AppendI(line, pr.DifferentRsSegmentCount, 5);
    line += pr.DifferentRsSegmentCount == 1 ? " segment uses" : " segments use";
    PostLine(line + " a different surface resistance.");
  }
  if (v.POWER > 0.0) ListPower(rOverQ, wake);
  ListWallFields();
  // Comes last because it needs the power unit from ListPower and the density unit from
  // ListWallFields.
  WritePowerTable();
}

}  // namespace qz
