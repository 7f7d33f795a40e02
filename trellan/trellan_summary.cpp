#include "trellan/trellan_summary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "common/control/tuning_interface.h"
#include "common/files/file_checks.h"
#include "common/files/units.h"
#include "common/problem/problem_constants.h"
#include "common/run/files.h"
#include "common/run/stage_files.h"
#include "common/run/standard_output.h"
#include "common/text/line_reader.h"
#include "common/text/number_format.h"
#include "common/text/text.h"
#include "post/post_results.h"
#include "post/post_stage.h"
#include "post/results_summary.h"
#include "solver/rf_stage.h"
#include "solver/solver_data.h"

namespace qz {

std::string StageListing(const std::string& input, int stage) {
  const std::filesystem::path path(input);
  if (stage >= 4) return std::filesystem::path(path).replace_extension(".QZO").string();
  return (path.parent_path() / (stage == 3 ? "OUTOSC.TXT" : "OUTTRE.TXT")).string();
}

namespace {

void Figure(const char* name, double value, const std::string& unit, int digits = 7) {
  PrintOutFormatted("%-18s %s%s%s\n", name, FormatReal(value, 0, digits).c_str(), unit.empty() ? "" : " ",
                    unit.c_str());
}

void NotComputed(const char* name, const char* why) { PrintOutFormatted("%-18s not computed (%s)\n", name, why); }

// Why the segment file the post-processor read (or looked for) cannot carry
// the figures of merit; blank when it can. Without it they would come from
// the post-processor's defaults (E0, the default segment list), which
// describe no cavity.
std::string SegmentFileFault(const std::string& input) {
  const StageFileNamesData& f = StageFileNames;
  const bool read = f.StageInputExists == 1;
  const std::filesystem::path own = std::filesystem::path(input).replace_extension(".SEG");
  const std::filesystem::path path = read ? std::filesystem::path(Trimmed(f.StageInputPath)) : own;
  // Named when it is not the input's own, as a file taken in its place.
  const std::string which = path.filename() == own.filename() ? "it" : path.filename().string() + ", read in its place,";
  // In the directory the run holds, wherever that directory now is.
  struct stat info {};
  if (StatInRun(path.string(), info) != 0) return "there is none";
  if (!S_ISREG(info.st_mode)) return which + " is not a regular file";
  if (!read) return which + " cannot be read";
  if (info.st_size == 0) return which + " is empty";
  if (PostResultValues.SegmentsFromFile == 0) return which + " lists no field segment";
  return {};
}

// True for a .QB beside a segment file that ELLFORM wrote: the half model
// of a cavity, from the middle plane of its centre cell outward.
bool EllformHalfModel(const std::string& input) {
  std::string extension = std::filesystem::path(input).extension().string();
  UpperCase(extension);
  if (extension != ".QB") return false;
  constexpr std::string_view kMark = "; ELLFORM produced SEG file";
  // Opened without waiting for a writer, and read only when a regular file
  // (a FIFO or a device put at its name since the chain read it gives no
  // line), at most as many bytes as the mark has.
  bool regular = false;
  std::FILE* segments = OpenForReading(Trimmed(StageFileNames.StageInputPath), false, &regular);
  if (segments == nullptr) return false;
  char first[kMark.size() + 1] = {};
  const bool read = regular && std::fgets(first, sizeof first, segments) != nullptr;
  std::fclose(segments);
  return read && std::string_view(first) == kMark;
}

// A frequency as the summary prints it.
std::string Mhz(double frequency) { return Trimmed(FormatReal(frequency, 0, 10)); }

// The size of a difference of two frequencies near `near`, to the last
// digit the summary prints of a frequency.
std::string MhzDifference(double difference, double near) {
  const int whole = near >= 1.0 ? static_cast<int>(std::floor(std::log10(near))) + 1 : 1;
  const int decimals = std::max(0, 10 - whole);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(difference));
  if (std::string_view(text).find_first_not_of("0.") != std::string_view::npos) return text;
  std::snprintf(text, sizeof text, "under %.*f", decimals, std::pow(10.0, -decimals));
  return text;
}

// The relative k^2 difference of two frequencies.
double RelativeK2(double from, double to) { return std::fabs(from * from - to * to) / (to * to); }

// The solver's default tolerance (EPSIK): the bounds of "a mode" are never
// looser than at it, whatever tolerance the input sets.
constexpr double kDefaultEpsik = 1e-4;

// The relative k^2 difference under which two frequencies are one mode.
double ModeBound() { return std::min(ProblemVariables.EPSIK, kDefaultEpsik); }

// The tolerance that bounds a mode, as the verdicts name it.
std::string ToleranceBound() {
  return ProblemVariables.EPSIK <= kDefaultEpsik ? "its tolerance (EPSIK)"
                                                 : "the default tolerance (EPSIK 1E-04; the input's is looser)";
}

// How a search ended, against the bound it had to keep to end at a mode:
// its first-trial step against a hundredth of the tolerance, or the last
// step of several cycles against the tolerance.
std::string HowItEnded(const SearchRecord& search, bool settled) {
  const std::string step = MhzDifference(search.Found - search.Solved, search.Found) + " MHz";
  if (EndedAtFirstTrial(search))
    return "ended at its first trial, " + step + " from its start, " + (settled ? "less" : "more") +
           " than a hundredth of " + ToleranceBound();
  return "ended with a last step of " + step + ", more than " + ToleranceBound();
}

std::string Settlement(bool settled) { return settled ? ": a mode.\n" : ": the frequency may not be a mode.\n"; }

// The searches Trellan makes again from the frequency a first-trial end
// found, to tell a mode from a false stop: each converges on a mode, or
// moves away from a false stop; beyond these the frequency stays unconfirmed.
constexpr int kMaxSearchesAgain = 4;

}  // namespace

SearchRecord LastSearch() {
  const ProblemVariablesData& v = ProblemVariables;
  return {RfSolverState.StartFrequency, ResonanceOutcome.SolvedFrequency, v.FREQ, v.ICYCLE,
          ResonanceOutcome.Converged == 1};
}

bool EndedAtFirstTrial(const SearchRecord& search) { return search.Converged && search.Cycles == 1; }

bool NegligibleStep(const SearchRecord& search) {
  return RelativeK2(search.Solved, search.Found) < 0.01 * ModeBound();
}

bool Settled(const SearchRecord& search) {
  if (!search.Converged) return true;
  if (EndedAtFirstTrial(search)) return NegligibleStep(search);
  // A loose EPSIK lets a search of several cycles end on a step the
  // default one would not accept: such an end is no mode yet.
  return RelativeK2(search.Solved, search.Found) < ModeBound();
}

std::vector<SearchRecord> SearchUntilSettled(const SearchRecord& first,
                                             const std::function<SearchRecord(double start)>& searchFrom) {
  std::vector<SearchRecord> searches{first};
  while (!Settled(searches.back()) && static_cast<int>(searches.size()) <= kMaxSearchesAgain)
    searches.push_back(searchFrom(searches.back().Found));
  return searches;
}

std::string SearchVerdict(const std::vector<SearchRecord>& searches) {
  const SearchRecord& first = searches.front();
  const SearchRecord& last = searches.back();
  if (!EndedAtFirstTrial(first) && Settled(first)) return {};
  if (searches.size() == 1) return "The resonance search " + HowItEnded(first, Settled(first)) + Settlement(Settled(first));
  std::string path = Mhz(first.Start);
  for (const SearchRecord& search : searches) path += " -> " + Mhz(search.Found);
  std::string verdict = "The resonance search " +
                        (EndedAtFirstTrial(first) ? std::string("ended at its first trial, as a false stop can")
                                                  : HowItEnded(first, false)) +
                        ": Trellan searched again from the frequency found (" + path + " MHz).\n";
  const SearchRecord& before = searches[searches.size() - 2];
  const std::string cycles = std::to_string(last.Cycles) + (last.Cycles == 1 ? " cycle" : " cycles");
  if (!Settled(last))
    verdict += "The last search too " + HowItEnded(last, false) + Settlement(false);
  else if (EndedAtFirstTrial(last))
    verdict += "The last search " + HowItEnded(last, true) + Settlement(true);
  else if (!last.Converged)
    verdict += "The last search did not converge: " + Mhz(before.Found) + " MHz is not confirmed as a mode.\n";
  else if (RelativeK2(before.Found, last.Found) < ModeBound())
    verdict += "The last search found it again, in " + cycles + ": a mode.\n";
  else
    verdict += "The last search went on to another frequency, in " + cycles + ": " + Mhz(before.Found) +
               " MHz is no mode.\n";
  return verdict + "The files and the figures are those of the last search.\n";
}

bool PrintSummary(const std::string& input, const std::vector<SearchRecord>& searches) {
  const ProblemVariablesData& v = ProblemVariables;
  const PostResultValuesData& pr = PostResultValues;
  PrintOutFormatted("Trellan results for %s\n", input.c_str());
  Figure("Frequency", v.FREQ, "MHz", 10);
  PrintOut(SearchVerdict(searches));
  const std::string fault = SegmentFileFault(input);
  const std::filesystem::path own = std::filesystem::path(input).replace_extension(".SEG").filename();
  if (!fault.empty()) {
    PrintOutFormatted("No figures of merit: they need the segment file %s beside the input (%s).\n", own.c_str(),
                      fault.c_str());
    return false;
  }
  // The post-processor takes its default segment file when the input has
  // none: the figures rest on that file, which may describe another cavity.
  if (const std::filesystem::path read = std::filesystem::path(Trimmed(StageFileNames.StageInputPath)).filename();
      read != own)
    PrintOutFormatted("The figures rest on the segment file %s, read in place of %s (there is none).\n",
                      read.c_str(), own.c_str());
  const bool cylindrical = v.ICYLIN == 1;
  const bool powered = v.POWER > 0.0;
  const bool beamVelocity = v.BETA > 0.0 && v.BETA <= 1.0;
  const char* perLength = cylindrical ? "" : "/cm";
  const double rOverQ = ShuntImpedanceOverQ();
  // The root finder's last step leaves the field where it was solved: the
  // figures move with that step unless it is negligible.
  if (const SearchRecord& last = searches.back(); !NegligibleStep(last))
    PrintOutFormatted("The figures are of the field solved at the last trial, %s MHz, %s MHz %s the frequency.\n",
                      Mhz(last.Solved).c_str(), MhzDifference(last.Found - last.Solved, last.Found).c_str(),
                      last.Solved < last.Found ? "below" : "above");
  Figure("E0", v.EZERO * 1e-6, "MV/m (the field level of the figures)");
  if (powered)
    Figure("Q", pr.CavityQ, "");
  else
    NotComputed("Q", "no wall power");
  if (cylindrical && beamVelocity)
    Figure("T", v.T, "");
  else
    NotComputed("T", "no particle velocity");
  if (powered && cylindrical && beamVelocity && v.LINT == 1 && pr.CavityLength != 0.0)
    Figure("ZTT", pr.ShuntImpedanceTT, "MOhm/m");
  else
    NotComputed("ZTT", "no wall power or transit-time factor");
  if (rOverQ != 0.0)
    Figure("r/Q", rOverQ, "Ohm");
  else
    NotComputed("r/Q", "no field on the axis");
  Figure("Stored energy", v.ENERGY, std::string("J") + perLength);
  if (powered)
    Figure("Wall power", v.POWER, std::string("W") + perLength);
  else
    NotComputed("Wall power", "no wall segments");
  Figure("Emax", pr.PeakSurfaceFields.Emax, "MV/m");
  PrintOut(EllformHalfModel(input)
               ? "Stored energy, wall power and r/Q are those of the part modelled (an ELLFORM .QB: half the "
                 "cavity).\n"
               : "Stored energy, wall power and r/Q are those of the part modelled.\n");
  PrintOutFormatted("Listing: %s\n", StageListing(input, 4).c_str());
  return true;
}

}  // namespace qz
