#include "post/post_stage.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/run/code_family_header.h"
#include "common/problem/constant_listing.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/files/file_replacement.h"
#include "common/run/files.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/problem/solution_file.h"
#include "common/run/stage_files.h"
#include "common/problem/stage_input.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "mesh/input/material_tables.h"
#include "platform/platform.h"
#include "post/field_segments.h"
#include "post/post_data.h"
#include "post/post_results.h"
#include "post/results.h"
#include "post/segment_file.h"
#include "post/segment_tables.h"
#include "solver/material_check.h"

namespace qz {

PostStageOptionsData PostStageOptions;

namespace {

constexpr double kUnsetValue = -1e99;

// True once the last run of the stage gave its listing its name.
bool listingWritten = false;

// Error 639: the listing cannot be created.
void ListingFailure(const std::string& path, const std::string& reason) {
  Messages.ErrorNumber = 639;
  SetMessageText("The post-processor listing " + path + " could not be created or written: " + reason + ".");
  LogFileFailure(Messages.MessageText);
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
}

// Warning 205: the settings file was found but could not be read; the box
// appears when access was denied, once.
void SettingsWarning() {
  const std::string program = Trimmed(RunState.TuningProgramName);
  Messages.WarningNumber = 205;
  PostLine("");
  PostLine("Warning" + fortran::I(205, 4));
  PostLine(program + " failed to read above QZ.INI file.  It may in use by another program.");
  SetMessageText(program + " failed to read the QZ.INI file.  It may in use by another program.  File " +
                 PostListingName() + " has the complete path to the QZ.INI file the code attempted to read.");
  const int status = RunSettings.SettingsOpenStatus;
  if (Messages.WarningShowFlags(205) == 1 && (status == EACCES || status == EPERM)) {
    WarningBox(Messages.MessageText, RunSettings.MessageTime);
    // Shown once: later runs list the warning without a box.
    RunSettings.SettingsOpenStatus = ENOENT;
  }
}

void ListHeader() {
  const StageFileNamesData& f = StageFileNames;
  PostLine("Program " + Trimmed(RunState.StageName) + "  7.17  released 1-13-2006");
  PostLine("");
  PostLine("Solution file " + Trimmed(f.SolutionFileName) + ".");
  if (f.StageInputExists == 1) PostLine("More input from file " + Trimmed(f.StageInputPath) + ".");
  PostLine("Program file: " + Trimmed(RunSettings.ProgramPath));
  if (!IsBlank(RunSettings.SettingsFileFullPath))
    PostLine("QZ.INI file: " + Trimmed(RunSettings.SettingsFileFullPath) + " " + Trimmed(RunSettings.SettingsFileStamp));
  else
    PostLine("No QZ.INI file found.");
  if (RunSettings.SettingsOpenStatus != 0 && !IsBlank(RunSettings.SettingsFileFullPath)) SettingsWarning();
  const double bytes = static_cast<double>(ProblemVariables.ITOT) * 36.0;
  std::string line = "Memory used for " + Trimmed(f.SolutionFileShortName) + " arrays:";
  if (bytes <= 1e6)
    line += fortran::F(bytes * 0.001, 12, 3) + " K";
  else
    line += fortran::F(bytes * 0.000001, 12, 3) + " M";
  PostLine(line);
}

void ListSetupParameters() {
  const ProblemVariablesData& v = ProblemVariables;
  if (v.KPROB != 1 || v.INFODATA <= 0) return;
  PostLine("");
  PostLine("This problem originated with the program " + Trimmed(RunState.GeneratorName) + ",");
  PostLine("which used the following setup parameters.");
  PostLine("");
  const SetupParametersData& s = SetupParameters;
  for (int i = 1; i <= v.INFODATA && i <= s.tpvalue.High(); ++i) {
    const double value = s.tpvalue(i);
    if (std::abs(value - kUnsetValue) < 1e84) continue;
    std::string name = i <= s.tpname.High() ? s.tpname(i) : std::string();
    name.resize(kSetupParameterNameLength, ' ');
    PostLine(name + "  " + Trimmed(FormatReal(value)));
  }
}

void PostStage();

}  // namespace

void RunPostProcessor() {
  // The stage may silence the warnings of figures that are not printed.
  const auto shown = Messages.WarningShowFlags;
  listingWritten = false;
  PostStage();
  Messages.WarningShowFlags = shown;
  FileReplacement& file = PostListingFile();
  // The listing and the new solution file are one pair: without a listing
  // of this run the solution file stays the earlier one too.
  if (!file.IsOpen()) {
    if (SolutionFilePending()) {
      DropSolutionFile();
      RunState.SolutionRecordsPending = 0;
    }
    return;
  }
  // A stage that ended before its solution block gets the block the chain's
  // end would write, so that the file takes its name with the listing.
  if (RunState.SolutionRecordsPending == 1 && SolutionFilePending()) {
    const int kept = Messages.ErrorNumber;
    WriteSolutionHeader();
    RunState.SolutionRecordsPending = 0;
    if (kept != 0) Messages.ErrorNumber = kept;
  }
  // The listing of a failed stage is kept too: it tells why. A listing that
  // could not be written whole fails the stage.
  const std::string listing = file.Target();
  const int first = Messages.ErrorNumber;
  CommitWithSolutionFile(file, listingWritten);
  if (!listingWritten && file.Error()) ListingFailure(listing, file.Reason());
  if (first != 0) Messages.ErrorNumber = first;
}

bool PostListingWritten() { return listingWritten; }

namespace {

// Steps 1 to 17; the caller keeps or drops the listing.
void PostStage() {
  ProblemVariablesData& v = ProblemVariables;
  StageFileNamesData& f = StageFileNames;
  // 1. Status and the segment file.
  platform::StatusBar(1, "Running QZO");
  platform::StatusBar(2, "");
  PollUserEvents("");
  f.StageInputUnit = kStageInputUnit;
  RunState.StageInputExtension = "SEG";
  f.DefaultStageInputName = "SEGDATA";
  PostFileNames();

  // 2. Stage start; every run starts from fresh results.
  RunState.StageNumber = 4;
  RunState.StageName = "QZO";
  Messages.ErrorNumber = 0;
  ResetRunResults();
  RunState.SolutionRecordsPending = 1;

  // 3, 4. Listing name, beside the mesh-generator input; the segment tables.
  int rootLength = 0;
  std::string extension;
  const std::string input = Trimmed(f.InputFilePath);
  SplitExtension(input, rootLength, extension);
  RunState.ControlExtension = extension;
  const std::string listing = Trimmed(input.substr(0, static_cast<std::size_t>(rootLength))) + ".QZO";
  AllocateSegmentTables();

  // 5. The listing and its header. The new one is written beside the old
  // one and takes its name only when it is whole; the old one stays until
  // then (a read-only one is refused and kept).
  FileReplacement& file = PostListingFile();
  if (!file.Open(kListingUnit, listing)) {
    ListingFailure(listing, file.Reason());
    return;
  }
  RunState.ListingState = 2;
  CodeFamilyHeader(RunState.StageName, kListingUnit);
  AllocateMaterialTables();
  const bool tablesFailed = Messages.ErrorNumber > 0;
  ListHeader();
  // Without material tables the material check and the results would read
  // tables that do not exist: the stage ends here.
  if (tablesFailed) return;

  // 6, 7. Setup parameters; table counts unset.
  ListSetupParameters();
  ResetTableCounts();

  // 8. The segment file.
  if (f.StageInputExists == 1) {
    ReadPostInput();
    if (Messages.ErrorNumber > 0) return;
    PostResultValues.SegmentsFromFile = v.NPEG > 0 ? 1 : 0;
  }
  if (PostStageOptions.FiguresNeedSegments && PostResultValues.SegmentsFromFile == 0)
    Messages.WarningShowFlags.Fill(0);
  SettleTableCounts();

  // 9-13. Segment list, surface resistance, constants, results, echo.
  SetupFieldSegments();
  if (v.KPROB == 1) SetSurfaceResistance();
  ListProblemConstants(0);
  AllocateSegmentResults();
  EchoSegmentTables();

  // 14, 15. Materials and results.
  if (v.KPROB == 1)
    CheckMaterials(1);
  else
    RunSettings.VOLTRINDATA = 0;
  WriteResults();

  // 16, 17. The tail: records, the hook last.
  v.LAST35 = 4;
  if (v.KPROB == 1) WriteSolutionHeader();
  RunState.SolutionRecordsPending = 0;
  if (SumFrequencyShifts != nullptr) SumFrequencyShifts();
}

}  // namespace

}  // namespace qz
