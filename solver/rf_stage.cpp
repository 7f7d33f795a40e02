/*
 * Runs the whole RF solver stage: it opens the listing, checks the input, builds the equations,
 * allocates the work arrays and starts the resonance search. RunRfSolver resets the stage state
 * and calls Stage, whose numbered steps depend on each other's results and must keep their order.
 * Failures are passed on through Messages.ErrorNumber, not through return values: Stage tests it
 * after the steps that can fail and returns early. Cleanup of the scratch file therefore sits in
 * RunRfSolver, behind all of those returns.
 */
#include "solver/rf_stage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "common/run/code_family_header.h"
#include "common/problem/constant_listing.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/input/material_tables.h"
#include "solver/block_store.h"
#include "solver/material_check.h"
#include "solver/point_coefficients.h"
#include "solver/resonance_search.h"
#include "solver/root_finder.h"
#include "solver/scan_table.h"
#include "solver/scratch_drive.h"
#include "solver/solver_data.h"
#include "solver/weighting_factors.h"

namespace qz {

namespace {

constexpr const char* kListingName = "OUTOSC.TXT";

void Listing(const std::string& line) {
  if (UnitOpen(kListingUnit)) WriteUnitLine(kListingUnit, line);
}

std::string TuningName() { return Trimmed(RunState.TuningProgramName); }

// A byte count as the memory lines show it: MB above 1,000,000, else KB.
std::string MemoryAmount(std::int64_t bytes) {
  // The limit itself still counts as KB: 1,000,000 bytes show as 1000.000 K, while 3,600,000 bytes
  // show as 3.600 M.
  if (bytes > 1000000) return fortran::F(static_cast<double>(bytes) * 1e-6, 12, 3) + " M";
  return fortran::F(static_cast<double>(bytes) * 0.001, 12, 3) + " K";
}

// Places text so that it ends in column 70 of line, then trims the line.
std::string EndingInColumn70(std::string line, const std::string& text) {
  // A text of 20 characters starts at offset 50. Whatever the line already holds from there on is
  // overwritten, and a text of 70 or more characters replaces the line from its beginning.
  const std::size_t start = text.size() < 70 ? 70 - text.size() : 0;
  if (line.size() < start + text.size()) line.resize(start + text.size(), ' ');
  line.replace(start, text.size(), text);
  return Trimmed(line);
}

void SettingsWarning() {
  const std::string program = TuningName();
  Messages.WarningNumber = 202;
  Listing("");
  Listing("Warning" + fortran::I(202, 4));
  Listing(program + " failed to read above QZ.INI file.  It may in use by another program.");
  SetMessageText(program + " failed to read the QZ.INI file.  It may in use by another program." +
                 "  File OUTOSC.TXT has the complete path to the QZ.INI file the code attempted to read.");
  // The listing gets the warning in every case. The box appears only if the file was refused for
  // lack of access rights and warning 202 is switched on.
  const int status = RunSettings.SettingsOpenStatus;
  if (Messages.WarningShowFlags(202) == 1 && (status == EACCES || status == EPERM))
    WarningBox(Messages.MessageText, RunSettings.MessageTime);
}

// Error 509 for the listing itself: nothing can be listed, the box says why.
void ListingError(std::error_code error) {
  // Set directly and not through RaiseError, because the unit that would take the error lines is
  // the one that failed. Stage comes here both when the open fails and when the last flush fails.
  // Without an error code the text falls back to EIO.
  Messages.ErrorNumber = 509;
  SetMessageText("The RF solver could not create or write its listing " + std::string(kListingName) + ": " +
                 FileErrorText(error ? error : SystemError(EIO)) + ".");
  LogFileFailure(Messages.MessageText);
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
}

// The meaning of count depends on the number: mesh points for 502, the block dimension for 503 and
// MAXCY for anything else, which is reported as 504.
void MemoryError(int number, const std::string& count) {
  const std::string program = TuningName();
  if (number == 502) {
    RaiseError(502,
               {"Not enough memory for the weighting factor arrays with " + count + " mesh points.",
                "Free up more memory and then estart " + program + "."},
               "There is not enough memory available for the weighting factor arrays with " + count +
                   " mesh points.  Free up more memory and then restart " + program + ".");
  } else if (number == 503) {
    RaiseError(503,
               {"Not enough memory for the tridiagonal submatrices of dimension " + count + "x" + count + ".",
                "Free up more memory and then restart " + program + "."},
               "There is not enough memory available for the tridiagonal submatrices of dimension " + count + "x" +
                   count + ".  Free up more memory and then restart " + program + ".");
  } else {
    RaiseError(504,
               {"Not enough memory for root-finder arrays with MAXCY = " + count + ".",
                "Free up more memory and then restart " + program + "."},
               "There is not enough memory for the root-finder arrays with MAXCY = " + count +
                   ".  Free up more memory and then restart " + program + ".");
  }
}

// The drive point must be a real point of the logical mesh with a finite,
// non-zero equation of its own.
bool DrivePointUsable() {
  const ProblemVariablesData& pv = ProblemVariables;
  // This test has to come first: it keeps IMAX = 0 out of the divisions below and an NDRI out of
  // range out of the wt lookup.
  if (pv.IMAX <= 0 || pv.NDRI < 1 || pv.NDRI > pv.ITOT) return false;
  // Inverts I = L*IMAX + K + 1: for IMAX = 10 and NDRI = 23 both k and l are 2. Points with k or l
  // equal to 0, or beyond KMAX or LMAX, have no equation of their own.
  const int k = (pv.NDRI - 1) % pv.IMAX;
  const int l = (pv.NDRI - 1) / pv.IMAX;
  if (k < 1 || k > pv.KMAX || l < 1 || l > pv.LMAX) return false;
  const double w = SolverWorkArrays.wt(0, pv.NDRI);
  return w != 0.0 && std::isfinite(w);
}

void DriveWeightError() {
  RaiseError(513,
             {"The drive point weighting factor is zero. Run Trellan after specifying",
              "valid coordinates (XDRI,YDRI) in the Trellan input file."},
             "The drive point weighting factor is zero.  Run Trellan after specifying valid coordinates "
             "(XDRI,YDRI) in the Trellan input file.");
  CloseScratchFile();
  // Only a table this run started gets its end lines.
  EndScanTable();
}

// 510 unset, 511 zero, 512 negative; the catalogue's title says it all.
bool StartFrequencyUsable() {
  const double f = ProblemVariables.FREQ;
  int number = 0;
  // An infinite or NaN value counts as unset. Zero must be refused because k^2 would be 0, and the
  // search divides by XKSQ in its convergence test.
  if (IsUnset(f) || !std::isfinite(f))
    number = 510;
  else if (f == 0.0)
    number = 511;
  else if (f < 0.0)
    number = 512;
  if (number == 0) return true;
  const std::string title(ErrorCatalogue(number));
  RaiseError(number, {title}, title);
  return false;
}

// Steps 2 to 25; every return goes through the caller, which closes the
// scratch file.
void Stage() {
  ProblemVariablesData& pv = ProblemVariables;
  RfSolverStateData& rf = RfSolverState;

  // 2. The listing.
  RunState.ListingState = 2;
  // Until this succeeds Listing drops its lines, so a failure here can be reported only by
  // ListingError.
  if (std::error_code error; !OpenTextUnit(kListingUnit, kListingName, UnitMode::Write, &error)) {
    ListingError(error);
    return;
  }
  CodeFamilyHeader(RunState.StageName, kListingUnit);

  // 3.
  AllocateMaterialTables();
  // The error is set aside so that ChooseTempDrive starts with a clear ErrorNumber, and put back
  // afterwards, where it takes precedence over one from that call. The header lines are still
  // written before the stage stops on it.
  const int materialError = Messages.ErrorNumber;
  Messages.ErrorNumber = 0;
  ChooseTempDrive();
  if (materialError > 0) Messages.ErrorNumber = materialError;

  // 4, 5. Header.
  Listing("Program " + Trimmed(RunState.StageName) + "  " + Trimmed(EventPoll.ProgramVersion) + "  released " +
          Fixed(EventPoll.ProgramReleaseDate, 10));
  Listing("");
  Listing("Starting from file " + Trimmed(StageFileNames.SolutionFileName) + ".");
  Listing("Program file: " + Trimmed(RunSettings.ProgramPath));
  if (!IsBlank(RunSettings.SettingsFileFullPath))
    Listing("QZ.INI file: " + Trimmed(RunSettings.SettingsFileFullPath) + " " + Trimmed(RunSettings.SettingsFileStamp));
  else
    Listing("No QZ.INI file found.");
  if (!IsBlank(RunSettings.SettingsFileFullPath) && RunSettings.SettingsOpenStatus != 0) SettingsWarning();

  // 6, 7.
  const int kept = Messages.ErrorNumber;
  if (!AllocatePointWeights(pv.ITOT)) {
    MemoryError(502, IntegerTextTrimmed(pv.ITOT));
    return;
  }
  // Saved here because FREQ is overwritten with each new trial; the search lists this value as the
  // initial frequency.
  rf.StartFrequency = pv.FREQ;

  // 8. Memory report.
  const int n = std::min(pv.LMAX, pv.KMAX);
  // These figures are computed from the mesh size, so the listing shows the demand even if a later
  // allocation fails.
  Listing("Memory used for " + Trimmed(StageFileNames.SolutionFileShortName) + " arrays:" +
          MemoryAmount(MeshArrayBytes(pv.ITOT)));
  const std::string other =
      "Memory used for other " + Trimmed(RunState.StageName) + " arrays:" + MemoryAmount(SolverArrayBytes(pv.ITOT, n, pv.IPIVOT));
  Listing(other);
  if (RunState.TuningMode == 1 && UnitOpen(kRunLogUnit)) WriteUnitLine(kRunLogUnit, other);

  // 9, 10. A MAXCY below -1 leaves the history no room: it counts as not given.
  pv.ICCC = 1;
  // With 19 the root finder history below gets 20 entries. A MAXCY of 0 is kept and skips the
  // search entirely.
  if (pv.MAXCY < 0) pv.MAXCY = 19;
  ListProblemConstants(0);
  // An error from ListProblemConstants takes precedence; otherwise the one kept from the earlier
  // steps comes back and ends the stage here.
  if (kept > 0 && Messages.ErrorNumber == 0) Messages.ErrorNumber = kept;
  if (Messages.ErrorNumber > 0) return;

  // 11-13.
  CheckMaterials(2);
  if (Messages.ErrorNumber > 0) return;
  BuildWeightingFactors();
  if (!DrivePointUsable()) {
    DriveWeightError();
    return;
  }

  // 14. The start k^2 and the coefficients for it.
  if (!StartFrequencyUsable()) return;
  // PI * 2.0e6 * FREQ is the angular frequency for FREQ in MHz, and dividing it by CLIGHT gives k.
  pv.XKSQ = std::pow(pv.PI * 2.0e6 * pv.FREQ / pv.CLIGHT, 2);
  pv.XK0 = std::sqrt(pv.XKSQ);
  // PointCoefficients adds DKSQ times the k^2 part to the weights, so its first call needs the
  // whole k^2 as the change.
  pv.DKSQ = pv.XKSQ;
  PointCoefficients();
  if (Messages.ErrorNumber > 0) return;

  // 15. FREQ becomes a result of this stage.
  SlotTexts& dictionary = ProblemConstantTable.ActiveConstantDictionary;
  // The marker of entry 65 has to be copied to entry 64 before the next line blanks it.
  SetEntryMarker(dictionary(64), EntryMarker(dictionary(65)));
  SetEntryMarker(dictionary(65), ' ');
  SetListLevel(dictionary(65), '3');

  // 16.
  rf.BlockLength = n;
  // The blocks run along the shorter side of the mesh, which keeps the n x n arrays small. For
  // KMAX = 40 and LMAX = 100 they are 40 x 40, BlockCount is 100 and the store is set up for 99
  // pairs.
  if (!AllocateBlockArrays(n, pv.IPIVOT)) {
    BlockArraysMemoryError(n);
    return;
  }

  // 17, 18.
  FormatReals({pv.XKSQ, pv.FREQ}, 1, 8);
  const std::string ksq = Trimmed(FormattedValues.Slot[1]);
  const std::string freq = Trimmed(FormattedValues.Slot[2]);
  Listing(EndingInColumn70("      Kmax =" + fortran::I(pv.KMAX, 5) + ", Lmax =" + fortran::I(pv.LMAX, 5),
                           "k^2 =" + ksq));

  // 19. The block store.
  rf.BlockCount = std::max(pv.LMAX, pv.KMAX);
  TempDataStore(std::span<double>(SolverWorkArrays.rr.data), std::span<double>(SolverWorkArrays.dd.data), n,
                rf.BlockCount - 1, kStoreSetUp);
  if (Messages.ErrorNumber > 0) return;

  // 20, 21.
  const std::string points = IntegerTextTrimmed(pv.ITOT);
  Listing(EndingInColumn70("      Total number of mesh points = " + points, "freq =" + freq));
  PollUserEvents("Kmax =" + fortran::I(pv.KMAX, 5) + ",  Lmax =" + fortran::I(pv.LMAX, 5) + ",  " + points +
                 " mesh points");
  PollUserEvents("Resonance search starting frequency =" + freq + " MHz");

  // 22.
  if (!AllocateRootFinderHistory(pv.MAXCY + 1)) {
    MemoryError(504, IntegerTextTrimmed(pv.MAXCY));
    return;
  }

  // 23, 24.
  int trialCount = 0;
  // With MAXCY = 0 no field is solved; the stage still lists its constants and flushes the
  // listing.
  if (pv.MAXCY != 0) {
    ResonanceSearch(trialCount);
    if (Messages.ErrorNumber > 0) return;
  }

  // 25. A listing that could not be written is a failed stage too.
  ListProblemConstants(1);
  // errno is read straight after the flush, before another call can change it.
  if (!FlushUnit(kListingUnit)) ListingError(SystemError(errno));
}

}  // namespace

void BlockArraysMemoryError(int n) { MemoryError(503, IntegerTextTrimmed(n)); }

// The 64-bit factor makes the product 64-bit as well; in 32 bits it would overflow from 59,652,324
// points on.
std::int64_t MeshArrayBytes(int itot) { return std::int64_t{36} * itot; }

// For itot = 1000, n = 10 and ipivot = 1 this is 56000 + 208 * 10 + 5 * 10 = 58130 bytes. The
// terms are 64-bit because n enters squared.
std::int64_t SolverArrayBytes(int itot, int n, int ipivot) {
  const std::int64_t nn = n;
  return std::int64_t{56} * itot + (16 * nn + 48) * nn + (std::int64_t{ipivot} + 4) * nn;
}

void RunRfSolver() {
  // 1.
  Messages.ErrorNumber = 0;
  RunState.StageNumber = 3;
  RunState.StageName = Fixed("Oscen", 8);
  RfSolverState.ScanTableOpen = 0;
  // Taken before Stage runs, because ResonanceSearch subtracts it to get the solution time.
  RfSolverState.StageStartTime = StageClock();
  Stage();
  // The scratch file never outlives the stage, whatever ended it.
  CloseScratchFile();
}

}  // namespace qz
