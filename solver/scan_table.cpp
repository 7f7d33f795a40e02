#include "solver/scan_table.h"

#include <filesystem>
#include <system_error>

#include "common/files/file_replacement.h"
#include "common/run/errors.h"
#include "common/run/files.h"
#include "common/text/fortran_format.h"
#include "common/text/line_reader.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "common/run/event_poll.h"
#include "platform/platform.h"
#include "solver/solver_data.h"

namespace qz {

namespace {

constexpr const char* kTableName = "OscenScan.TBL";
constexpr const char* kOldTableName = "OscenScan.OLD";
constexpr std::size_t kOldLineLength = 200;

// The new table, written beside the old one until it is ended.
FileReplacement& ScanTableFile() {
  static FileReplacement file;
  return file;
}

// The next line of the old table; false at its end, on a read error or at a
// line longer than 200 characters.
bool ReadOldLine(std::string& line) { return ReadUnitLine(kSecondTableUnit, line, kOldLineLength) == 0; }

// Reads up to the line that is the keyword (upper-cased, trailing blanks
// ignored); false when the old table ends first.
bool FindKeyword(std::string_view keyword) {
  std::string line;
  while (ReadOldLine(line)) {
    UpperCase(line);
    if (SameText(line, keyword)) return true;
  }
  return false;
}

// The line after the keyword, as written.
bool ValueAfter(std::string_view keyword, std::string& value) { return FindKeyword(keyword) && ReadOldLine(value); }

// Copies the rows of OscenScan.OLD to the new table when its title, subtitle
// and footer are those of the current problem.
void CarryOverRows(const ScanTableTexts& texts) {
  if (!OpenTextUnit(kSecondTableUnit, kOldTableName, UnitMode::Read)) return;
  std::string title, subtitle, footer;
  if (ValueAfter("TITLE", title) && ValueAfter("SUBTITLE", subtitle) && ValueAfter("RIGHTFOOTER", footer) &&
      Fixed(title, 120) == Fixed(texts.Title, 120) && Fixed(subtitle, 120) == Fixed(texts.Subtitle, 120) &&
      Fixed(footer, 80) == Fixed(texts.Footer, 80) && FindKeyword("DATA")) {
    std::string line;
    while (ReadOldLine(line)) {
      UpperCase(line);
      if (SameText(line, "ENDDATA")) break;
      WriteUnitLine(kTableUnit, TrimRight(line));
    }
  }
  CloseUnit(kSecondTableUnit);
}

}  // namespace

ScanTableTexts CurrentScanTableTexts() {
  const ProblemVariablesData& pv = ProblemVariables;
  ScanTableTexts texts;
  texts.Title = Trimmed(RunState.StageName) + " frequency scan from run on file " +
                Trimmed(StageFileNames.InputFilePath);
  if (texts.Title.size() > 120) texts.Title.resize(120);
  texts.Subtitle = "Problem title line 1: " + Trimmed(ProblemTitle.TitleLines(1));
  if (texts.Subtitle.size() > 120) texts.Subtitle.resize(120);
  texts.Footer = "Drive K,L =" + fortran::I(pv.KDRI, 4) + "," + fortran::I(pv.LDRI, 4) + "  Bounds (UpLoRtLf) = " +
                 fortran::I(pv.NBSUP, 1) + fortran::I(pv.NBSLO, 1) + fortran::I(pv.NBSRT, 1) +
                 fortran::I(pv.NBSLF, 1);
  texts.Footer = Fixed(texts.Footer, 80);
  return texts;
}

namespace {

// A scan-table file that could not be kept or written: said on the run log
// and in a box; the run ends as failed (exit 2).
void ReportScanTableFailure(const std::string& text) { RunFailureWarning(text, 2); }

}  // namespace

void StartScanTable() {
  const ScanTableTexts texts = CurrentScanTableTexts();
  FileReplacement& file = ScanTableFile();
  file.Abandon();
  // The new table's name is checked first: a table that cannot be written
  // leaves the old one and its copy as they are.
  if (!file.Open(kTableUnit, kTableName)) {
    ReportScanTableFailure("File " + std::string(kTableName) + " could not be created or written: " + file.Reason() +
                           ". The RF solver does not write its scan table.");
    return;
  }
  // The old table is kept as OscenScan.OLD; when it cannot be, the old
  // table stays where it is and no new one is written. A device or a pipe
  // at the old table's name is no table to keep: it is said, and the new
  // table is written as it can be.
  if (FileExists(kTableName)) {
    std::string reason;
    const std::error_code failure = CopyFileReplacing(kTableName, kOldTableName, &reason);
    if (failure == FileRefusal::kCopyStopped) {
      file.Abandon();
      StopIfPending();
      return;
    }
    if (failure == FileRefusal::kSourceNotRegular) {
      SetMessageText("File " + std::string(kTableName) + " is not copied to " + kOldTableName + ": " + reason + ".");
      LogFileFailure(Messages.MessageText);
      WarningBox(Messages.MessageText, RunSettings.MessageTime, std::string("Warning"));
    } else if (failure) {
      file.Abandon();
      ReportScanTableFailure("File " + std::string(kOldTableName) + " could not be created or written: " + reason +
                             ". The RF solver keeps the scan table " + kTableName + " as it is.");
      return;
    }
  }
  RfSolverState.ScanTableOpen = 1;
  // A run stopped while the table is open ends it as the search would.
  RunState.ScanRunning = 1;
  EndScanTableHook = &EndScanTable;

  // Lines followed by one (+) or two (++) empty lines.
  const auto line = [](std::string_view text, int emptyLines = 0) {
    WriteUnitLine(kTableUnit, TrimRight(text));
    for (int i = 0; i < emptyLines; ++i) WriteUnitLine(kTableUnit, "");
  };
  line("Center");
  line("Title");
  line(texts.Title);
  line("SubTitle");
  line(texts.Subtitle, 1);
  line("RightFooter");
  line(texts.Footer, 2);
  line("Markersize -0.4");
  line("Abscissa 1");
  line("Ordinate 3", 1);
  line("Titles");
  for (const char* title : {"Frequency", "k^2", "D(k^2)", "dH1"}) line(title);
  line("EndTitles", 1);
  line("AxisLabels");
  for (const char* label : {"Frequency (MHz)", "k^2", "D(k^2)", "dH1"}) line(label);
  line("EndLabels", 1);
  line("CurveLabels");
  for (const char* label : {"freq", "k^2", "D(k^2)", "dH1"}) line(label);
  line("EndLabels", 1);
  line(";Frequency        k^2            D(k^2)         dH1");
  line("Data");
  if (FileExists(kOldTableName)) CarryOverRows(texts);
}

void AppendScanLine() {
  if (!ScanTableFile().IsOpen()) return;
  const ProblemVariablesData& pv = ProblemVariables;
  std::string row;
  for (double value : {pv.FREQ, pv.XKSQ, RfSolverState.DriveBeforeRadius, RfSolverState.DriveFieldChange})
    fortran::AppendE(row, value, 15, 7, 0, 1);
  WriteUnitLine(kTableUnit, row);
}

void EndScanTable() {
  if (RfSolverState.ScanTableOpen != 1) return;
  FileReplacement& file = ScanTableFile();
  if (file.IsOpen()) {
    WriteUnitLine(kTableUnit, "EndData");
    WriteUnitLine(kTableUnit, "EndFile");
    if (!file.Commit())
      ReportScanTableFailure("File " + std::string(kTableName) + " could not be created or written: " + file.Reason() +
                             ".");
  }
  RfSolverState.ScanTableOpen = 0;
  RunState.ScanRunning = 0;
}

}  // namespace qz
