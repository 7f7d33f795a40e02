#include "common/run/event_poll.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/run/errors.h"
#include "common/text/number_format.h"
#include "common/run/preferences.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz {

EventPollData EventPoll;

namespace {

using resources::kAboutDialog;
using resources::kButtonCancel;
using resources::kButtonOk;
using resources::kStopMenuDialog;
constexpr int kStopMenuTimer = 1;

constexpr AboutText kFamilyAbout = {
    0, "About Torvel Quazel",
    "The Torvel Quazel family of this suite computes the fields of cylindrically symmetric "
    "accelerating cavities: a mesh generator, an RF field solver and a field post-processor, "
    "run one after the other by the tuning and construction programs."};

// The running program's row, when it handed one in.
std::optional<AboutText> ProgramAbout;

constexpr const char* kAboutNotice =
    "These programs are provided as they are, without warranty of any kind.  Check their results "
    "against known cases before relying on them in a design.";
constexpr const char* kAboutCredit = "RF Cavity Design Suite";

// Draws lines 1 to the newest and the blank line after it; the window below
// them stays clear.
void RedrawStatusLines() {
  for (int line = 1; line <= EventPoll.StatusLineIndex + 1 && line <= 33; ++line)
    platform::WindowOutText(line, EventPoll.StatusLines(line));
}

void StoreStatusLine(const std::string& text) {
  EventPollData& p = EventPoll;
  ++p.StatusLineIndex;
  if (p.StatusLineIndex > kStatusLineCount) {
    p.StatusLineIndex = p.StatusFirstLine;
  } else if (p.StatusRestart != 0) {
    p.StatusRestart = 0;
    p.StatusLineIndex = p.StatusFirstLine;
  } else if (p.StatusResume != 0) {
    p.StatusResume = 0;
    p.StatusLineIndex = p.StatusResumeLine;
  }
  p.StatusLines(p.StatusLineIndex) = Fixed(text, kStatusLineLength);
  for (int line = p.StatusLineIndex + 1; line <= kStatusLineCount; ++line) p.StatusLines(line).clear();
}

// Closes the scan table of an interrupted frequency scan (its writer, the
// RF solver, sets the hook with ScanRunning).
void EndScanTable() {
  if (EndScanTableHook != nullptr) EndScanTableHook();
}

// Asks whether to stop a running frequency scan: true for OK.
bool AskStopScan() {
  return platform::AskOkCancel("Stop frequency scan",
                               "Press OK to quit now, or press Cancel to continue.\nthe frequency scan.");
}

const AboutText* FindAboutText(int row) {
  if (row == kFamilyAbout.row) return &kFamilyAbout;
  if (ProgramAbout && ProgramAbout->row == row) return &*ProgramAbout;
  return nullptr;
}

// The notice of a stop request that waits for a loop that can pause. Its
// first words say how to stop at once, so that a narrow terminal keeps them.
constexpr const char* kStopRequestedText =
    "Ctrl-C again stops now. Stop requested: the stop menu opens at the next pause.";
constexpr int kStopNoticePart = 0;

// The stop request is served: the stop menu (or the scan's question) opened
// for it.
void ClearStopRequest() {
  if (EventPoll.StopRequestWaiting == 0) return;
  EventPoll.StopRequestWaiting = 0;
  RunState.EscapePressed = 0;
  platform::TakeInterrupt();
  platform::StatusBar(kStopNoticePart, "");
}

// The end of a run stopped by a signal or by a stop request that nothing
// served: the run log says so as its last line; the files of the problem in
// progress are closed as they stand, nothing of it is accepted (the stop
// line says so unless the program's closing lines said what it kept); the
// preferences are not saved. Once here, no later signal changes the end.
[[noreturn]] void StopRun(int signalNumber) {
  platform::DecideEndOfRun();
  // With the stop signals blocked, a close that waited for a reader that
  // stopped reading would never end.
  StopWaitingForReaders();
  EventPoll.StopRequestWaiting = 0;
  if (RunState.ScanRunning != 0) EndScanTable();
  if (RunState.ScratchFileOpen != 0 && CloseScratchFileHook != nullptr) CloseScratchFileHook();
  RunState.ScratchFileOpen = 0;
  const bool problemSaid = StopLogHook != nullptr && StopLogHook();
  if (UnitOpen(kRunLogUnit)) {
    WriteUnitLine(kRunLogUnit, "");
    WriteUnitLine(kRunLogUnit, std::string("Run stopped by ") + platform::StopSignalName(signalNumber) +
                                   (problemSaid ? "." : "; a problem not yet finished is not kept."));
  }
  CloseRunLog();
  if (StopNoticeHook != nullptr) StopNoticeHook(signalNumber);
  platform::ExitProgram(platform::StopExitCode(signalNumber));
}

// A request to stop (Ctrl-C, or Esc where a key reaches the program) lives
// until it is served: an armed loop reads EscapePressed and opens the stop
// menu, which serves it; or, with no loop armed, the frequency scan's
// question serves it. False while it still waits; the loop that disarms
// without reading the flag leaves it waiting for the next one, or for the
// end of the run, which stops.
bool ServeStopRequest() {
  if (RunState.EscapeArmed != 0) {
    RunState.EscapePressed = 1;
    return true;
  }
  if (RunState.ScanRunning == 0) return false;
  ClearStopRequest();
  if (AskStopScan()) {
    EndScanTable();
    QuitProgram();
  }
  return true;
}

// Raises the stop request of a Ctrl-C or an Esc; a second one while the
// first waits stops the run now.
bool RaiseStopRequest() {
  if (EventPoll.StopRequestWaiting != 0) StopRun(SIGINT);
  EventPoll.StopRequestWaiting = 1;
  const bool served = ServeStopRequest();
  if (EventPoll.StopRequestWaiting != 0) platform::StatusBar(kStopNoticePart, kStopRequestedText);
  return served;
}

// A signal or a stop request still pending takes the stop path.
void TakePendingStop() {
  if (const int signalNumber = platform::PendingStopSignal(); signalNumber != 0) StopRun(signalNumber);
  if (EventPoll.StopRequestWaiting != 0) StopRun(SIGINT);
}

}  // namespace

void QuitProgram() {
  // No solution file yet: there is no last file worth recording.
  if (!IsBlank(StageFileNames.SolutionFilePath))
    SavePreferences(StageFileNames.SolutionFilePath, PreferenceFile.PreferenceSlot);
  CloseUnit(kTableUnit);
  CloseUnit(kSecondTableUnit);
  CloseListing();
  if (RunState.ScratchFileOpen != 0 && CloseScratchFileHook != nullptr) CloseScratchFileHook();
  RunState.ScratchFileOpen = 0;
  platform::ExitProgram(0);
}

void PollUserEvents(std::string_view statusText) {
  std::string text = Trimmed(statusText);
  long peeks;
  if (text == "Exit") {
    text.clear();
    peeks = std::max(1L, 5000L * RunSettings.EXITDELAY);
  } else {
    peeks = std::max(1L, 5000L * EventPoll.PollFactor);
  }
  if (!text.empty()) StoreStatusLine(text);
  CheckRunLog();

  platform::Event event;
  if (EventPoll.StopRequestWaiting != 0) ServeStopRequest();
  for (long i = 0; i < peeks && platform::PeekEvent(event); ++i) {
    bool stop = false;
    switch (event.type) {
      case platform::EventType::Interrupt:
        stop = RaiseStopRequest();
        break;
      case platform::EventType::KeyPress:
        // An Esc while a request waits adds nothing to it.
        if (event.value == 27) stop = EventPoll.StopRequestWaiting != 0 ? ServeStopRequest() : RaiseStopRequest();
        break;
      case platform::EventType::MenuChoice:
        if (event.value == kMenuAboutFamily) {
          AboutBox(0);
        } else if (event.value == kMenuAboutProgram) {
          AboutBox(EventPoll.AboutIndex);
        } else if (event.value == kMenuExit) {
          if (RunState.ScanRunning != 0) EndScanTable();
          QuitProgram();
        }
        break;
      case platform::EventType::Expose:
      case platform::EventType::Resize:
        SetMainWindowFont();
        RedrawStatusLines();
        stop = true;
        break;
      case platform::EventType::CloseRequest:
        if (event.window == 0) {
          if (RunState.ScanRunning != 0) EndScanTable();
          QuitProgram();
        }
        break;
      case platform::EventType::StopSignal:
        StopRun(event.value);
      default:
        break;
    }
    if (stop) break;
  }
  if (!text.empty()) RedrawStatusLines();
}

void DecideEndOfRun() {
  if (platform::EndDecided()) return;
  platform::DecideEndOfRun();
  TakePendingStop();
}

namespace {
// The stop path of a box or prompt that a stop signal ended, and the end of
// every way out of the program.
const bool kStopRoutineSet = (platform::SetStopRoutine(&StopRun), platform::SetEndRoutine(&DecideEndOfRun), true);
}  // namespace

void StopIfPending() {
  if (!platform::EndDecided()) TakePendingStop();
}

void EscapeMenu(int cycle, std::string_view finishText) {
  ClearStopRequest();
  RunState.StopRequested = 0;
  RunState.FinishRequested = 0;
  std::string text;
  if (RunState.TuningMode != 0) {
    text = finishText.empty() ? EventPoll.SolverFinishText : std::string(finishText);
    text += " " + EventPoll.StopText;
  } else {
    text = "Choose Finish to stop on cycle " + Trimmed(IntegerText(cycle)) +
           ", save the solution, and then end the program normally.  Choose Stop to quit now without saving "
           "the solution.";
  }
  text += " (If you make no selection, the program will continue after 20 seconds.";
  platform::ShowDialog({kStopMenuDialog, "Escape Pressed", text,
                        {{kButtonStop, "Stop"}, {kButtonFinish, "Finish"}, {kButtonCancel, "Cancel"}},
                        true});
  platform::SetTimer(kStopMenuTimer, 20000);
  for (;;) {
    platform::Event event = platform::WaitEvent();
    // Ctrl-C at the open menu stops the run now.
    if (event.type == platform::EventType::Interrupt) {
      platform::HideDialog();
      platform::CancelTimer(kStopMenuTimer);
      StopRun(SIGINT);
    }
    if (event.type == platform::EventType::PushButton) {
      platform::HideDialog();
      if (event.value == kButtonStop) RunState.StopRequested = 1;
      if (event.value == kButtonFinish) RunState.FinishRequested = 1;
      if (event.value == kButtonStop || event.value == kButtonFinish || event.value == kButtonCancel) {
        platform::CancelTimer(kStopMenuTimer);
        return;
      }
    } else if ((event.type == platform::EventType::TimeOut && event.value == kStopMenuTimer) ||
               event.type == platform::EventType::Unanswerable) {
      platform::HideDialog();
      platform::CancelTimer(kStopMenuTimer);
      return;
    }
  }
}

void RegisterAboutText(const AboutText& about) {
  ProgramAbout = about;
  EventPoll.AboutIndex = about.row;
}

void AboutBox(int row) {
  const AboutText* about = FindAboutText(row);
  std::string title = about ? std::string(about->title) : "";
  std::string text = Trimmed(EventPoll.ProgramVersion) + " released " + Trimmed(EventPoll.ProgramReleaseDate);
  if (about) text += "\n\n" + std::string(about->description);
  text += "\n\n" + std::string(kAboutNotice) + "\n\n" + kAboutCredit;
  platform::ShowDialog({kAboutDialog, title, text, {{kButtonOk, "OK"}}});
  for (;;) {
    platform::Event event = platform::WaitEvent();
    if ((event.type == platform::EventType::PushButton && (event.value == kButtonOk || event.value == kButtonCancel)) ||
        event.type == platform::EventType::Unanswerable) {
      platform::HideDialog();
      return;
    }
  }
}

void SetMainWindowFont() {
  // The window is addressed in units 0..9999 both ways; the font keeps its
  // shape when the window is not square.
  constexpr int kPixelWidth = 10000;
  constexpr int kPixelHeight = 10000;
  double aspect = static_cast<double>(kPixelHeight) / kPixelWidth;
  platform::SetWindowFont(2, static_cast<int>(std::trunc(116 * aspect)), 276);
}

void IntegerInput(std::string_view title, std::string_view label, int& value, int minimum, int maximum) {
  std::string answer =
      platform::InputText(std::string(title), std::string(label), Trimmed(IntegerText(value)));
  std::string_view text = TrimRight(answer);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return;
  value = static_cast<int>(std::clamp<long long>(v, minimum, maximum));
}

void RealInput(std::string_view title, std::string_view label, double& value, double minimum) {
  std::string answer = platform::InputText(std::string(title), std::string(label), FormatReal(value));
  std::string_view text = TrimRight(answer);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  double v = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return;
  value = std::max(v, minimum);
}

}  // namespace qz
