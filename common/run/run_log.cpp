#include "common/run/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/run/code_family_header.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/files/file_checks.h"
#include "common/files/file_replacement.h"
#include "common/run/files.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/files/protected_files.h"
#include "common/files/run_lock.h"
#include "common/run/preferences.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz {

ControlFileData ControlFile;

namespace {

constexpr int kTableControlUnit = 31;
constexpr int kStageUnit77 = 77;

std::string NowText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return fortran::I(local.tm_mon + 1, 2, 2) + "-" + fortran::I(local.tm_mday, 2, 2) + "-" +
         fortran::I(local.tm_year + 1900, 4) + "  " + fortran::I(local.tm_hour, 2, 2) + ":" +
         fortran::I(local.tm_min, 2, 2) + ":" + fortran::I(local.tm_sec, 2, 2);
}

void WriteLog(std::string_view line) { WriteUnitLine(kRunLogUnit, line); }

// A run log or a listing that could not be written fails the run.
constexpr int kExitRunLogFailed = 2;
bool runLogFaultReported = false;

void ReportRunLogFault(int error) {
  if (runLogFaultReported) return;
  runLogFaultReported = true;
  // The box is about the log, not about the error of the last stage.
  const int stageError = Messages.ErrorNumber;
  Messages.ErrorNumber = 0;
  SetMessageText("The run log " + ControlFile.RunLogPath + " could not be written: " + FileErrorText(error) +
                 ".  The run goes on; the log is not complete.");
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
  Messages.ErrorNumber = stageError;
  platform::MarkRunFailed(kExitRunLogFailed);
}

// Opens the run log so that every line reaches the file when it is written:
// the log can be watched while the run goes on, and a write that fails shows
// at once, not when the program ends.
bool OpenRunLog(const std::string& path, std::error_code& error) {
  const int descriptor = OpenForWriting(path, O_WRONLY | O_TRUNC, &error);
  if (descriptor < 0) return false;
  std::FILE* file = fdopen(descriptor, "w");
  if (file == nullptr) {
    error = SystemError(errno);
    close(descriptor);
    return false;
  }
  // No output of the run may write over its log.
  ProtectOpenFile(descriptor, path, "run log");
  std::setvbuf(file, nullptr, _IOLBF, BUFSIZ);
  AdoptUnitFile(kRunLogUnit, file, path, false);
  runLogFaultReported = false;
  // Whatever way the program ends, the log is closed and checked before the
  // other files are (the exit routines run last-registered first).
  static const bool hooked = [] {
    platform::AddExitHook([] { CloseRunLog(); });
    return true;
  }();
  (void)hooked;
  platform::CatchStopSignals();
  return true;
}

}  // namespace

void CheckRunLog() {
  if (UnitOpen(kRunLogUnit) && UnitWriteError(kRunLogUnit) != 0) ReportRunLogFault(UnitWriteError(kRunLogUnit));
}

void CloseRunLog() {
  if (!UnitOpen(kRunLogUnit)) return;
  const int error = CloseUnitChecked(kRunLogUnit);
  if (error != 0) ReportRunLogFault(error);
}

namespace {

// An output that leads into a directory another run holds ends the run as a
// second run there would: with 75, the refusal on stderr and in the run log.
void EndHeldElsewhere(const std::string& refusal) {
  std::fprintf(stderr, "%s: %s\n", Trimmed(RunState.TuningProgramName).c_str(), refusal.c_str());
  LogFileFailure(refusal);
  platform::ExitProgram(platform::kExitTryAgainLater);
}

}  // namespace

void HoldRunDirectory(const std::string& directory) {
  HeldElsewhereHook = EndHeldElsewhere;
  const std::string program = Trimmed(RunState.TuningProgramName);
  const DirectoryHoldResult hold = HoldOutputDirectory(directory);
  if (hold.outcome == DirectoryHold::Busy) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), OutputDirectoryBusyText(directory, hold.holder).c_str());
    platform::ExitProgram(platform::kExitTryAgainLater);
  }
  if (hold.outcome == DirectoryHold::Unprotected)
    std::fprintf(stderr, "%s: %s\n", program.c_str(), OutputDirectoryNotice().c_str());
}

void HoldControlFileDirectory() {
  std::string full;
  LocateFile(ControlFile.ControlFileName, full);
  const std::string directory = SplitPath(full.empty() ? Trimmed(ControlFile.ControlFileName) : full).directory;
  HoldRunDirectory(directory.empty() ? "." : directory);
}

void StartLogFile() {
  ControlFileData& c = ControlFile;
  int size = 0;
  std::string found = Trimmed(c.ControlFileName);
  FileDateStamp(found, c.ControlFullPath, c.ControlFileStamp, size);
  if (IsBlank(c.ControlFullPath)) c.ControlFullPath = found;
  // No file the run writes may be its control file.
  ClearProtectedFiles();
  ProtectFile(Trimmed(c.ControlFullPath), "control file");
  SweepKilledTemporaries(DirectoryPrefix(Trimmed(c.ControlFullPath)));
  // The layer's warnings (a file written whose directory could not be
  // synced) go to the run log as well as to stderr.
  FileWarningHook = LogFileFailure;

  int rootLength = 0;
  std::string extension;
  std::string root = SplitExtension(c.ControlFullPath, rootLength, extension);
  RunState.ControlExtension = extension;
  c.ControlFileName = extension.empty() ? root : root + "." + extension;

  // Every file opened later by a plain name lies in the control file's
  // directory. The names of the log and of the rewritten control file are
  // taken from one path after the change, so a refused change cannot split
  // them between two directories.
  std::string directory = DirectoryPrefix(Trimmed(c.ControlFullPath));
  int status = 1;
  if (!directory.empty())
    CheckDirectory(directory.size() > 1 ? directory.substr(0, directory.size() - 1) : directory, status);
  bool inCurrentDirectory = directory.empty() || status == 0;
  if (inCurrentDirectory) RelativePath(c.ControlFullPath, "", c.ControlFileName);
  std::string fullPath = Trimmed(c.ControlFullPath);
  SplitExtension(fullPath, rootLength, extension);

  std::string keyword = IsBlank(RunState.ProgramKeyword) ? RunState.TuningProgramKeyword : RunState.ProgramKeyword;
  NextNumberedName(inCurrentDirectory ? c.ControlFileName : fullPath, c.RewrittenControlName,
                   Trimmed(keyword).substr(0, 3));

  if (RunState.KeepsRunLog) {
    c.RunLogPath = fullPath.substr(0, static_cast<std::size_t>(rootLength)) + ".LOG";
    // A control file named as its run log would be overwritten before it is read.
    if (!ProtectedFileNamed(c.RunLogPath).empty()) {
      SetMessageText("The run log " + c.RunLogPath + " would overwrite the control file " + fullPath +
                     ".  Give the control file another name or extension.");
      ErrorBox(Messages.MessageText, RunSettings.MessageTime);
      platform::ExitProgram(1);
    }
    std::error_code error;
    if (!OpenRunLog(c.RunLogPath, error)) {
      SetMessageText("Cannot open the run log " + c.RunLogPath + ": " + FileErrorText(error) + ".");
      ErrorBox(Messages.MessageText, RunSettings.MessageTime);
      platform::ExitProgram(1);
    }
    CodeFamilyHeader(RunState.GeneratorName, kRunLogUnit);
    WriteLog("Program " + Trimmed(RunState.TuningProgramName) + "  " + Trimmed(EventPoll.ProgramVersion) +
             "  released " + EventPoll.ProgramReleaseDate);
    WriteLog("");
    c.RunStartText = NowText();
    WriteLog("Starting log file: " + Trimmed(c.RunLogPath) + " " + Trimmed(c.RunStartText));
    WriteLog("Control file: " + fullPath + " " + Trimmed(c.ControlFileStamp));
    if (OutputDirectoryHold() == DirectoryHold::Unprotected) WriteLog(OutputDirectoryNotice());
    if (IsBlank(RunSettings.SettingsFileFullPath)) {
      WriteLog("No QZ.INI file found.");
    } else {
      WriteLog("QZ.INI file: " + Trimmed(RunSettings.SettingsFileFullPath) + " " +
               Trimmed(RunSettings.SettingsFileStamp));
      for (const std::string& note : RunSettings.SettingsNotes) WriteLog(note);
      if (RunSettings.SettingsOpenStatus != 0) {
        std::string program = Trimmed(RunState.TuningProgramName);
        std::string logName = std::filesystem::path(c.RunLogPath).filename().string();
        RaiseWarning(201, {program + " failed to read above QZ.INI file.  It may in use by another program."},
                     program + " failed to read the QZ.INI file.  It may in use by another program.  File " +
                         logName + " has the complete path to the QZ.INI file the code attempted to read.",
                     kRunLogUnit);
        RunSettings.SettingsOpenStatus = 2;
      }
    }
  }

  c.LinesRead = 0;
  if (!OpenTextUnit(kStageInputUnit, fullPath, UnitMode::Read)) {
    SetMessageText("Cannot open the control file " + fullPath + ".");
    ErrorBox(Messages.MessageText, RunSettings.MessageTime);
    platform::ExitProgram(1);
  }
  SavePreferences(fullPath, PreferenceFile.PreferenceSlot);
}

std::string CurrentDateTimeText() { return NowText(); }

void NextNumberedName(std::string_view name, std::string& result, std::string_view defaultExtension) {
  std::string path = Trimmed(name);
  std::string directory = DirectoryPrefix(path);
  int rootLength = 0;
  std::string extension;
  std::string root = SplitExtension(path, rootLength, extension);
  if (IsBlank(extension)) extension = Trimmed(defaultExtension);
  RunState.ControlExtension = extension;

  int n = -1;
  std::size_t length = root.size();
  if (length > 2 && std::isdigit(static_cast<unsigned char>(root[length - 1])) &&
      std::isdigit(static_cast<unsigned char>(root[length - 2]))) {
    n = std::stoi(root.substr(length - 2));
    root.resize(length - 2);
  }
  // A name with nothing at it (no file, directory or link, a dangling one
  // included): past 99 the number takes three digits.
  do {
    ++n;
    result = directory + root + fortran::I(n, n > 99 ? 3 : 2, 2) + "." + extension;
  } while (!NothingAt(result));
}

bool WriteTableControlFile(const std::vector<int>& sequenceNumbers, const std::vector<std::string>& prefixes,
                           int count) {
  int rootLength = 0;
  std::string extension;
  std::string root = SplitExtension(ControlFile.ControlFileName, rootLength, extension);
  // Written beside the earlier table under a temporary name and renamed when
  // whole: a failed write leaves the earlier one as it was.
  const std::string name = root + ".RDV";
  FileReplacement file;
  const auto fail = [&name](const std::string& reason) {
    SetMessageText("The results-table control file " + name + " could not be written: " + reason + ".");
    ErrorBox(Messages.MessageText, RunSettings.MessageTime);
    if (UnitOpen(kRunLogUnit)) {
      WriteLog(" The results-table control file " + name + " could not be written:");
      WriteLog(" " + reason + ".");
    }
  };
  if (!file.Open(kTableControlUnit, name)) {
    fail(file.Reason());
    return false;
  }
  std::string program = Trimmed(RunState.TuningProgramName);
  auto write = [](std::string_view line) { WriteUnitLine(kTableControlUnit, line); };
  write("; Control file for program ReadVTI, written by " + program + ".");
  write("Title");
  const std::string& title = ControlFile.ControlTitleLines(1);
  write(IsBlank(title) ? "No title available from " + program + " control file." : Trimmed(title));
  write("Table_Type Short");
  write("Output_Filename=" + root + "_QZdata.out");
  write("Z_Reduction 1.0   ; change as required for power estimate in Voltrin");
  write("Files");
  for (int k = 1; k <= count && k <= static_cast<int>(prefixes.size()) &&
                  k <= static_cast<int>(sequenceNumbers.size());
       ++k)
    write(Trimmed(prefixes[static_cast<std::size_t>(k - 1)]) +
          Trimmed(IntegerText(sequenceNumbers[static_cast<std::size_t>(k - 1)])) + ".VTI");
  write("EndFiles");
  if (!file.Commit()) {
    fail(file.Reason());
    return false;
  }
  return true;
}

void CloseListing() {
  if (!UnitOpen(kListingUnit)) return;
  const std::string listing = UnitPath(kListingUnit);
  const int error = CloseUnitChecked(kListingUnit);
  if (error == 0) return;
  const std::string text = "The file " + listing + " could not be written: " + FileErrorText(error) + ".";
  LogFileFailure(text);
  const int stageError = Messages.ErrorNumber;
  Messages.ErrorNumber = 0;
  SetMessageText(text);
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
  Messages.ErrorNumber = stageError;
  platform::MarkRunFailed(kExitRunLogFailed);
}

void CloseStageFiles() {
  CloseListing();
  for (int unit : {kStageInputUnit, kTableUnit, kSecondTableUnit, kSolutionUnit, kStageUnit77}) CloseUnit(unit);
  if (CloseScratchFileHook != nullptr) CloseScratchFileHook();
  CloseUnit(kSecondScratchUnit, true);
  RunState.ScratchFileOpen = 0;
}

}  // namespace qz
