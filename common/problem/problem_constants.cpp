// Reset, normalisation choice and the copies between the problem variables,
// the problem-constant table and the extra problem values.
#include "common/problem/problem_constants.h"

#include <cmath>

#include "common/run/settings.h"
#include "common/text/text.h"

namespace qz {

// Each slot has an integer, a real and a dictionary entry, and a slot may use both numbers at
// once: in an RF problem, slot 7 holds MaterialCount as integer and FREQD as real.
ProblemConstantTableData ProblemConstantTable;
// The working copy of the constants. Changes here reach the table only through
// PackProblemConstants, and table values come back only through UnpackProblemConstants.
ProblemVariablesData ProblemVariables;
// Holds the W values and the AbscissaTolerance derived from two of them; the geometry helpers read
// their tolerances from here.
WorkingValuesData WorkingValues;
// Carries the W values between PackProblemConstants and UnpackExtraValues; the derived tolerance
// is not part of it.
ExtraProblemValuesData ExtraProblemValues{};
ProblemTitleData ProblemTitle;

namespace {

using V = ProblemVariablesData;

// The named slots of the RF dictionary and their variables.
constexpr ConstantBinding kRfBindings[] = {
    {1, "KPROB", &V::KPROB, nullptr},
    {2, "NREG", &V::NREG, nullptr},
    {3, "LMAX", &V::LMAX, nullptr},
    {4, "KMAX", &V::KMAX, nullptr},
    {5, "IMAX", &V::IMAX, nullptr},
    {7, "FREQD", nullptr, &V::FREQD},
    {9, "CONV", nullptr, &V::CONV},
    {11, "NAIR", &V::NAIR, nullptr},
    {12, "NFE", &V::NFE, nullptr},
    {13, "NINTER", &V::NINTER, nullptr},
    {14, "NDRI", &V::NDRI, nullptr},
    {15, "NPINP", &V::NPINP, nullptr},
    {16, "NBND", &V::NBND, nullptr},
    {17, "NSPL", &V::NSPL, nullptr},
    {19, "ICYLIN", &V::ICYLIN, nullptr},
    {20, "HMAX", nullptr, &V::HMAX},
    {21, "NBSUP", &V::NBSUP, nullptr},
    {22, "NBSLO", &V::NBSLO, nullptr},
    {23, "NBSRT", &V::NBSRT, nullptr},
    {24, "NBSLF", &V::NBSLF, nullptr},
    {25, "ISLOT", &V::ISLOT, nullptr},
    {26, "SLOSS", nullptr, &V::SLOSS},
    {27, "DSLOPE", nullptr, &V::DSLOPE},
    {28, "DSTOLER", nullptr, &V::DSTOLER},
    {29, "LCYCLE", &V::LCYCLE, nullptr},
    {30, "MAXCY", &V::MAXCY, nullptr},
    {31, "METHOD", &V::METHOD, nullptr},
    {32, "HCORNER", nullptr, &V::HCORNER},
    {33, "ITFILE", &V::ITFILE, nullptr},
    {34, "ICORNER1", &V::ICORNER1, nullptr},
    {35, "ICORNER2", &V::ICORNER2, nullptr},
    {36, "NSEG", &V::NSEG, nullptr},
    {37, "NCELL", &V::NCELL, nullptr},
    {38, "PLCELL", nullptr, &V::PLCELL},
    {39, "NSTEM", &V::NSTEM, nullptr},
    {40, "RMASS", nullptr, &V::RMASS},
    {41, "RHO", nullptr, &V::RHO},
    {42, "RS", nullptr, &V::RS},
    {43, "TEMPK", nullptr, &V::TEMPK},
    {44, "TC", nullptr, &V::TC},
    {45, "RESIDR", nullptr, &V::RESIDR},
    {46, "IRTYPE", &V::IRTYPE, nullptr},
    {47, "FMU0", nullptr, &V::FMU0},
    {48, "EPS0", nullptr, &V::EPS0},
    {49, "NHSTEM", &V::NHSTEM, nullptr},
    {50, "NPEG", &V::NPEG, nullptr},
    {51, "NPONTS", &V::NPONTS, nullptr},
    {52, "OMEGAM", nullptr, &V::OMEGAM},
    {53, "IRMAX", &V::IRMAX, nullptr},
    {54, "XDRI", nullptr, &V::XDRI},
    {55, "YDRI", nullptr, &V::YDRI},
    {56, "KDRI", &V::KDRI, nullptr},
    {57, "LDRI", &V::LDRI, nullptr},
    {58, "CLIGHT", nullptr, &V::CLIGHT},
    {59, "PI", nullptr, &V::PI},
    {60, "NRESIST", &V::NRESIST, nullptr},
    {61, "FREQC", nullptr, &V::FREQC},
    {62, "NSTEP", &V::NSTEP, nullptr},
    {63, "DELFR", nullptr, &V::DELFR},
    {65, "FREQ", nullptr, &V::FREQ},
    {66, "XKSQ", nullptr, &V::XKSQ},
    {67, "DKSQ", nullptr, &V::DKSQ},
    {68, "XK0", nullptr, &V::XK0},
    {69, "CLENGTH", nullptr, &V::CLENGTH},
    {70, "ZLONG", nullptr, &V::ZLONG},
    {71, "NEGAT", &V::NEGAT, nullptr},
    {72, "ERG", nullptr, &V::ERG},
    {73, "IPIVOT", &V::IPIVOT, nullptr},
    {74, "ASCALE", nullptr, &V::ASCALE},
    {75, "POWER", nullptr, &V::POWER},
    {76, "ENERGY", nullptr, &V::ENERGY},
    {77, "EMAX", nullptr, &V::EMAX},
    {78, "LINT", &V::LINT, nullptr},
    {79, "RHOXY", nullptr, &V::RHOXY},
    {80, "INFODATA", &V::INFODATA, nullptr},
    {81, "RSTEM", nullptr, &V::RSTEM},
    {82, "NPBOUND", &V::NPBOUND, nullptr},
    {83, "MAXPPR", &V::MAXPPR, nullptr},
    {84, "EPSO", nullptr, &V::EPSO},
    {85, "KMETHOD", &V::KMETHOD, nullptr},
    {86, "EPSIK", nullptr, &V::EPSIK},
    {87, "IRESID", &V::IRESID, nullptr},
    {88, "RESIDA", nullptr, &V::RESIDA},
    {89, "RESIK", nullptr, &V::RESIK},
    {90, "ICYCLE", &V::ICYCLE, nullptr},
    {91, "DIAGDLL", &V::DIAGDLL, nullptr},
    {92, "XMING", nullptr, &V::XMING},
    {93, "XMAXG", nullptr, &V::XMAXG},
    {94, "YMING", nullptr, &V::YMING},
    {95, "YMAXG", nullptr, &V::YMAXG},
    {96, "IOBSEG", &V::IOBSEG, nullptr},
    {97, "NRMSEG", &V::NRMSEG, nullptr},
    {98, "HPHI", nullptr, &V::HPHI},
    {99, "EZEROT", nullptr, &V::EZEROT},
    {100, "EZERO", nullptr, &V::EZERO},
    {101, "NORM", &V::NORM, nullptr},
    {102, "Q2I", nullptr, &V::Q2I},
    {103, "ICCC", &V::ICCC, nullptr},
    {104, "ICCP", &V::ICCP, nullptr},
    {105, "LAST35", &V::LAST35, nullptr},
    {106, "BETA", nullptr, &V::BETA},
    {107, "ZCTR", nullptr, &V::ZCTR},
    {108, "DPHI", nullptr, &V::DPHI},
    {109, "ITOT", &V::ITOT, nullptr},
    {110, "T", nullptr, &V::T},
    {111, "XNORM1", nullptr, &V::XNORM1},
    {112, "YNORM1", nullptr, &V::YNORM1},
    {113, "XNORM2", nullptr, &V::XNORM2},
    {114, "YNORM2", nullptr, &V::YNORM2},
    {115, "ENORM", nullptr, &V::ENORM},
    {116, "XYAREA", nullptr, &V::XYAREA},
    {117, "VOLUME", nullptr, &V::VOLUME},
    {118, "CAPK", nullptr, &V::CAPK},
    {119, "SAREA", nullptr, &V::SAREA},
    {120, "DXMIN", nullptr, &V::DXMIN},
    {121, "DYMIN", nullptr, &V::DYMIN},
    {122, "DX1", nullptr, &V::DX1},
    {123, "CCLMINK", nullptr, &V::CCLMINK},
    {124, "CCLMAXK", nullptr, &V::CCLMAXK},
    {125, "CCLDELK", nullptr, &V::CCLDELK},
    {126, "TRIMIN", nullptr, &V::TRIMIN},
    {127, "TRIMAX", nullptr, &V::TRIMAX},
    {128, "TRIAVG", nullptr, &V::TRIAVG},
    {129, "RHOR", nullptr, &V::RHOR},
    {130, "TEMPR", nullptr, &V::TEMPR},
    {131, "ALPHAT", nullptr, &V::ALPHAT},
    {132, "TEMPC", nullptr, &V::TEMPC},
    {133, "RHOC", nullptr, &V::RHOC},
    {134, "IBETA", &V::IBETA, nullptr},
    {135, "BETA1", nullptr, &V::BETA1},
    {136, "BETA2", nullptr, &V::BETA2},
    {137, "DBETA", nullptr, &V::DBETA},
    {138, "RFMU", nullptr, &V::RFMU},
    {139, "NMATR", &V::NMATR, nullptr},
};

// The named slots of the static dictionary and their variables.
constexpr ConstantBinding kStaticBindings[] = {
    {1, "KPROB", &V::KPROB, nullptr},
    {2, "NREG", &V::NREG, nullptr},
    {3, "LMAX", &V::LMAX, nullptr},
    {4, "KMAX", &V::KMAX, nullptr},
    {5, "IMAX", &V::IMAX, nullptr},
    {6, "MODE", &V::MODE, nullptr},
    {7, "STACK", nullptr, &V::STACK},
    {8, "BDES", nullptr, &V::BDES},
    {9, "CONV", nullptr, &V::CONV},
    {10, "FIXGAM", nullptr, &V::FIXGAM},
    {11, "NAIR", &V::NAIR, nullptr},
    {12, "NFE", &V::NFE, nullptr},
    {13, "NINTER", &V::NINTER, nullptr},
    {15, "NPINP", &V::NPINP, nullptr},
    {16, "NBND", &V::NBND, nullptr},
    {17, "NSPL", &V::NSPL, nullptr},
    {18, "FIXEPS", nullptr, &V::FIXEPS},
    {19, "ICYLIN", &V::ICYLIN, nullptr},
    {21, "NBSUP", &V::NBSUP, nullptr},
    {22, "NBSLO", &V::NBSLO, nullptr},
    {23, "NBSRT", &V::NBSRT, nullptr},
    {24, "NBSLF", &V::NBSLF, nullptr},
    {25, "NAMAX", &V::NAMAX, nullptr},
    {26, "NWMAX", &V::NWMAX, nullptr},
    {27, "NGMAX", &V::NGMAX, nullptr},
    {28, "NGSAM", &V::NGSAM, nullptr},
    {29, "LCYCLE", &V::LCYCLE, nullptr},
    {30, "MAXCY", &V::MAXCY, nullptr},
    {31, "IPRFQ", &V::IPRFQ, nullptr},
    {33, "OMEGAP", nullptr, &V::OMEGAP},
    {36, "NSEG", &V::NSEG, nullptr},
    {37, "MAP", &V::MAP, nullptr},
    {38, "XBZERO", nullptr, &V::XBZERO},
    {39, "YBZERO", nullptr, &V::YBZERO},
    {40, "KBZERO", &V::KBZERO, nullptr},
    {41, "LBZERO", &V::LBZERO, nullptr},
    {42, "KMIN", &V::KMIN, nullptr},
    {43, "KTOP", &V::KTOP, nullptr},
    {44, "LMIN", &V::LMIN, nullptr},
    {45, "LTOP", &V::LTOP, nullptr},
    {46, "KTYPE", &V::KTYPE, nullptr},
    {47, "FMU0", nullptr, &V::FMU0},
    {48, "EPS0", nullptr, &V::EPS0},
    {50, "NPEG", &V::NPEG, nullptr},
    {51, "NPONTS", &V::NPONTS, nullptr},
    {52, "OMEGAM", nullptr, &V::OMEGAM},
    {53, "IRMAX", &V::IRMAX, nullptr},
    {54, "XMINF", nullptr, &V::XMINF},
    {55, "XMAXF", nullptr, &V::XMAXF},
    {56, "YMINF", nullptr, &V::YMINF},
    {57, "YMAXF", nullptr, &V::YMAXF},
    {58, "CLIGHT", nullptr, &V::CLIGHT},
    {59, "PI", nullptr, &V::PI},
    {60, "SPOSG", nullptr, &V::SPOSG},
    {61, "SNEGG", nullptr, &V::SNEGG},
    {62, "STOTG", nullptr, &V::STOTG},
    {63, "SPOSA", nullptr, &V::SPOSA},
    {64, "SNEGA", nullptr, &V::SNEGA},
    {65, "STOTA", nullptr, &V::STOTA},
    {66, "XJFACT", nullptr, &V::XJFACT},
    {67, "XJTOL", nullptr, &V::XJTOL},
    {68, "XJFEND", nullptr, &V::XJFEND},
    {69, "RATIO", nullptr, &V::RATIO},
    {70, "ICAL", &V::ICAL, nullptr},
    {71, "NEGAT", &V::NEGAT, nullptr},
    {72, "XJSTEPS", &V::XJSTEPS, nullptr},
    {73, "IPIVOT", &V::IPIVOT, nullptr},
    {74, "RHOPT1", nullptr, &V::RHOPT1},
    {75, "RHOAIR", nullptr, &V::RHOAIR},
    {76, "ENERGY", nullptr, &V::ENERGY},
    {77, "RHOFE", nullptr, &V::RHOFE},
    {78, "RHOGAM", nullptr, &V::RHOGAM},
    {79, "RHOXY", nullptr, &V::RHOXY},
    {80, "ISKIP", &V::ISKIP, nullptr},
    {81, "NOTE", &V::NOTE, nullptr},
    {82, "NPBOUND", &V::NPBOUND, nullptr},
    {83, "MAXPPR", &V::MAXPPR, nullptr},
    {84, "EPSO", nullptr, &V::EPSO},
    {85, "EPSILA", nullptr, &V::EPSILA},
    {86, "EPSILI", nullptr, &V::EPSILI},
    {87, "IVERG", &V::IVERG, nullptr},
    {88, "RESIDA", nullptr, &V::RESIDA},
    {89, "RESIDI", nullptr, &V::RESIDI},
    {90, "ICYCLE", &V::ICYCLE, nullptr},
    {91, "DIAGDLL", &V::DIAGDLL, nullptr},
    {92, "XMING", nullptr, &V::XMING},
    {93, "XMAXG", nullptr, &V::XMAXG},
    {94, "YMING", nullptr, &V::YMING},
    {95, "YMAXG", nullptr, &V::YMAXG},
    {96, "IENERGY", &V::IENERGY, nullptr},
    {98, "XORG", nullptr, &V::XORG},
    {99, "YORG", nullptr, &V::YORG},
    {101, "IPERM", &V::IPERM, nullptr},
    {102, "IHDL", &V::IHDL, nullptr},
    {103, "ICCC", &V::ICCC, nullptr},
    {105, "LAST35", &V::LAST35, nullptr},
    {106, "ETAAIR", nullptr, &V::ETAAIR},
    {107, "ETAFE", nullptr, &V::ETAFE},
    {108, "ICYSEN", &V::ICYSEN, nullptr},
    {109, "ITOT", &V::ITOT, nullptr},
    {110, "NTERM", &V::NTERM, nullptr},
    {111, "NPTC", &V::NPTC, nullptr},
    {112, "RINT", nullptr, &V::RINT},
    {113, "ANGLE", nullptr, &V::ANGLE},
    {114, "RNORM", nullptr, &V::RNORM},
    {115, "ANGLZ", nullptr, &V::ANGLZ},
    {116, "XYAREA", nullptr, &V::XYAREA},
    {117, "VOLUME", nullptr, &V::VOLUME},
    {118, "XAZERO", nullptr, &V::XAZERO},
    {119, "YAZERO", nullptr, &V::YAZERO},
    {120, "DXMIN", nullptr, &V::DXMIN},
    {121, "DYMIN", nullptr, &V::DYMIN},
    {122, "DX1", nullptr, &V::DX1},
    {123, "TNEGC", nullptr, &V::TNEGC},
    {124, "TPOSC", nullptr, &V::TPOSC},
    {125, "RZERO", nullptr, &V::RZERO},
    {126, "TRIMIN", nullptr, &V::TRIMIN},
    {127, "TRIMAX", nullptr, &V::TRIMAX},
    {128, "TRIAVG", nullptr, &V::TRIAVG},
    {139, "NMATR", &V::NMATR, nullptr},
};

// Any KPROB other than 1, including 0 and -1, selects the static table. The choice matters because
// one slot can mean different variables: slot 25 is ISLOT in an RF problem and NAMAX in a static
// one.
std::span<const ConstantBinding> BindingsFor(int kprob) {
  return kprob == 1 ? RfConstantBindings() : StaticConstantBindings();
}

}  // namespace

// Views of constant tables that last for the whole run, so callers may keep the span. Each row
// sets exactly one of its two member pointers, and that pointer tells whether the slot's integer
// or real is meant.
std::span<const ConstantBinding> RfConstantBindings() { return kRfBindings; }
std::span<const ConstantBinding> StaticConstantBindings() { return kStaticBindings; }

// Gives every slot a text of the same width in blanks. The width must not be negative, since the
// conversion to an unsigned size would turn it into a huge length.
SlotTexts BlankSlotTexts(int width) {
  SlotTexts texts;
  texts.Fill(std::string(static_cast<std::size_t>(width), ' '));
  return texts;
}

std::string EntryName(std::string_view entry) { return Fixed(entry, 8); }

namespace {
// Columns count from 1, so column 0 is not allowed. A column past the end reads as blank, which
// lets the readers below accept short or empty entries.
char Column(std::string_view entry, std::size_t column) {
  return column <= entry.size() ? entry[column - 1] : ' ';
}
// Pads a short entry to full width first, so that the write falls inside the string and the
// columns between are blank. A longer entry is not cut. The column must lie within
// kConstantEntryWidth.
void SetColumn(std::string& entry, std::size_t column, char c) {
  if (entry.size() < kConstantEntryWidth) entry.resize(kConstantEntryWidth, ' ');
  entry[column - 1] = c;
}
}  // namespace

// The marker sits in column 10, the type in 11 and the list level in 13; the setters below must
// use the same columns as these readers.
char EntryMarker(std::string_view entry) { return Column(entry, 10); }
char EntryType(std::string_view entry) { return Column(entry, 11); }
// Turns the digit in column 13 into a number: '4' gives 4. A blank, a letter or a missing column
// gives 0, so a blank level and '0' read alike.
int ListLevel(std::string_view entry) {
  char c = Column(entry, 13);
  return c >= '0' && c <= '9' ? c - '0' : 0;
}
void SetEntryMarker(std::string& entry, char marker) { SetColumn(entry, 10, marker); }
// Takes the digit as a character. Passing the number 4 instead of '4' would store a control
// character, which ListLevel then reads as 0.
void SetListLevel(std::string& entry, char level) { SetColumn(entry, 13, level); }

// Clears the table to unset marks and gives a chosen set of variables their defaults. The defaults
// are not written to the table; that takes a later PackProblemConstants. Variables not named here,
// NORM among them, keep their values, as do the working and extra values.
void ResetProblemConstants() {
  ProblemConstantTableData& t = ProblemConstantTable;
  for (int k = 1; k <= kConstantSlots; ++k) {
    // Both numbers are cleared in every slot, whatever its type, because some slots carry an
    // integer and a real that belong to different variables.
    t.ConstantInteger(k) = -1;
    t.ConstantReal(k) = kUnsetReal;
    SetEntryMarker(t.ActiveConstantDictionary(k), ' ');
  }
  // Sets back the list level of eight slots; the levels of the other entries stay as they are, and
  // entry names are not touched.
  SetListLevel(t.ActiveConstantDictionary(42), '4');
  // A blank makes ListLevel return 0. In the RF dictionary these seven slots are ASCALE, HPHI,
  // EZEROT, EZERO, BETA, DPHI and RHOC, all of which receive a default below.
  for (int k : {74, 98, 99, 100, 106, 108, 133}) SetListLevel(t.ActiveConstantDictionary(k), ' ');

  ProblemVariablesData& v = ProblemVariables;
  // Makes the problem an RF one until something changes it, so a PackProblemConstants right after
  // the reset uses the RF bindings.
  v.KPROB = 1;
  v.MaterialTableCount = 2;
  v.MaterialCount = 4;
  v.ICYLIN = 1;
  v.NBSUP = 1;
  v.NBSLO = 0;
  v.NBSRT = 1;
  v.NBSLF = 1;
  v.MAXCY = -1;
  v.NHSTEM = 1;
  v.NPEG = -1;
  v.IRMAX = 25;
  v.LINT = 1;
  v.IOBSEG = -1;
  v.NRMSEG = 1;
  v.ICCC = 1;
  v.ICCP = 1;
  v.LAST35 = 1;
  v.IBETA = 0;
  v.BETA = 0.0;
  v.CONV = 1.0;
  v.SLOSS = 0.03;
  v.DSLOPE = 1.0;
  v.DSTOLER = 0.02;
  v.PLCELL = 360.0;
  v.OMEGAM = 0.001;
  // Uses PI and CLIGHT, which this function does not set: both must hold their values before the
  // reset. A later change of CLIGHT does not carry over to ASCALE.
  v.ASCALE = v.PI * 4e-8 * v.CLIGHT;
  v.RHOXY = 1.6;
  v.RSTEM = 1.0;
  v.EPSO = 1e-6;
  v.EPSIK = 1e-4;
  v.HPHI = 5000.0;
  // Both fields start at 1e6, the figure ChooseNormalization stores for an input of 1.
  v.EZEROT = 1e6;
  v.EZERO = 1e6;
  v.DPHI = 180.0;
  v.ENORM = 1e6;
  v.CCLMINK = 1.0;
  v.CCLMAXK = 6.0;
  v.CCLDELK = 1.0;
  v.RHOC = 1.7241e-6;
  v.BETA1 = 0.1;
  v.BETA2 = 0.95;
  v.DBETA = 0.05;
  v.RFMU = 1.0;
}

// Selects which field normalises the solution: NORM 0 goes with EZERO and NORM 1 with EZEROT.
// Inputs are multiplied by 1e6 when stored, so e0 = 5 with e0t = 0 gives EZERO = 5e6 and NORM = 0.
// The field that is not chosen keeps its earlier value.
void ChooseNormalization(double e0, double e0t) {
  ProblemVariablesData& v = ProblemVariables;
  // Decides only when both inputs are positive or neither is; any setting other than E0T counts as
  // a choice of EZERO.
  const bool e0tChosen = SameText(RunSettings.NORMALIZATION, "E0T");
  // Comparisons with a NaN are false, so a NaN counts as not positive.
  const bool e0Positive = e0 > 0.0;
  const bool e0tPositive = e0t > 0.0;
  // With e0 = 2 and e0t = 3 the setting E0T gives EZEROT = 3e6 and NORM = 1; otherwise EZERO = 2e6
  // and NORM = 0.
  if (e0Positive && e0tPositive) {
    if (e0tChosen) {
      v.EZEROT = e0t * 1e6;
      v.NORM = 1;
    } else {
      v.EZERO = e0 * 1e6;
      v.NORM = 0;
    }
  } else if (!e0Positive && !e0tPositive) {
    // Neither input is usable, so the field named by the setting takes the default of 1e6.
    if (e0tChosen) {
      v.EZEROT = 1e6;
      v.NORM = 1;
    } else {
      v.EZERO = 1e6;
      v.NORM = 0;
    }
  } else if (e0Positive && (IsUnset(e0t) || e0t == 0.0)) {
    v.EZERO = e0 * 1e6;
    v.NORM = 0;
  } else if (e0tPositive && (IsUnset(e0) || e0 == 0.0)) {
    v.EZEROT = e0t * 1e6;
    v.NORM = 1;
  } else {
    // One input is positive but the other is neither unset nor zero, for instance a negative
    // number. The positive one is then dropped too, and the default applies whatever the setting
    // says.
    v.EZERO = 1e6;
    v.NORM = 0;
  }
}

// Copies the variables into the table and W into the extra values. KPROB must be final before the
// call, since it selects the bindings. Slots without a binding or an explicit line below keep what
// they held.
void PackProblemConstants() {
  ProblemVariablesData& v = ProblemVariables;
  ProblemConstantTableData& t = ProblemConstantTable;
  // Set ahead of the copies because slot 92 takes this count further down.
  v.ExtraValueCount = kExtraValueSlots;
  for (const ConstantBinding& b : BindingsFor(v.KPROB)) {
    // Writes just the number of the bound type; the slot's other number is left alone and may
    // belong to another variable.
    if (b.Integer)
      t.ConstantInteger(b.Slot) = v.*b.Integer;
    else
      t.ConstantReal(b.Slot) = v.*b.Real;
  }
  // These integers go to slots whose binding, if there is one, is a real, as with CONV in slot 9.
  // The exception is slot 14, bound to NDRI itself in an RF problem, so none of these lines
  // overwrites another variable. A new integer binding on such a slot would be lost here.
  t.ConstantInteger(7) = v.MaterialCount;
  t.ConstantInteger(8) = v.MaterialTableCount;
  t.ConstantInteger(9) = v.LowestMaterialTableNumber;
  t.ConstantInteger(14) = v.NDRI;
  t.ConstantInteger(92) = v.ExtraValueCount;
  // Slot 6 has no RF binding but holds MODE in a static problem, and slot 49 has no static binding
  // but holds NHSTEM in an RF one. Writing either value without the test would destroy the other
  // problem kind's constant.
  if (v.KPROB == 1)
    t.ConstantInteger(6) = v.RfModeIndicator;
  else
    t.ConstantInteger(49) = v.StaticHalfStemCount;
  for (int k = 1; k <= kWorkingValueCount; ++k) ExtraProblemValues(k) = WorkingValues.W(k);
}

// Reverse of PackProblemConstants. The bindings are chosen by the KPROB already in the variables,
// not by slot 1, so the caller must first set it to match the table. Unset marks are copied like
// other values: unpacking a table straight after a reset would replace the defaults, PI and CLIGHT
// included.
void UnpackProblemConstants() {
  ProblemVariablesData& v = ProblemVariables;
  const ProblemConstantTableData& t = ProblemConstantTable;
  // Taken before the loop because slot 1 is bound to KPROB and the loop overwrites it; the test on
  // slots 6 and 49 needs the kind the bindings were chosen with.
  const bool rf = v.KPROB == 1;
  for (const ConstantBinding& b : BindingsFor(v.KPROB)) {
    if (b.Integer)
      v.*b.Integer = t.ConstantInteger(b.Slot);
    else
      v.*b.Real = t.ConstantReal(b.Slot);
  }
  // Must mirror the explicit slots of PackProblemConstants one for one; a slot changed on one side
  // only would load a wrong count.
  v.MaterialCount = t.ConstantInteger(7);
  v.MaterialTableCount = t.ConstantInteger(8);
  v.LowestMaterialTableNumber = t.ConstantInteger(9);
  v.NDRI = t.ConstantInteger(14);
  v.ExtraValueCount = t.ConstantInteger(92);
  if (rf)
    v.RfModeIndicator = t.ConstantInteger(6);
  else
    v.StaticHalfStemCount = t.ConstantInteger(49);
  v.KPROB = t.ConstantInteger(1);
}

// Restores W, which UnpackProblemConstants leaves alone, so a full restore needs both calls.
void UnpackExtraValues() {
  for (int k = 1; k <= kWorkingValueCount; ++k) WorkingValues.W(k) = ExtraProblemValues(k);
  // Geometric mean of two working values, so it has to follow the loop that loads them: 1e-4 and
  // 4e-4 give 2e-4. A negative product would give NaN, and RevolutionVolume would then return 0
  // for every triangle, as its comparisons all fail.
  WorkingValues.AbscissaTolerance = std::sqrt(WorkingValues.W(40) * WorkingValues.W(41));
}

}  // namespace qz
