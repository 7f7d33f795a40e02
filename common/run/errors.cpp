/*
 * Turns error and warning numbers into listing lines, run-log blocks and dialog boxes. A raising
 * function stores its number and text in the shared Messages area, writes to the listing, and then
 * shows a box whose title is built from the stored number. ErrorNumber stays set after the box
 * closes, and the report at the end of a stage chain reads it to write the log block and, after a
 * user's stop, to ask about the remaining problems. MessageLines is scratch space shared by the
 * block writers, so each report clears the lines it is going to use. The boxes wait in their own
 * event loops until a button, a timer or an unanswerable dialog ends them.
 */
#include "common/run/errors.h"

#include "common/run/run_log.h"

#include <cstdint>
#include <cstdio>

#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/text/line_reader.h"
#include "common/text/number_format.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "resources/dialogs.h"

namespace qz {

// One instance for the whole run. Each new text overwrites the previous one, so anything needed
// later has to be logged or copied first.
MessageArea Messages;

namespace {

using resources::kInformationDialog;
using resources::kQuestionDialog;
constexpr int kOk = resources::kButtonOk;
constexpr int kCancelCommand = resources::kButtonCancel;
constexpr int kYes = resources::kButtonYes;
constexpr int kNo = resources::kButtonNo;
// Error box and question share timer 1, so an exit from either that leaves the timer running could
// let its time-out close the other early.
constexpr int kErrorTimer = 1;
constexpr int kWarningTimer = 2;
constexpr int kQuestionTimer = 1;

std::string NumberText(int n) { return Trimmed(IntegerText(n)); }

// A box's time in milliseconds, in 64 bits: any int number of seconds fits.
std::int64_t Milliseconds(int seconds) { return std::int64_t{seconds} * 1000; }

void WriteRunLog(std::string_view line) { WriteUnitLine(kRunLogUnit, line); }

// The blank line sets the entry apart from the listing above it. With the number in 4 columns, 310
// gives "Error 310". A unit that is not open gets nothing, and the caller still goes on to its
// box.
void WriteSite(const char* kind, int number, const std::vector<std::string>& lines, int unit) {
  if (!UnitOpen(unit)) return;
  WriteUnitLine(unit, "");
  WriteUnitLine(unit, std::string(kind) + fortran::I(number, 4));
  for (const auto& line : lines) WriteUnitLine(unit, line);
}

}  // namespace

// Starts with every warning shown and then switches off the ranges below, both ends included: 135
// to 142 hides eight warnings. A hidden warning still reaches the listing, since only the box
// depends on the flag.
IndexedArray<int, 101, 220> MessageArea::InitialShowFlags() {
  IndexedArray<int, 101, 220> flags;
  flags.Fill(1);
  auto hide = [&](int from, int to) {
    for (int n = from; n <= to; ++n) flags(n) = 0;
  };
  hide(110, 110);
  hide(126, 126);
  hide(135, 142);
  hide(150, 150);
  hide(155, 161);
  hide(172, 180);
  hide(183, 183);
  hide(191, 191);
  hide(211, 220);
  return flags;
}

void SetMessageText(std::string_view text) { Messages.MessageText.assign(text.substr(0, kMessageTextLength)); }

// The line must be within 1..12, the bounds of MessageLines. A text shorter than the limit is
// stored whole, because substr stops at its end.
void SetMessageLine(int line, std::string_view text) {
  Messages.MessageLines(line).assign(text.substr(0, kMessageLineLength));
}

void ErrorBox(std::string_view text, int seconds) {
  std::string title = "Error";
  // The number comes from Messages, not from a parameter, so it has to be set before the call.
  // With 0, as in a failed read before any numbered error, the title is plain "Error".
  if (Messages.ErrorNumber > 100) title += " " + fortran::I(Messages.ErrorNumber, 3);
  platform::ShowDialog({kInformationDialog, title, Trimmed(text), {{kOk, "OK"}}});
  platform::SetTimer(kErrorTimer, Milliseconds(seconds));
  for (;;) {
    platform::Event event = platform::WaitEvent();
    switch (event.type) {
      case platform::EventType::PushButton:
        if (event.value == kOk) {
          platform::HideDialog();
          platform::CancelTimer(kErrorTimer);
          return;
        }
        if (event.value == kCancelCommand) {
          platform::HideDialog();
          platform::CancelTimer(kErrorTimer);
          platform::ExitProgram(1);
        }
        break;
      case platform::EventType::TimeOut:
        if (event.value == kErrorTimer) {
          platform::HideDialog();
          return;
        }
        break;
      // With no one to answer, the box counts as acknowledged and the caller continues, just as
      // after OK or the time-out.
      case platform::EventType::Unanswerable:
        platform::HideDialog();
        platform::CancelTimer(kErrorTimer);
        return;
      default:
        break;
    }
  }
}

void WarningBox(std::string_view text, int seconds, std::optional<std::string> title,
                std::optional<int> /*displayType*/) {
  std::string boxTitle;
  if (title) {
    boxTitle = Trimmed(title->substr(0, std::min<std::size_t>(title->size(), 64)));
  } else {
    boxTitle = "Warning";
    if (Messages.WarningNumber > 100) boxTitle += " " + fortran::I(Messages.WarningNumber, 3);
  }
  // Leaves before a dialog or timer exists, so no-screen runs never wait here.
  if (RunSettings.NoScreenMode != 0) return;
  platform::ShowDialog({kInformationDialog, boxTitle, Trimmed(text), {{kOk, "OK"}}});
  // Zero or negative seconds set no timer; the box then stays until a button closes it or it
  // proves unanswerable. ErrorBox differs in setting its timer for any value.
  if (seconds > 0) platform::SetTimer(kWarningTimer, Milliseconds(seconds));
  for (;;) {
    platform::Event event = platform::WaitEvent();
    bool closed = (event.type == platform::EventType::PushButton &&
                   (event.value == kOk || event.value == kCancelCommand)) ||
                  event.type == platform::EventType::Unanswerable;
    if (closed) {
      // A box closed by a button takes its timer with it, so that the
      // time-out cannot end a later box.
      platform::HideDialog();
      platform::CancelTimer(kWarningTimer);
      return;
    }
    if (event.type == platform::EventType::TimeOut && event.value == kWarningTimer) {
      platform::HideDialog();
      return;
    }
  }
}

// Logs the text and marks the run failed before showing the box, so neither depends on how long
// the box stays open. The title is passed explicitly because the default would add the number of
// an earlier, unrelated warning. WarningNumber is left alone.
void RunFailureWarning(std::string_view text, int exitCode) {
  SetMessageText(text);
  LogFileFailure(Messages.MessageText);
  platform::MarkRunFailed(exitCode);
  if (RunSettings.NoScreenMode == 0) {
    WarningBox(Messages.MessageText, RunSettings.MessageTime, std::string("Warning"));
    return;
  }
  // A stderr that cannot be written changes nothing: the run log has the text.
  const std::string program = Trimmed(RunState.TuningProgramName);
  std::fprintf(stderr, "%s%s%s\n", program.c_str(), program.empty() ? "" : ": ", Trimmed(Messages.MessageText).c_str());
  std::fflush(stderr);
}

void WriteMessageBlock(int count) {
  if (!UnitOpen(kRunLogUnit)) return;
  count = std::min(count, 12);  // there are twelve message lines
  int m = 0;
  // The rule takes the longest trimmed length: lines of 40 and 62 characters get 62 dashes above
  // and below.
  for (int i = 1; i <= count; ++i) m = std::max(m, TrimmedLength(Messages.MessageLines(i)));
  std::string rule(static_cast<std::size_t>(m), '-');
  WriteRunLog(rule);
  for (int i = 1; i <= count; ++i) WriteRunLog(TrimRight(Messages.MessageLines(i)));
  WriteRunLog(rule);
}

int CatalogueMessageLines(int number) {
  for (int i = 2; i <= 4; ++i) Messages.MessageLines(i).clear();
  // The catalogue is asked only for numbers in 100..700; others take the same path as a number
  // without a title.
  std::string_view title = number >= 100 && number <= 700 ? ErrorCatalogue(number) : std::string_view();
  if (IsBlank(title)) {
    SetMessageLine(2, "No information available for error code" + fortran::I(number, 4) + ".");
    return 2;
  }
  std::string stage = Trimmed(RunState.StageName).substr(0, 102);
  SetMessageLine(2, "Program " + stage + " reports the following error.");
  // Split the title at the first blank at or after column 53.
  std::string full = Fixed(title, kMessageLineLength);
  std::size_t blank = full.find(' ', 52);
  std::size_t p = blank == std::string::npos ? 52 : blank + 1;  // 1-based column of the split
  SetMessageLine(3, TrimRight(full.substr(0, p - 1)));
  SetMessageLine(4, TrimRight(full.substr(p)));
  return IsBlank(Messages.MessageLines(4)) ? 3 : 4;
}

std::vector<std::string> WrappedMessageLines(std::string_view line) {
  std::vector<std::string> lines;
  std::string rest(line);
  while (rest.size() > kMessageLineLength) {
    // A blank at index 110 still counts, since the text before it fills exactly 110 characters.
    // For 150 characters with the last usable blank at index 104, the first line has 104 and the
    // rest becomes 46 with its indent.
    std::size_t cut = rest.rfind(' ', kMessageLineLength);
    // Without a blank at 20 or later, as in a long path, the line is split at the full width. The
    // lower limit also keeps the loop moving: cutting at a continued line's own indent would leave
    // the same rest again.
    if (cut == std::string::npos || cut < 20) cut = kMessageLineLength;
    lines.push_back(rest.substr(0, cut));
    const std::size_t next = rest.find_first_not_of(' ', cut);
    if (next == std::string::npos) return lines;
    rest = " " + rest.substr(next);
  }
  lines.push_back(rest);
  return lines;
}

void LogFileFailure(std::string_view text) {
  if (!UnitOpen(kRunLogUnit)) return;
  // The leading blank gives the first line the same indent as the continued ones.
  for (const std::string& line : WrappedMessageLines(" " + std::string(text))) WriteUnitLine(kRunLogUnit, line);
}

void ReportStageError(std::string_view programName, int lastProblem, int currentProblem, int lastItem,
                      int currentItem) {
  int n = Messages.ErrorNumber;
  if (n > 0) {
    for (int i = 1; i <= 12; ++i) Messages.MessageLines(i).clear();
    SetMessageLine(1, "Quazel programs aborted with Error " + NumberText(n).substr(0, 72) + ".");
    int count = 1;
    if (n >= 100) {
      CatalogueMessageLines(n);
      for (int i = 2; i <= 4; ++i)
        if (!IsBlank(Messages.MessageLines(i))) ++count;
    }
    WriteMessageBlock(count);
  }
  bool problemsLeft = lastProblem > currentProblem || lastItem > currentItem;
  // Other errors return here without a question, as does a stop on the last problem, where nothing
  // is left to abandon.
  if (StoppedByUser(n) && problemsLeft) {
    std::string program = Trimmed(programName);
    SetMessageText("Do you wish to abort the entire " + program + " session?");
    // Enter answers No, as the time-out does: Yes, which ends the session, needs its key.
    platform::ShowDialog(
        {kQuestionDialog, Fixed(programName, 8), Messages.MessageText, {{kYes, "Yes"}, {kNo, "No"}}, false, kNo});
    platform::SetTimer(kQuestionTimer, Milliseconds(RunSettings.MessageTime));
    for (;;) {
      platform::Event event = platform::WaitEvent();
      if (event.type == platform::EventType::PushButton && event.value == kYes) {
        platform::HideDialog();
        platform::CancelTimer(kQuestionTimer);
        // The program's closing lines come before this one, which names what stopped the run.
        if (StopLogHook != nullptr) StopLogHook();
        WriteRunLog("Aborting the rest of the " + program + " session.");
        platform::ExitProgram(platform::kExitStopped);
      }
      bool no = (event.type == platform::EventType::PushButton && event.value == kNo) ||
                (event.type == platform::EventType::TimeOut && event.value == kQuestionTimer) ||
                event.type == platform::EventType::Unanswerable;
      if (no) {
        platform::HideDialog();
        platform::CancelTimer(kQuestionTimer);
        WriteRunLog("Continuing with the next problem.");
        return;
      }
      if (event.type == platform::EventType::PushButton) platform::HideDialog();
    }
  }
}

void ReportReadError(std::string_view fileName) {
  for (int i = 1; i <= 12; ++i) Messages.MessageLines(i).clear();
  std::string name = Trimmed(fileName);
  if (FieldTable.LineStatus == -93) {
    // The position counts from 1, hence the subtraction below; one outside the buffer shows a
    // blank instead of reading past its ends.
    int column = FieldTable.SignPosition;
    char sign = column >= 1 && column <= static_cast<int>(FieldTable.LineBuffer.size())
                    ? FieldTable.LineBuffer[column - 1]
                    : ' ';
    SetMessageLine(1, "An error has occurred reading the following line:");
    SetMessageLine(2, "\"" + Trimmed(std::string_view(FieldTable.RawLine).substr(0, 60)) + "\"");
    SetMessageLine(3, "Isolated character \"" + std::string(1, sign) + "\" at position " + NumberText(column) +
                          " is not a valid entry.");
    WriteMessageBlock(3);
    SetMessageText(Trimmed(Messages.MessageLines(1)) + " " + Trimmed(Messages.MessageLines(2)) + "  " +
                   Messages.MessageLines(3));
  } else if (FieldTable.LineStatus == -92) {
    SetMessageLine(1, "Unexpected end of file " + name + ".");
    WriteMessageBlock(1);
    SetMessageText("The program has reached the end of file " + name + " unexpectedly.");
  } else {
    SetMessageLine(1, "Error reading file " + name + ".");
    WriteMessageBlock(1);
    SetMessageText("An error has occurred reading file " + name + ".");
  }
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
  CloseRunLog();
  // A fault in a control file is a failure: exit code 1.
  platform::ExitProgram(1);
}

void RaiseError(int number, const std::vector<std::string>& listingLines, std::string_view boxText,
                int listingUnit) {
  // Set first because ErrorBox builds its title from it. The function returns to its caller, which
  // has to end the stage itself.
  Messages.ErrorNumber = number;
  WriteSite("Error", number, listingLines, listingUnit);
  SetMessageText(boxText);
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
}

void RaiseWarning(int number, const std::vector<std::string>& listingLines, std::string_view boxText,
                  int listingUnit) {
  Messages.WarningNumber = number;
  WriteSite("Warning", number, listingLines, listingUnit);
  SetMessageText(boxText);
  // The range test comes first because WarningShowFlags holds only 101..220. A number outside it
  // is written to the listing without a box.
  if (number >= 101 && number <= 220 && Messages.WarningShowFlags(number) == 1)
    WarningBox(Messages.MessageText, RunSettings.MessageTime);
}

}  // namespace qz
