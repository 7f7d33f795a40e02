#include "trellan/trellan_summary.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/control/tuning_interface.h"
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
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return "there is none";
  if (!std::filesystem::is_regular_file(status)) return which + " is not a regular file";
  if (!read) return which + " cannot be read";
  if (std::filesystem::file_size(path, ec) == 0 && !ec) return which + " is empty";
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

}  // namespace

bool PrintSummary(const std::string& input) {
  const ProblemVariablesData& v = ProblemVariables;
  const PostResultValuesData& pr = PostResultValues;
  PrintOutFormatted("Trellan results for %s\n", input.c_str());
  Figure("Frequency", v.FREQ, "MHz", 10);
  // One trial only: the search's first step was below its tolerance, which
  // a mode and a false stop alike can give.
  if (ResonanceOutcome.Converged == 1 && v.ICYCLE == 1)
    PrintOutFormatted("The resonance search ended at its first trial (\"Solution converged at the start of cycle "
                      "1.\"): the frequency may not be a mode. To confirm it, start again from it (FREQ=%s in the "
                      "input): a mode is found again, a false stop is not.\n",
                      Trimmed(FormatReal(v.FREQ, 0, 10)).c_str());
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
