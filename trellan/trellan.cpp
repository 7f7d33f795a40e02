#include "trellan/trellan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/control/mesh_input_lines.h"
#include "common/control/tuning_interface.h"
#include "common/files/file_checks.h"
#include "common/files/protected_files.h"
#include "common/run/run_log.h"
#include "common/files/units.h"
#include "common/problem/problem_constants.h"
#include "common/problem/stage_input.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/run/files.h"
#include "common/run/preferences.h"
#include "common/run/program_start.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/run/standard_output.h"
#include "common/text/number_format.h"
#include "common/text/text.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/stage_chain.h"
#include "platform/platform.h"
#include "post/post_stage.h"
#include "post/transit_time_tables.h"
#include "solver/rf_stage.h"
#include "trellan/chain_driver.h"
#include "trellan/trellan_summary.h"

namespace qz {

namespace {

// The role under which the summary's file is protected, and by which a
// refusal of it is told from that of another protected file.
constexpr std::string_view kStandardOutputRole = "standard output";

constexpr int kTrellanPreferenceSlot = 1;
constexpr int kMainWindowFlags = 39;
constexpr int kExitNormal = 0;
constexpr int kExitInputFault = 1;
constexpr int kExitStageFailed = 2;

// The start of the next resonance search in place of the input's FREQ.
std::optional<double> SearchStartFrequency;

void RunRfSolverFromChosenStart() {
  if (SearchStartFrequency) ProblemVariables.FREQ = *SearchStartFrequency;
  RunRfSolver();
}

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
  // The name as the system resolves it: "d/../X.QT" with d a link is the
  // X.QT beside where d leads, as cat reads it.
  const std::filesystem::path full = SystemPath(name);
  int status = 0;
  CheckDirectory(full.parent_path().string(), status);
  return full.string();
}
// The chain's files lie beside the input: one run of the chain there at a
// time, from before the first file is written. No file of the chain may
// write over the input or the segment file it reads.
void GuardInputDirectory(const std::string& input) {
  const std::string directory = std::filesystem::path(input).parent_path().string();
  HoldRunDirectory(directory);
  ClearProtectedFiles();
  ProtectFile(input, "input file");
  for (const char* extension : {".SEG", ".seg"})
    ProtectFile(std::filesystem::path(input).replace_extension(extension).string(), "segment file");
  SweepKilledTemporaries(directory);
}

// The files the chain writes beside the input, as the settings name them,
// with the transit-time tables that the segment file asks for (read on its
// own here; the post-processor reads it again in its turn).
std::vector<NamedOutput> ChainOutputs(const std::string& input) {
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
  const std::string segment = named("SEG");
  for (const std::string& table : TransitTablesAskedFor(segment, input))
    chain.push_back({"transit-time table asked for by " + std::filesystem::path(segment).filename().string(), table});
  chain.push_back({"solution file", named(Trimmed(RunSettings.TAPE35EXTENSION))});
  return chain;
}

// No two files of the chain may be one file, whatever the names and the
// settings make of them (TAPE35EXTENSION QZO, an input OUTTRE.QT with
// TAPE35EXTENSION TXT): a fault of the input's name, before a byte is
// written. The output layer refuses the same clash at every open too.
void RefuseClashingOutputs(std::vector<NamedOutput>& chain) {
  const std::string clash = OutputNameClash(chain);
  if (!clash.empty()) {
    std::fprintf(stderr, "Trellan: %s. Choose another TAPE35EXTENSION in QZ.INI or rename the input; no results.\n",
                 clash.c_str());
    platform::ExitProgram(kExitInputFault);
  }
}

// The summary is an output too: a standard output redirected to the input,
// its segment file or a file of the chain would have the summary written
// into that file, or lose it to the file that replaces it. Nor may any other
// file of the chain (a transit-time table, say) take the standard output's
// file.
void GuardStandardOutput(std::vector<NamedOutput>& chain) {
  struct stat out {};
  std::string taken;
  if (fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) taken = ProtectedFileOf(out);
  if (taken.empty()) {
    chain.insert(chain.begin(), {std::string(kStandardOutputRole), "/dev/stdout"});
    taken = OutputNameClash(chain);
  } else {
    taken = "the standard output is " + taken;
  }
  if (!taken.empty()) {
    std::fprintf(stderr, "Trellan: %s. Send the summary to another file; no results.\n", taken.c_str());
    platform::ExitProgram(kExitInputFault);
  }
  if (S_ISREG(out.st_mode)) {
    std::error_code ec;
    const std::filesystem::path shown = std::filesystem::read_symlink("/proc/self/fd/1", ec);
    ProtectOpenFile(STDOUT_FILENO, ec ? std::string("/dev/stdout") : shown.string(), kStandardOutputRole);
  }
}

// The start of the search made again, while it runs and until its end is
// decided.
std::optional<double> SearchAgainFrom;

// The pair beside the input once the post-processor's listing took its
// name: this run's, of the search named.
std::string ThisRunsPair(const std::string& search) {
  return "the listing and solution file beside the input are this run's, both of " + search + " " +
         Trimmed(FormatReal(LastSearch().Found, 0, 10)) + " MHz.";
}

// Says whose pair lies beside the input after a stop or failure of the
// first search, once it is this run's (a search again says its own).
void SayFirstSearchFiles() {
  if (SearchAgainFrom || RunState.StageNumber < 4 || !PostListingWritten()) return;
  const bool converged = ResonanceOutcome.Converged != 0;
  std::fprintf(stderr, "Trellan: %s\n",
               ThisRunsPair(converged ? "the search that found" : "the search that did not converge, at").c_str());
}

// While a search is made again, what the files beside the input are when
// it does not end: the earlier searches of the run replaced the files that
// were there before it. Blank while no search is made again.
std::string SearchAgainFiles() {
  if (!SearchAgainFrom) return {};
  const std::string from = Trimmed(FormatReal(*SearchAgainFrom, 0, 10));
  if (RunState.StageNumber >= 4 && PostListingWritten())
    return "the stop or failure came after searching again from " + from + " MHz: " + ThisRunsPair("that search, which found");
  return "the stop or failure came while searching again from " + from +
         " MHz to confirm a mode: the listing and solution file beside the input are this run's, both of the search "
         "that found " +
         from + " MHz, not confirmed as a mode.";
}

// The exit code of a chain that ended on a stage's error. The mesh
// generator's errors are faults of the input it reads; a file it could not
// open, write or read back other than that input (its listing, the scratch
// files TAPE36 and TAPE37 read-only or on a full disk) fails the run as any
// output does, as does an error of a later stage.
int StageErrorExitCode(int error) {
  if (StoppedByUser(error)) return platform::kExitStopped;
  const bool inputFault =
      RunState.StageNumber <= 1 && (error != kMeshFileError || MeshGeneratorState.InputNotOpened != 0);
  return inputFault ? kExitInputFault : kExitStageFailed;
}

// The end of a chain that stopped on an error: which error, in which stage.
[[noreturn]] void EndOnStageError(int error, const std::string& input) {
  const std::string stage = Trimmed(RunState.StageName);
  if (StoppedByUser(error)) {
    std::fprintf(stderr, "Trellan: stopped by the user in %s (Error %d); no results.\n", stage.c_str(), error);
    SayFirstSearchFiles();
    platform::ExitProgram(StageErrorExitCode(error));
  }
  // A mesh too fine is refused as the main programs refuse it.
  const ProblemVariablesData& p = ProblemVariables;
  if (error == kMeshTooLarge && static_cast<double>(p.KMAX) * static_cast<double>(p.LMAX) > kMaxLogicalMeshPoints) {
    std::fprintf(stderr, "Trellan: %s\n", Trimmed(Messages.MessageText).c_str());
    platform::ExitProgram(kExitInputFault);
  }
  std::string title = Trimmed(ErrorCatalogue(error));
  if (!title.empty() && title.back() == '.') title.pop_back();
  // A listing that could not be written is not there to be read; the
  // post-processor's is this run's only when it took its name together with
  // the solution file, else both are the earlier ones.
  const bool pair = RunState.StageNumber >= 4;
  const std::string listing = StageListing(input, RunState.StageNumber);
  const bool written = pair ? PostListingWritten() : FileExists(listing);
  const std::string see = written ? " See " + listing + "." : "";
  std::fprintf(stderr, "Trellan: Error %d in %s%s%s.%s\n", error, stage.c_str(), title.empty() ? "" : ": ",
               title.c_str(), see.c_str());
  // While searching again the files are said to be those of the search before.
  if (pair && !written && !SearchAgainFrom)
    std::fprintf(stderr, "Trellan: the listing %s and the solution file %s beside the input are left as they were.\n",
                 listing.c_str(),
                 std::filesystem::path(input).replace_extension("." + Trimmed(RunSettings.TAPE35EXTENSION)).c_str());
  platform::ExitProgram(StageErrorExitCode(error));
}

// True when the chain gave a mode to sum up (the complement of the ends of
// EndOnFailedChain).
bool ChainGaveAMode(int error) {
  return FileRefusalCount() == 0 && error == 0 && RunState.StageNumber >= 3 &&
         (ResonanceOutcome.Converged != 0 || ResonanceOutcome.FinishedAfterCycle != 0);
}

// The end of a chain that gave no mode to sum up: a file refused, an input
// not read, a stage's error, an RF solver that did not run, a resonance
// search that did not converge. Returns when the chain gave a mode.
void EndOnFailedChain(int error, const std::string& input) {
  if (ChainGaveAMode(error)) return;
  // A file refused is a clash of the input's name with a file of the chain,
  // as a solution file named as the input is: no figures.
  if (FileRefusalCount() > 0) {
    const std::string refusal = LastRefusal();
    std::fprintf(stderr, "Trellan: %s. %s; no results.\n", refusal.c_str(),
                 LastRefusedRole() == kStandardOutputRole ? "Send the summary to another file" : "Rename the input");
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
    // A relative k^2 tolerance this tight lies at the rounding of the
    // solver's arithmetic: no start meets it.
    constexpr double kReachableEpsik = 1e-12;
    std::fprintf(stderr,
                 "Trellan: the resonance search did not converge; its last trial frequency was %s MHz. No figures: "
                 "see %s, and %s.\n",
                 FormatReal(ProblemVariables.FREQ, 0, 10).c_str(), StageListing(input, 3).c_str(),
                 ProblemVariables.EPSIK < kReachableEpsik
                     ? "set a tolerance the search can reach (EPSIK in the input, 1E-04 by default)"
                     : "start the search closer to a mode (FREQ in the input)");
    SayFirstSearchFiles();
    platform::ExitProgram(kExitStageFailed);
  }
}

// A run ended by a stop signal leaves no figures; stderr says where it stopped.
void StoppedNotice(int signalNumber) {
  const std::string stage = Trimmed(RunState.StageName);
  std::fprintf(stderr, "Trellan: stopped by %s in %s; no results.\n", platform::StopSignalName(signalNumber),
               stage.empty() ? "Trellan" : stage.c_str());
  if (SearchAgainFrom) std::fprintf(stderr, "Trellan: %s\n", SearchAgainFiles().c_str());
  SayFirstSearchFiles();
}

// The searches of the run: a search that did not settle is made again from the frequency it found, the whole
// chain with it, until a search settles. A search again that does not end
// ends the run; the files beside the input are then those of the search
// before it.
std::vector<SearchRecord> SearchesAgain(const std::string& input) {
  const SearchRecord first = LastSearch();
  const auto searchFrom = [&input, &first](double start) {
    SearchStartFrequency = start;
    SearchAgainFrom = start;
    const int error = RunCell(input);
    SearchStartFrequency.reset();
    for (int part = 1; part <= 3; ++part) platform::StatusBar(part, "");
    if (!ChainGaveAMode(error)) {
      std::fprintf(stderr,
                   "Trellan: the resonance search from %s MHz ended at %s MHz, as a false stop can; searched again "
                   "from there to confirm a mode:\n",
                   Trimmed(FormatReal(first.Start, 0, 10)).c_str(), Trimmed(FormatReal(start, 0, 10)).c_str());
      std::fprintf(stderr, "Trellan: %s\n", SearchAgainFiles().c_str());
    }
    EndOnFailedChain(error, input);
    StopIfPending();
    SearchAgainFrom.reset();
    return LastSearch();
  };
  return SearchUntilSettled(first, searchFrom);
}

}  // namespace

void StartTrellan() {
  StopNoticeHook = &StoppedNotice;
  StartOneGoRun("Trellan", "TRELLAN");
  StageChain.RunRfSolver = &RunRfSolverFromChosenStart;
  SearchStartFrequency.reset();
  // Without field segments no figure is printed, nor a warning about one.
  PostStageOptions.FiguresNeedSegments = true;
  // The one run has no next run and no next problem to speak of.
  EventPoll.SolverFinishText =
      "Choose Finish to end the resonance search after this cycle and go on to the post-processor.";
  EventPoll.StopText = "Choose Stop to end Trellan now without results.";
  RunState.StopRequested = 0;
  PreferenceFile.PreferenceSlot = kTrellanPreferenceSlot;
}

void RunTrellan() {
  StartTrellan();
  ReadSettings();
  ReadPreferences();
  OpenProgramWindow(kTrellanPreferenceSlot, kMainWindowFlags);
  EventPoll.PollFactor = 0;

  const std::string input = ChooseInput();
  GuardInputDirectory(input);
  std::vector<NamedOutput> chain = ChainOutputs(input);
  RefuseClashingOutputs(chain);
  GuardStandardOutput(chain);
  SavePreferences(input, kTrellanPreferenceSlot);

  const int error = RunCell(input);
  // The status line makes way for the summary and the messages.
  for (int part = 1; part <= 3; ++part) platform::StatusBar(part, "");
  EndOnFailedChain(error, input);
  // A stop request still waiting (a Ctrl-C in the post-processor) ends the
  // run here, without figures.
  StopIfPending();
  const std::vector<SearchRecord> searches = SearchesAgain(input);
  if (ResonanceOutcome.Converged == 0)
    PrintOutFormatted("The resonance search was ended by the user after cycle %d: the figures are those of the last "
                      "trial, not of a converged mode.\n",
                      ResonanceOutcome.FinishedAfterCycle);
  const bool figures = PrintSummary(input, searches);
  // Every line is written and checked by now (a full pipe holds the program
  // in its write, where a signal still ends it as stopped); from here no
  // signal changes the end.
  DecideEndOfRun();
  platform::ExitProgram(figures ? kExitNormal : kExitStageFailed);
}

}  // namespace qz
