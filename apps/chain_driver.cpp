#include "apps/chain_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "common/control/mesh_input_lines.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/run/files.h"
#include "common/text/line_reader.h"
#include "common/text/number_format.h"
#include "common/run/preferences.h"
#include "common/problem/problem_constants.h"
#include "common/run/program_start.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/standard_output.h"
#include "common/run/stage_files.h"
#include "common/problem/stage_input.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/mesh_generator.h"
#include "mesh/stage_chain.h"
#include "platform/platform.h"
#include "post/post_results.h"
#include "post/results_summary.h"
#include "post/post_stage.h"
#include "post/transit_time_tables.h"
#include "solver/rf_stage.h"

namespace qz {

namespace {

constexpr int kSummaryUnit = 61;
// Setup parameters of each cell in the solution file and the listing: those
// of the tuning program the run stands in for; none in Trellan's own run.
int SetupParameterCount = 0;

int HeaderCode(const std::string& word) {
  if (word.size() < 2 || (word[0] != '$' && word[0] != '&')) return -1;
  const std::string name = word.substr(1);
  if (name == "REG") return 0;
  if (name == "PO") return 1;
  if (name == "MT") return 2;
  if (name == "POA") return 3;
  return -1;
}

// Removes an end mark from the current line; true when there was one.
bool StripEndMark() {
  std::string upper = Trimmed(FieldTable.LineBuffer);
  UpperCase(upper);
  std::size_t mark = 0;
  if (!upper.empty() && (upper.back() == '$' || upper.back() == '&'))
    mark = 1;
  else if (upper.ends_with("$END") || upper.ends_with("&END"))
    mark = 4;
  if (mark == 0) return false;
  FieldTable.LineBuffer.resize(upper.size() - mark);
  ReadFreeFormatLine(0, 0);
  return true;
}

}  // namespace

bool SummarizeMeshInput(const std::string& path, MeshInputSummary& summary) {
  if (!OpenTextUnit(kSummaryUnit, path, UnitMode::Read)) return false;
  summary = MeshInputSummary();
  int regCount = 0, xValues = 0, yValues = 0;
  int* counter = nullptr;
  int group = -1;
  std::map<std::string, double> values;  // of the current group
  std::string name;
  bool firstPoint = true;
  GeometryExtentsData& e = summary.Extents;
  auto endGroup = [&] {
    if (group == 1 && regCount <= 1) {
      const auto get = [&](const char* n, double fallback) { return values.contains(n) ? values[n] : fallback; };
      double x = get("X", 0.0), y = get("Y", 0.0);
      if (get("NT", 1.0) > 1.0 && values.contains("X0")) {
        x += values["X0"];
        y += get("Y0", 0.0);
      }
      if (firstPoint) {
        e = {x, x, y, y};
        firstPoint = false;
      }
      e.Xmin = std::min(e.Xmin, x);
      e.Xmax = std::max(e.Xmax, x);
      e.Ymin = std::min(e.Ymin, y);
      e.Ymax = std::max(e.Ymax, y);
    }
    if (group == 0 && regCount == 1 && values.contains("FREQ")) summary.Frequency = values["FREQ"];
    group = -1;
  };
  const FieldTableData& t = FieldTable;
  for (;;) {
    ReadFreeFormatLine(kSummaryUnit, 1);
    if (t.LineStatus == 0) continue;
    if (t.LineStatus < 0) break;
    int first = 1;
    const std::string word = t.FieldType[1] == ' ' ? FieldTextUpper(1) : std::string();
    const int code = HeaderCode(word);
    if (code >= 0) {
      if (group >= 0) endGroup();
      group = code;
      values.clear();
      name.clear();
      counter = nullptr;
      if (code == 0) ++regCount;
      if (code == 1) ++summary.PoNamelistCount;
      first = 2;
    } else if (group < 0) {
      if (word == "ENDFILE" || word == "ENDOFFILE" || word == "STOP") break;
      continue;
    }
    const bool ends = StripEndMark();
    for (int i = first; i <= t.FieldCount; ++i) {
      if (t.FieldType[i] == ' ') {
        name = FieldTextUpper(i);
        counter = group == 0 && name.starts_with("XREG")   ? &xValues
                  : group == 0 && name.starts_with("YREG") ? &yValues
                                                           : nullptr;
      } else if (!name.empty()) {
        if (!values.contains(name)) values[name] = t.FieldReal[i];
        if (counter != nullptr) ++*counter;
      }
    }
    if (ends) endGroup();
  }
  if (group >= 0) endGroup();
  CloseUnit(kSummaryUnit);
  summary.XLineRegionCount = std::max(8, xValues);
  summary.YLineRegionCount = std::max(8, yValues);
  summary.RegNamelistCount = std::max(2, regCount);
  return true;
}

void StartOneGoRun(std::string_view programName, std::string_view keyword, int setupParameterCount) {
  SetupParameterCount = setupParameterCount;
  RunStateData& r = RunState;
  r.TuningProgramKeyword = keyword;
  r.TuningProgramName = programName;
  r.GeneratorName = programName;
  r.RunAllStages = 1;
  r.TuningMode = 1;
  StageChain.RunRfSolver = &RunRfSolver;
  StageChain.RunPostProcessor = &RunPostProcessor;
}

bool PrepareCell(const std::string& input, std::optional<double> target, std::optional<double> tolerance) {
  MeshInputSummary summary;
  if (!SummarizeMeshInput(input, summary)) return false;
  ProblemVariablesData& p = ProblemVariables;
  p.PI = 4.0 * std::atan(1.0);
  p.CLIGHT = 2.99792458e10;
  p.FMU0 = 4e-7 * p.PI;
  p.EPS0 = 1.0 / (p.FMU0 * p.CLIGHT * p.CLIGHT);
  ResetProblemConstants();
  ChooseNormalization(0.0, 0.0);
  p.INFODATA = SetupParameterCount;
  SetupParameters.tpvalue.Allocate(SetupParameterCount, 0.0);
  SetupParameters.tpname.Allocate(SetupParameterCount, std::string(kSetupParameterNameLength, ' '));
  const double frequency = summary.Frequency.value_or(p.FREQ);
  p.FREQ = frequency;
  TuningTarget = {target.value_or(frequency), tolerance.value_or(frequency)};
  TuningInputCounts = {summary.XLineRegionCount, summary.YLineRegionCount, summary.RegNamelistCount,
                       summary.PoNamelistCount};
  GeometryExtents = summary.Extents;
  return true;
}

int RunCell(const std::string& input, std::optional<double> target, std::optional<double> tolerance) {
  if (!PrepareCell(input, target, tolerance)) return -1;
  RunMeshGenerator(input);
  CloseStageFiles();
  return Messages.ErrorNumber;
}

namespace {

constexpr int kTrellanPreferenceSlot = 1;
constexpr int kMainWindowFlags = 39;
constexpr int kExitNormal = 0;
constexpr int kExitInputFault = 1;
constexpr int kMeshFileError = 239;  // a file of the mesh generator not opened or written
constexpr int kExitStageFailed = 2;
// Errors that mean the user chose Stop in the stop menu.
constexpr int kStoppedInMeshOptimisation = 46;
constexpr int kStoppedInElimination = 56;

// The named input as typed, else, when it has no extension, with the first
// of the mesh-generator extensions whose file exists; blank when none does.
std::string NamedInput(const std::string& name) { return ExistingFileName(name, kMeshInputExtensions); }

// The input that the mesh generator's own resolution finds for a stage
// started without a file name: the recent solution file of the suite or the
// file prompt (each with the input beside its solution file). The files it
// opened are closed again: the chain opens them itself.
std::string ResolvedInput() {
  StageFileNames.InputFilePath.clear();
  StageFileNames.StageInputUnit = kStageInputUnit;
  RunState.StageInputExtension = "QT  ";
  ResolveInputFile();
  CloseUnit(kStageInputUnit);
  CloseUnit(kSolutionUnit);
  const std::string name = Trimmed(StageFileNames.StageInputPath);
  if (name.empty()) {
    std::fprintf(stderr, "Trellan: no mesh-generator input (.%s) beside the solution file %s\n",
                 Trimmed(RunState.StageInputExtension).c_str(), Trimmed(StageFileNames.SolutionFilePath).c_str());
    EndWithoutInputFile();
  }
  return name;
}

// The input's full path; its directory becomes the current one, so that
// every file of the chain lies beside it.
std::string ChooseInput() {
  const std::vector<std::string>& arguments = platform::ProgramArguments();
  std::string name = arguments.size() >= 2 ? NamedInput(arguments[1]) : std::string();
  // A named file that does not exist is the resolution's to report.
  if (name.empty()) name = ResolvedInput();
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec).lexically_normal();
  int status = 0;
  CheckDirectory(full.parent_path().string(), status);
  return full.string();
}

// The listing of a stage (the post-processor's named after the input).
std::string StageListing(const std::string& input, int stage) {
  const std::filesystem::path path(input);
  if (stage >= 4) return std::filesystem::path(path).replace_extension(".QZO").string();
  return (path.parent_path() / (stage == 3 ? "OUTOSC.TXT" : "OUTTRE.TXT")).string();
}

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

// The frequency of the solved mode, then either the figures of merit with
// their units and a note on the part of the cavity they cover, or, when the
// segment file cannot carry them, the line that says what they need; then
// the name of the post-processor's listing. True when the figures were
// printed.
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

// The end of a chain that stopped on an error: which error, in which stage.
[[noreturn]] void EndOnStageError(int error, const std::string& input) {
  const std::string stage = Trimmed(RunState.StageName);
  if (error == kStoppedInMeshOptimisation || error == kStoppedInElimination) {
    std::fprintf(stderr, "Trellan: stopped by the user in %s (Error %d); no results.\n", stage.c_str(), error);
    platform::ExitProgram(platform::kExitStopped);
  }
  // A mesh too fine is refused as the main programs refuse it.
  const ProblemVariablesData& p = ProblemVariables;
  if (error == 310 && static_cast<double>(p.KMAX) * static_cast<double>(p.LMAX) > kMaxLogicalMeshPoints) {
    std::fprintf(stderr, "Trellan: %s\n", Trimmed(Messages.MessageText).c_str());
    platform::ExitProgram(kExitInputFault);
  }
  std::string title = Trimmed(ErrorCatalogue(error));
  if (!title.empty() && title.back() == '.') title.pop_back();
  // A listing that could not be written is not there to be read.
  const std::string listing = StageListing(input, RunState.StageNumber);
  const std::string see = FileExists(listing) ? " See " + listing + "." : "";
  std::fprintf(stderr, "Trellan: Error %d in %s%s%s.%s\n", error, stage.c_str(), title.empty() ? "" : ": ",
               title.c_str(), see.c_str());
  // The mesh generator's errors are faults of the input it reads; a file it
  // could not open, write or read back other than that input (its listing,
  // the scratch files TAPE36 and TAPE37 read-only or on a full disk) fails
  // the run as any output does.
  const std::string text = Trimmed(Messages.MessageText);
  const bool unwritten = error == kMeshFileError && !text.starts_with("The file " + input + " could not be opened");
  platform::ExitProgram(RunState.StageNumber <= 1 && !unwritten ? kExitInputFault : kExitStageFailed);
}

// A run ended by a stop signal leaves no figures; stderr says where it stopped.
void StoppedNotice(int signalNumber) {
  const std::string stage = Trimmed(RunState.StageName);
  std::fprintf(stderr, "Trellan: stopped by %s in %s; no results.\n", platform::StopSignalName(signalNumber),
               stage.empty() ? "Trellan" : stage.c_str());
}

}  // namespace

void RunTrellan() {
  StopNoticeHook = &StoppedNotice;
  StartOneGoRun("Trellan", "TRELLAN");
  // Without field segments no figure is printed, nor a warning about one.
  PostStageOptions.FiguresNeedSegments = true;
  EventPoll.OneGoProgramName = "Trellan";
  RunState.StopRequested = 0;
  PreferenceFile.PreferenceSlot = kTrellanPreferenceSlot;
  ReadSettings();
  ReadPreferences();
  OpenProgramWindow(kTrellanPreferenceSlot, kMainWindowFlags);
  EventPoll.PollFactor = 0;

  const std::string input = ChooseInput();
  // The chain's files lie beside the input: one run of the chain there at a
  // time, from before the first file is written.
  HoldRunDirectory(std::filesystem::path(input).parent_path().string());
  // No file of the chain may write over its input or the segment file it reads.
  ClearProtectedFiles();
  ProtectFile(input, "input file");
  for (const char* extension : {".SEG", ".seg"})
    ProtectFile(std::filesystem::path(input).replace_extension(extension).string(), "segment file");
  SweepKilledTemporaries(std::filesystem::path(input).parent_path().string());
  // Nor may two files of the chain be one file, whatever the names and the
  // settings make of them (TAPE35EXTENSION QZO, an input OUTTRE.QT with
  // TAPE35EXTENSION TXT): a fault of the input's name, before a byte is
  // written. The output layer refuses the same clash at every open too.
  {
    const std::filesystem::path in(input);
    const std::filesystem::path dir = in.parent_path();
    const auto named = [&in](const std::string& extension) {
      return std::filesystem::path(in).replace_extension("." + extension).string();
    };
    std::vector<NamedOutput> chain = {
        {"mesh generator's listing", (dir / "OUTTRE.TXT").string()},
        {"boundary-point file", (dir / "TAPE36").string()},
        {"RF solver's listing", (dir / "OUTOSC.TXT").string()},
        {"solution registry", (dir / "TAPE35.INF").string()},
        {"post-processor listing", named("QZO")},
        {"transit-time data file", RunSettings.VOLTRINDATA != 0 ? named("VTI") : std::string()},
    };
    // The tables the segment file asks for (read on its own here; the
    // post-processor reads it again in its turn).
    const std::string segment = named("SEG");
    for (const std::string& table : TransitTablesAskedFor(segment, input))
      chain.push_back({"transit-time table asked for by " + std::filesystem::path(segment).filename().string(), table});
    chain.push_back({"solution file", named(Trimmed(RunSettings.TAPE35EXTENSION))});
    const std::string clash = OutputNameClash(chain);
    if (!clash.empty()) {
      std::fprintf(stderr, "Trellan: %s. Choose another TAPE35EXTENSION in QZ.INI or rename the input; no results.\n",
                   clash.c_str());
      platform::ExitProgram(kExitInputFault);
    }
    // The summary is an output too: a standard output redirected to the
    // input, its segment file or a file of the chain would have the summary
    // written into that file, or lose it to the file that replaces it.
    struct stat out {};
    std::string taken;
    if (fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) taken = ProtectedFileOf(out);
    if (taken.empty()) {
      chain.insert(chain.begin(), {"standard output", "/dev/stdout"});
      taken = OutputNameClash(chain);
    } else {
      taken = "the standard output is " + taken;
    }
    if (!taken.empty()) {
      std::fprintf(stderr, "Trellan: %s. Send the summary to another file; no results.\n", taken.c_str());
      platform::ExitProgram(kExitInputFault);
    }
    // Nor may any other file of the chain (a transit-time table, say) take
    // the standard output's file.
    if (S_ISREG(out.st_mode)) {
      std::error_code ec;
      const std::filesystem::path shown = std::filesystem::read_symlink("/proc/self/fd/1", ec);
      ProtectOpenFile(STDOUT_FILENO, ec ? std::string("/dev/stdout") : shown.string(), "standard output");
    }
  }
  SavePreferences(input, kTrellanPreferenceSlot);
  const int error = RunCell(input);
  // The status line makes way for the summary and the messages.
  for (int part = 1; part <= 3; ++part) platform::StatusBar(part, "");
  // A file refused is a clash of the input's name with a file of the chain,
  // as a solution file named as the input is: no figures.
  if (FileRefusalCount() > 0) {
    const std::string refusal = LastRefusal();
    std::fprintf(stderr, "Trellan: %s. %s; no results.\n", refusal.c_str(),
                 refusal.find(" is the standard output ") != std::string::npos ? "Send the summary to another file"
                                                                               : "Rename the input");
    platform::ExitProgram(kExitInputFault);
  }
  if (error < 0) {
    std::fprintf(stderr, "Trellan: cannot read %s\n", input.c_str());
    platform::ExitProgram(kExitInputFault);
  }
  if (error > 0) EndOnStageError(error, input);
  if (RunState.StageNumber < 3) {
    std::fprintf(stderr, "Trellan: the RF solver did not run: the mesh stage found no usable drive point. See %s.\n",
                 StageListing(input, RunState.StageNumber).c_str());
    platform::ExitProgram(kExitStageFailed);
  }
  // Figures of a field that is no mode would mislead: none are printed.
  if (ResonanceOutcome.Converged == 0 && ResonanceOutcome.FinishedAfterCycle == 0) {
    std::fprintf(stderr,
                 "Trellan: the resonance search did not converge; its last trial frequency was %s MHz. No figures: "
                 "see %s, and start the search closer to a mode (FREQ in the input).\n",
                 FormatReal(ProblemVariables.FREQ, 0, 10).c_str(), StageListing(input, 3).c_str());
    platform::ExitProgram(kExitStageFailed);
  }
  // A stop request still waiting (a Ctrl-C in the post-processor) ends the
  // run here, without figures.
  StopIfPending();
  if (ResonanceOutcome.Converged == 0)
    PrintOutFormatted("The resonance search was ended by the user after cycle %d: the figures are those of the last "
                      "trial, not of a converged mode.\n",
                      ResonanceOutcome.FinishedAfterCycle);
  const bool figures = PrintSummary(input);
  // Every line is written and checked by now (a full pipe holds the program
  // in its write, where a signal still ends it as stopped); from here no
  // signal changes the end.
  DecideEndOfRun();
  platform::ExitProgram(figures ? kExitNormal : kExitStageFailed);
}

}  // namespace qz
