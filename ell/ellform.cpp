#include "ell/ellform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/control/control_file_clash.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/files/file_replacement.h"
#include "common/run/files.h"
#include "common/text/line_reader.h"
#include "common/text/number_format.h"
#include "common/run/preferences.h"
#include "common/problem/problem_constants.h"
#include "common/run/program_start.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "ell/ell_control_file.h"
#include "ell/ell_line_regions.h"
#include "ell/ell_outline.h"
#include "ell/ell_writers.h"
#include "platform/platform.h"

namespace qz {

EllProblemData EllProblem;

namespace {

constexpr int kExitProblemsSkipped = 2;
constexpr int kMainWindowFlags = 39;
constexpr double kSpeedOfLight = 29979245800.0;  // cm/s
const char* const kFileFilter = "ELLFORM control files (*.ELL)|*.ELL;*.ell|All files (*.*)|*.*";

// Values that the construction divides by or that cannot make a cavity end
// the problem with an error box; true when the problem can be built.
bool UsableValues(int p) {
  for (int c : {kEllFrequency, kEllDiameter, kEllLeftDomeAB, kEllRightDomeAB, kEllLeftIrisAB, kEllRightIrisAB}) {
    const double value = EllCellTable.WorkTable(p, c);
    if (value > 0.0) continue;
    const EllColumnRow& column = EllColumn(c);
    SetMessageText("Problem " + Trimmed(EllProblem.RootName) + ": " +
                   DisplayForm(column.name.keyword, column.name.minimum) + " = " + FormatReal(value) +
                   " cannot make a cavity; it must be greater than 0.  The problem is skipped.");
    ErrorBox(Messages.MessageText, RunSettings.MessageTime);
    return false;
  }
  if (const double beta = EllCellTable.WorkTable(p, kEllBeta); beta < 0.0) {
    SetMessageText("Problem " + Trimmed(EllProblem.RootName) + ": BETA = " + FormatReal(beta) +
                   " is unphysical: the particle velocity must be positive.  The problem is skipped.");
    ErrorBox(Messages.MessageText, RunSettings.MessageTime);
    return false;
  }
  return true;
}

// Derives LENGTH from BETA or BETA from LENGTH; false when neither is given.
bool SetBetaAndLength(int p) {
  EllProblemData& e = EllProblem;
  double& beta = EllCellTable.WorkTable(p, kEllBeta);
  double& length = EllCellTable.WorkTable(p, kEllLength);
  if (beta <= 0.0) {
    if (length <= 0.0) {
      SetMessageText(
          "The cavity length has not been specified.  Enter a value for either BETA or LENGTH in the control file.");
      ErrorBox(Messages.MessageText, RunSettings.MessageTime);
      return false;
    }
    e.BetaLambda = 2.0 * length;
    e.ProblemBeta = e.BetaLambda * e.DesignFrequencyHz / kSpeedOfLight;
    beta = e.ProblemBeta;
    return true;
  }
  if (beta > 1.0) {
    SetMessageLine(1, "Warning:  This problem has an unphysical value for");
    SetMessageLine(2, "the particle velocity: BETA = " + Trimmed(FormatReal(beta, 0, 6)) + ".");
    SetMessageText(Trimmed(Messages.MessageLines(1)) + "  " + Trimmed(Messages.MessageLines(2)));
    WarningBox(Messages.MessageText, RunSettings.MessageTime, std::string("Warning"));
  }
  e.ProblemBeta = beta;
  e.BetaLambda = kSpeedOfLight * beta / e.DesignFrequencyHz;
  length = 0.5 * e.BetaLambda;
  return true;
}

// A file that could not be created or written, with the system's reason:
// the problem ends there.
bool WriteFailureBox(const FileReplacement& file) {
  SetMessageText("File " + file.Target() + " could not be created or written: " + file.Reason() + ".  Problem " +
                 Trimmed(EllProblem.RootName) + " is skipped.");
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
  return false;
}

// The outline, the line regions and the two output files of a problem; false
// when the problem was skipped. The outline refuses a cell count whose points
// do not fit its list, the line regions a mesh too large to generate.
bool BuildProblemFiles(int p) {
  EllProblemData& e = EllProblem;
  if (const std::string clash = ControlFileClash({e.MeshInputName, e.SegFileName}); !clash.empty()) {
    const std::vector<std::string> lines = ControlFileClashLines(e.RootName, clash);
    SetMessageText(lines[0] + "  " + lines[1]);
    ErrorBox(Messages.MessageText, RunSettings.MessageTime);
    return false;
  }
  BuildEllipticalCell(e.GeometryError);
  if (e.GeometryError == 0) SetGradedLineRegions(e.GeometryError);
  if (e.GeometryError != 0) {
    // The box names the fault; this names the problem, which ELLFORM keeps no run log of.
    std::fprintf(stderr, "ELLFORM: problem %d of %d (%s) is refused for its geometry; its files are not written.\n", p,
                 EllCellTable.EllProblemCount, Trimmed(e.RootName).c_str());
    return false;
  }

  ProblemVariables.FREQ = EllCellTable.WorkTable(p, kEllFrequency);

  // A second problem of the same root would silently replace the first one's files.
  const bool rootWritten =
      std::find(e.RootsWritten.begin(), e.RootsWritten.end(), e.RootName) != e.RootsWritten.end();
  if (rootWritten) {
    SetMessageText("Problem " + Trimmed(e.RootName) + " has the same root name as an earlier problem of this run.  " +
                   "Its files " + Trimmed(e.MeshInputName) + " and " + Trimmed(e.SegFileName) +
                   " replace those of the earlier problem.");
    WarningBox(Messages.MessageText, RunSettings.MessageTime, std::string("Warning"));
  }

  // The two files replace the old ones together or not at all: a problem
  // never leaves a new .QB beside an old .SEG, nor a file cut short.
  FileReplacement meshInput;
  FileReplacement segFile;
  if (!meshInput.Open(kMeshInputUnit, e.MeshInputName)) return WriteFailureBox(meshInput);
  if (!segFile.Open(kSegFileUnit, e.SegFileName)) return WriteFailureBox(segFile);
  WriteBrevetInputFile();
  WriteSegSettingsFile();
  if (!CommitTogether({&meshInput, &segFile}))
    return WriteFailureBox(meshInput.Reason().empty() ? segFile : meshInput);
  if (!rootWritten) e.RootsWritten.push_back(e.RootName);

  SetMessageText("Brevet input file " + Trimmed(e.MeshInputName) + " has been created.  File " +
                 Trimmed(e.SegFileName) + " contains" + " settings for QZO plus comments on how to modify them.");
  WarningBox(Messages.MessageText, 3, "Problem " + Trimmed(e.RootName) + " done.");
  return true;
}

// One problem; false when it was skipped (values refused, geometry faults,
// files not written).
bool RunProblem(int p) {
  EllCellTableData& t = EllCellTable;
  EllProblemData& e = EllProblem;

  e.CurrentProblem = p;
  e.SequenceNumber = t.SequenceNumber(p);
  ResetProblemConstants();
  CopyMaterialSettings(EllMaterialSettings);
  ProblemVariables.INFODATA = kEllColumns;

  e.RootPrefixLength = t.NumberOfCells <= 9 ? 4 : 3;
  e.RootName = EllRootName(t.NumberOfCells, t.FilenamePrefix(p), e.SequenceNumber);
  e.MeshInputName = e.RootName + ".QB";
  e.SegFileName = e.RootName + ".SEG";

  // Marked columns take the previous problem's value (itself already carried).
  if (p >= 2) {
    for (int c = 1; c <= kEllColumns; ++c)
      if (t.ValueMarks(p, c) != kMarkNone) t.InputTable(p, c) = t.InputTable(p - 1, c);
    CopyInputToWorkTable();
  }
  // After the carries, so that a marked normalisation is the carried one.
  ChooseNormalization(t.WorkTable(p, kEllE0Normalization), t.WorkTable(p, kEllE0TNormalization));

  if (!UsableValues(p)) return false;
  e.DesignFrequencyHz = t.WorkTable(p, kEllFrequency) * 1e6;
  if (!SetBetaAndLength(p)) return false;

  e.GeometryError = 0;
  return BuildProblemFiles(p);
}

}  // namespace

std::string EllRootName(int numberOfCells, const std::string& prefix, int sequenceNumber) {
  const std::size_t prefixLength = numberOfCells <= 9 ? 4 : 3;
  return Trimmed(IntegerText(numberOfCells)) + "C" + Trimmed(std::string_view(prefix).substr(0, prefixLength)) +
         Trimmed(IntegerText(sequenceNumber));
}

void RunEllform() {
  RunState.ProgramKeyword = "ELLFORM";
  RunState.TuningProgramName = "ELLFORM";
  RunState.TuningProgramKeyword = "ELLFORM";
  PreferenceFile.PreferenceSlot = kEllPreferenceSlot;
  ReadSettings();
  ReadPreferences();
  OpenProgramWindow(kEllPreferenceSlot, kMainWindowFlags);

  RunState.GeneratorName = "ELLoscen";
  StageFileNames.ProblemKindText = "SC cavity";
  ProblemVariablesData& v = ProblemVariables;
  v.PI = 4.0 * std::atan(1.0);
  v.CLIGHT = kSpeedOfLight;
  v.FMU0 = 4.0 * v.PI * 1e-7;
  v.EPS0 = 1.0 / (v.FMU0 * 8.987551787368176e16);
  EllProblem = EllProblemData();
  EllProblem.RadiansPerDegree = v.PI / 180.0;
  EllMaterialSettings = EllMaterialSettingsData();
  ResetProblemConstants();
  CopyMaterialSettings(EllMaterialSettings);
  EllSetupParameters = EllSetupParametersData();
  EventPoll.PollFactor = 0;

  SelectControlFile(kEllPreferenceSlot, {".ELL", ".ell"}, kFileFilter);
  // ELLFORM writes the mesh-generator inputs and segment files a chain
  // reads beside its control file: one run there at a time.
  HoldControlFileDirectory();
  ReadEllControlFile();
  CopyInputToWorkTable();

  if (EllCellTable.NumberOfCells < 3) {
    SetMessageText("The NumberOfCells setting must be 3 or more.  The ELLFORM code is not needed for fewer cells.");
    ErrorBox(Messages.MessageText, RunSettings.MessageTime);
    PollUserEvents("Exit");
    platform::ExitProgram(1);
  }

  int skipped = 0;
  for (int p = 1; p <= EllCellTable.EllProblemCount; ++p)
    if (!RunProblem(p)) ++skipped;

  PollUserEvents("Exit");
  SavePreferences(ControlFile.ControlFullPath, kEllPreferenceSlot);
  // A run in which a problem was skipped did not do all it was asked.
  platform::ExitProgram(skipped > 0 ? kExitProblemsSkipped : 0);
}

}  // namespace qz
