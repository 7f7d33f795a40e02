/*
 * Passes dialogs, prompts and events to one active back end and keeps the process-wide state
 * around it: timer deadlines, exit hooks, the failure code and whether the end of the run is
 * decided. A stop signal reaches the program as an event in WaitEvent, or through a check after a
 * prompt or between the pieces of a long read; these paths go through the stop routine and then
 * ExitProgram. ExitProgram decides the end before it runs the hooks, so that a late signal can
 * still change the exit code but not interrupt the closing work. With the scripted back end active
 * it throws instead of ending the process.
 */
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <pthread.h>
#include <memory>
#include <unistd.h>

#include "platform/timers.h"

namespace qz::platform {

namespace {

// Replacing the slot's content destroys the former back end, so a reference from Active or
// UseScripted must not be kept across a new selection.
std::unique_ptr<Backend>& ActiveSlot() {
  static std::unique_ptr<Backend> active;
  return active;
}

std::vector<std::function<void()>>& ExitHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

bool scriptedActive = false;
int failedExitCode = 0;
WindowGeometry mainWindow;
int mainWindowFlags = 0;

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend();

namespace {
StopRoutine stopRoutine = nullptr;
EndRoutine endRoutine = nullptr;
// Once true, stop signals no longer change the outcome; only selecting a back end clears it.
bool endDecided = false;

// A box or prompt ended by a stop signal ends the run.
[[noreturn]] void StopFromDialog(int signalNumber) {
  // The stop routine is expected not to return; if it does, or none is set, the next line still
  // ends the run.
  if (stopRoutine != nullptr) stopRoutine(signalNumber);
  ExitProgram(StopExitCode(signalNumber));
}

// The check comes after the prompt has returned, so an answer given while a stop signal arrived is
// dropped.
std::string UnlessStopped(std::string answer) {
  if (const int signalNumber = StopNowSignal(); signalNumber != 0) StopFromDialog(signalNumber);
  return answer;
}
}  // namespace

void StopIfSignalled() {
  if (endDecided) return;
  if (const int signalNumber = StopNowSignal(); signalNumber != 0) StopFromDialog(signalNumber);
}

void CatchStopSignals() {
  if (!scriptedActive) InstallStopHandlers();
}

Backend& Active() {
  auto& slot = ActiveSlot();
  if (!slot) slot = MakeTerminalBackend();
  return *slot;
}

// Exit hooks and the stop and end routines survive a change of back end; timers and the recorded
// failure code do not.
void UseTerminal() {
  ActiveSlot() = MakeTerminalBackend();
  scriptedActive = false;
  failedExitCode = 0;
  endDecided = false;
  CancelAllTimers();
}

ScriptedBackend& UseScripted() {
  mainWindow = WindowGeometry();
  mainWindowFlags = 0;
  auto backend = std::make_unique<ScriptedBackend>();
  // Taken before the move, which empties the pointer but leaves the object at its address.
  ScriptedBackend& ref = *backend;
  ActiveSlot() = std::move(backend);
  scriptedActive = true;
  failedExitCode = 0;
  endDecided = false;
  CancelAllTimers();
  return ref;
}

void OpenMainWindow(const WindowGeometry& geometry, int flags) {
  mainWindow = geometry;
  mainWindowFlags = flags;
}
WindowGeometry MainWindowGeometry() { return mainWindow; }
ScreenDimensions ScreenSize() { return {}; }
int MainWindowFlags() { return mainWindowFlags; }
void WindowOutText(int line, const std::string& text) { Active().WindowOutText(line, text); }
void SetWindowFont(int, int, int) {}
std::string InputText(const std::string& title, const std::string& label, const std::string& initial) {
  return UnlessStopped(Active().InputText(title, label, initial));
}

bool AskOkCancel(const std::string& title, const std::string& text) {
  constexpr int kOk = 1;
  constexpr int kCancel = 2;
  ShowDialog({0, title, text, {{kOk, "OK"}, {kCancel, "Cancel"}}});
  // Other events, such as a key press or a time-out, are consumed and the box goes on waiting.
  for (;;) {
    const Event event = WaitEvent();
    const bool ok = event.type == EventType::PushButton && event.value == kOk;
    const bool cancel = (event.type == EventType::PushButton && event.value == kCancel) ||
                        event.type == EventType::CloseRequest || event.type == EventType::Unanswerable;
    if (ok || cancel) {
      HideDialog();
      return ok;
    }
  }
}

void SetStopRoutine(StopRoutine routine) { stopRoutine = routine; }
void SetEndRoutine(EndRoutine routine) { endRoutine = routine; }

// The codes follow the shell convention of 128 plus the signal number: SIGTERM (15) gives 143,
// SIGHUP (1) gives 129, and anything else counts as SIGINT (2), 130.
int StopExitCode(int signalNumber) {
  if (signalNumber == SIGTERM) return kExitTerminated;
  if (signalNumber == SIGHUP) return kExitHangUp;
  return kExitStopped;
}

const char* StopSignalName(int signalNumber) {
  if (signalNumber == SIGTERM) return "SIGTERM";
  if (signalNumber == SIGHUP) return "SIGHUP";
  return "SIGINT";
}

void BlockStopSignals(sigset_t* kept) {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signalNumber);
  // This adds to the calling thread's mask only; threads it starts later inherit the block, while
  // those already running keep their own masks.
  pthread_sigmask(SIG_BLOCK, &stops, kept);
}

void DecideEndOfRun() {
  if (endDecided) return;
  endDecided = true;
  // The scripted back end's signals are queued events; the test process
  // keeps its own.
  if (!scriptedActive) BlockStopSignals();
}

bool EndDecided() { return endDecided; }

void ShowDialog(const Dialog& dialog) { Active().ShowDialog(dialog); }

// With buttons OK (1) and Cancel (2), " c" gives 2, "x" gives 0 and a blank answer gives 1 unless
// a default is set. Where labels share a first letter, the earlier button wins.
int AnswerButton(const Dialog& dialog, std::string_view answer) {
  const std::size_t start = answer.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) {
    if (dialog.defaultButton != 0) return dialog.defaultButton;
    return dialog.buttons.empty() ? 0 : dialog.buttons[0].id;
  }
  // The cast matters because tolower is undefined for negative char values other than EOF.
  const int key = std::tolower(static_cast<unsigned char>(answer[start]));
  for (const Button& b : dialog.buttons)
    if (!b.label.empty() && std::tolower(static_cast<unsigned char>(b.label[0])) == key) return b.id;
  return 0;
}

void HideDialog() { Active().HideDialog(); }
Event WaitEvent() {
  const Event event = Active().WaitEvent();
  if (event.type == EventType::StopSignal) {
    // Once the end is decided (on the stop path too) a signal changes
    // nothing: the box ends at once, as one that nobody can answer.
    if (endDecided) return {EventType::Unanswerable, 0, 0};
    // The dialog is taken down first, since StopFromDialog does not return.
    HideDialog();
    StopFromDialog(event.value);
  }
  return event;
}
bool PeekEvent(Event& event) { return Active().PeekEvent(event); }
void StatusBar(int part, const std::string& text) { Active().StatusBar(part, text); }
std::string SelectFile(const std::string& title, const std::string& filter,
                       const std::string& initial) {
  return UnlessStopped(Active().SelectFile(title, filter, initial));
}

namespace {
std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}
}  // namespace

void SetProgramArguments(int argc, char** argv) { Arguments().assign(argv, argv + argc); }
void SetProgramArguments(std::vector<std::string> arguments) { Arguments() = std::move(arguments); }
const std::vector<std::string>& ProgramArguments() { return Arguments(); }

bool Interactive() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

void AddExitHook(std::function<void()> hook) { ExitHooks().push_back(std::move(hook)); }

void MarkRunFailed(int code) { failedExitCode = code; }

void ExitProgram(int code) {
  // A stop signal that came after the program's last look at its events
  // still ends the run as stopped, through the stop path while the run log
  // can take its stop line; once the end is decided no signal changes it.
  if (!endDecided) {
    // The end routine may itself take the stop path and never come back; the call after it does
    // nothing if the routine has already decided the end.
    if (endRoutine != nullptr) endRoutine();
    DecideEndOfRun();
    // Read only after the signals are blocked, so none can slip in between this look and the exit.
    if (const int signalNumber = PendingStopSignal(); signalNumber != 0) {
      if (stopRoutine != nullptr) stopRoutine(signalNumber);
      code = StopExitCode(signalNumber);
    }
  }
  // A hook that ends the program again does not run the hooks a second time.
  static bool exiting = false;
  if (!exiting) {
    exiting = true;
    auto& hooks = ExitHooks();
    // A hook must not register another one, as growth of the vector would invalidate these
    // iterators.
    for (auto hook = hooks.rbegin(); hook != hooks.rend(); ++hook) (*hook)();
    exiting = false;
  }
  // After MarkRunFailed(3), code 0 becomes 3, but a stop's 130 stays 130.
  if (code == 0) code = failedExitCode;
  Active().EndStatusLine();
  std::fflush(stdout);
  std::fflush(stderr);
  if (scriptedActive) throw ProgramExit{code};
  std::exit(code);
}

// ---------------------------------------------------------------- timers

namespace {
struct TimerState {
  // Keyed by timer identifier, so setting one again overwrites its deadline; the steady clock
  // keeps deadlines unaffected by changes of the system time.
  std::map<int, std::chrono::steady_clock::time_point> deadlines;
  std::uint64_t sequence = 0;
};
TimerState& Timers() {
  static TimerState timers;
  return timers;
}
}  // namespace

void SetTimer(int id, std::int64_t milliseconds) {
  // A timer already pending under this identifier stays as it was.
  if (milliseconds <= 0) return;
  milliseconds = std::min(milliseconds, kMaxTimerMilliseconds);
  Active().TimerSet(id, milliseconds);
  Timers().deadlines[id] = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

void CancelTimer(int id) { Timers().deadlines.erase(id); }

bool TimerPending(int id) { return Timers().deadlines.count(id) != 0; }

void CancelAllTimers() { Timers().deadlines.clear(); }

// The map is ordered by identifier and the comparison is strict, so of two equal deadlines the
// lower identifier wins. When nothing is pending, both outputs are left untouched.
bool EarliestTimer(int& id, std::chrono::steady_clock::time_point& deadline) {
  auto& map = Timers().deadlines;
  if (map.empty()) return false;
  auto best = map.begin();
  for (auto it = map.begin(); it != map.end(); ++it)
    if (it->second < best->second) best = it;
  id = best->first;
  deadline = best->second;
  return true;
}

// Does not check whether the deadline has passed, so a caller that cannot wait gets the time-out
// at once. With timer 4 due in 10 s and timer 7 in 2 s, successive calls give TimeOut 7, TimeOut
// 4, then Unanswerable.
Event FireEarliestTimer() {
  int id = 0;
  std::chrono::steady_clock::time_point deadline;
  if (!EarliestTimer(id, deadline)) return {EventType::Unanswerable, 0, 0};
  // Removed before it is reported, so one setting yields one time-out.
  CancelTimer(id);
  return {EventType::TimeOut, id, 0};
}

}  // namespace qz::platform
