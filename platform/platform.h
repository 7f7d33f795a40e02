// Stand-in for the windowing kit: dialogs, one-shot timers, the event queue,
// the status bar and the single exit routine. Two back ends implement it: the
// terminal (the programs' default) and a scripted one for tests, in which
// answers, key presses and events are queued beforehand and nothing waits.
#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::platform {

// Event types, numbered as the programs test them.
enum class EventType {
  None = 0,
  KeyPress = 1,      // value: key code (27 = Escape)
  MenuChoice = 2,    // value: menu item
  Expose = 7,        // repaint request
  Resize = 8,        // repaint request
  CloseRequest = 9,  // window: the window asked to close (0 = main window)
  PushButton = 11,   // value: push-button identifier (2 = the cancel command)
  TimeOut = 12,      // value: timer identifier
  // A Ctrl-C where a person can answer the stop menu: a request to stop that
  // waits for the next loop that can pause.
  Interrupt = 97,
  // A signal that stops the whole run (value: SIGINT, SIGTERM or SIGHUP):
  // SIGTERM and SIGHUP always, SIGINT when no one can answer the stop menu
  // or when a second Ctrl-C comes while the first is still waiting.
  StopSignal = 98,
  // No one can answer the waiting dialog and no timer is pending: the dialog
  // takes the answer it would take on its own time-out.
  Unanswerable = 99,
};

struct Event {
  EventType type = EventType::None;
  int value = 0;
  int window = 0;
};

struct Button {
  int id = 0;
  std::string label;
};

// One dialog as the program shows it.
struct Dialog {
  int id = 0;
  std::string title;
  std::string text;
  std::vector<Button> buttons;
  // A Ctrl-C while it waits is reported as an Interrupt event (the stop
  // menu, where it stops the run now).
  bool interruptAnswers = false;
  int defaultButton = 0;  // the button that Enter answers; 0: the first
};

// The button that a typed answer picks: Enter the default button, else the
// button whose label starts with the answer's first letter; 0 for none.
int AnswerButton(const Dialog& dialog, std::string_view answer);

// What a back end must do.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void ShowDialog(const Dialog& dialog) = 0;
  virtual void HideDialog() = 0;
  // Waits for the next event of the shown dialog. Never waits when no one can
  // answer: returns the earliest pending time-out at once, or Unanswerable.
  virtual Event WaitEvent() = 0;
  // Takes the next pending event without waiting; false when there is none.
  virtual bool PeekEvent(Event& event) = 0;
  virtual void StatusBar(int part, const std::string& text) = 0;
  // A file-selection prompt; empty result = cancelled.
  virtual std::string SelectFile(const std::string& title, const std::string& filter,
                                 const std::string& initial) = 0;
  virtual void WindowOutText(int line, const std::string& text) = 0;
  virtual std::string InputText(const std::string& title, const std::string& label,
                                const std::string& initial) = 0;
  // Told of every timer that is set, with its duration as it was set.
  virtual void TimerSet(int /*id*/, std::int64_t /*milliseconds*/) {}
  // Ends the status line drawn last, before the program ends.
  virtual void EndStatusLine() {}
};

// One-shot timers. A duration of 0 or less sets none; one above
// kMaxTimerMilliseconds (about 24.8 days) runs that long. Setting an
// identifier that is pending restarts it.
inline constexpr std::int64_t kMaxTimerMilliseconds = INT32_MAX;
void SetTimer(int id, std::int64_t milliseconds);
void CancelTimer(int id);
bool TimerPending(int id);
void CancelAllTimers();

// Dialogs and events of the active back end.
void ShowDialog(const Dialog& dialog);
void HideDialog();
Event WaitEvent();
bool PeekEvent(Event& event);
// Parts 1 to 3 of the status bar; part 0 is a notice drawn before them, so
// that a narrow terminal cuts the parts, not the notice.
void StatusBar(int part, const std::string& text);
std::string SelectFile(const std::string& title, const std::string& filter,
                       const std::string& initial);

// The main window: the terminal is the main window, so its geometry is only
// what the program opened it with (-1 = none known).
struct WindowGeometry {
  int x = -1;
  int y = -1;
  int width = -1;
  int height = -1;
};
void OpenMainWindow(const WindowGeometry& geometry, int flags);
WindowGeometry MainWindowGeometry();
// The screen's size in pixels; 0 x 0 when there is no screen (the terminal).
struct ScreenDimensions {
  int width = 0;
  int height = 0;
};
ScreenDimensions ScreenSize();
int MainWindowFlags();
// Draws one text line of the main window (the progress lines of a run).
void WindowOutText(int line, const std::string& text);
// Sets the font of the window's text (ignored by the terminal).
void SetWindowFont(int style, int width, int height);
// Asks for one value in a small input dialog; empty = cancelled.
std::string InputText(const std::string& title, const std::string& label, const std::string& initial);

// The kit's message box with OK and Cancel: true for OK; Cancel, closing it,
// or no one to answer it give false.
bool AskOkCancel(const std::string& title, const std::string& text);

// Back-end selection; the terminal is the default.
void UseTerminal();
struct ScriptedBackend;
ScriptedBackend& UseScripted();  // fresh scripted back end, made active

// The scripted back end: tests queue events and read back what was shown.
struct ScriptedBackend : Backend {
  std::deque<Event> queue;             // answers, keys, menu choices, requests
  std::deque<std::string> fileAnswers; // answers of the file-selection prompt
  // Answers typed at the shown dialog, as at a terminal ("" is Enter); taken
  // after the queued events.
  std::deque<std::string> typedAnswers;
  std::vector<std::string> fileDialogInitials;  // the initial name of each file prompt
  std::vector<Dialog> shown;           // every dialog shown, in order
  std::vector<std::string> statusTexts;
  std::vector<int> statusParts;  // the status-bar part of each text
  std::deque<std::string> inputAnswers;  // answers of the input dialogs
  std::vector<std::pair<int, std::string>> windowTexts;
  std::vector<std::pair<int, std::int64_t>> timers;  // every timer set: identifier, milliseconds
  int hidden = 0;

  void Push(EventType type, int value = 0, int window = 0) { queue.push_back({type, value, window}); }
  void PushButtonPress(int id) { Push(EventType::PushButton, id); }
  void PushTimeOut(int id) { Push(EventType::TimeOut, id); }

  void ShowDialog(const Dialog& dialog) override;
  void HideDialog() override;
  Event WaitEvent() override;
  bool PeekEvent(Event& event) override;
  void StatusBar(int part, const std::string& text) override;
  std::string SelectFile(const std::string& title, const std::string& filter,
                         const std::string& initial) override;
  void WindowOutText(int line, const std::string& text) override;
  std::string InputText(const std::string& title, const std::string& label,
                        const std::string& initial) override;
  void TimerSet(int id, std::int64_t milliseconds) override { timers.emplace_back(id, milliseconds); }
};

// Thrown by ExitProgram while the scripted back end is active, so that a test
// sees the end of the program (and its exit code) without losing the process.
struct ProgramExit {
  int code;
};

// Exit codes of a run stopped as a whole: by the user (the stop menu's abort
// of the session, or SIGINT with no one to answer the menu), by SIGTERM and
// by SIGHUP (the terminal closed).
inline constexpr int kExitStopped = 130;
inline constexpr int kExitTerminated = 143;
inline constexpr int kExitHangUp = 129;

// Exit code of a run refused because another run holds what it would write:
// its directory (a run of the chain) or its control file ("try again
// later").
inline constexpr int kExitTryAgainLater = 75;

// The exit code of a run that the stop signal ends, and the signal's name
// ("SIGINT", "SIGTERM", "SIGHUP").
int StopExitCode(int signalNumber);
const char* StopSignalName(int signalNumber);

// Blocks the stop signals (SIGINT, SIGTERM, SIGHUP) in the calling thread;
// the mask before is kept in `kept` when given.
void BlockStopSignals(sigset_t* kept = nullptr);

// Registers a routine that ExitProgram runs before the process ends (closing
// and flushing every open file). The routines run in the reverse order of
// their registration, so that one may still use what an earlier one closes.
void AddExitHook(std::function<void()> hook);

// A fault that lets the run go on but must not end it as a success: a later
// end with code 0 ends with this code instead.
void MarkRunFailed(int code);

// The single way the process ends. Unless the end was decided before, it is
// decided here first (the end routine, else a pending stop signal's code);
// then the exit hooks run, the standard streams are flushed and the process
// exits with the code (or with the code MarkRunFailed set, in place of 0).
[[noreturn]] void ExitProgram(int code);

// Decides the end of the run: the stop signals are blocked in this thread
// from now on (the solver's helpers never take them), so that the stop
// signals pending now are all the run will ever see. Idempotent.
void DecideEndOfRun();
bool EndDecided();

// The program's routine that decides the end of the run: it calls
// DecideEndOfRun and takes a pending stop request through the stop path (it
// then does not return).
using EndRoutine = void (*)();
void SetEndRoutine(EndRoutine routine);

// Catches SIGINT, SIGTERM and SIGHUP from now on (the terminal back end
// only), and ignores SIGXFSZ and SIGPIPE, so that a write past the file-size
// limit fails as one to a full disk does and one to a pipe without a reader
// fails with EPIPE. The handlers only note the signal; the next
// peek of the events reports it.
void CatchStopSignals();

// The signal that stops the run now: SIGTERM or SIGHUP (the first that
// came), or SIGINT with no one to answer the stop menu or for a second
// Ctrl-C; 0 for none.
int StopNowSignal();
// As StopNowSignal, and SIGINT also for a Ctrl-C still waiting for the stop
// menu. The exit routine ends with its signal's exit code.
int PendingStopSignal();

// Ends the run through the stop path when a stop signal stops it now
// (StopNowSignal); nothing once the end is decided. Long reads call it
// between their pieces, so that an endless input still serves a stop.
void StopIfSignalled();

// The Ctrl-C that the program has taken as its request to stop (the stop
// menu opens for it); a second one that came meanwhile stays.
void TakeInterrupt();

// The routine that ends the run when a stop signal ends a box or a prompt
// (it does not return); without one the program ends with the signal's code.
using StopRoutine = void (*)(int signalNumber);
void SetStopRoutine(StopRoutine routine);

// The program's command-line arguments; entry 0 is the program's own path.
void SetProgramArguments(int argc, char** argv);
void SetProgramArguments(std::vector<std::string> arguments);
const std::vector<std::string>& ProgramArguments();

// True when a person can answer at the terminal (stdin and stderr are ttys).
bool Interactive();

// What a directory lies on, for the choice of a place for scratch files.
enum class DirectoryKind { Unknown, Missing, Local, Memory, Remote, ReadOnly };
DirectoryKind QueryDirectoryKind(const std::string& path);
// KB (1024 bytes) an unprivileged process may still write there; -1 when the
// query fails.
std::int64_t DirectoryFreeKB(const std::string& path);
// MemAvailable of the system in KB; -1 when it cannot be read.
std::int64_t AvailableMemoryKB();

}  // namespace qz::platform
