// Terminal back end: the terminal is the main window. Boxes print their title
// and text on stderr; they wait for an answer only when a person can give one.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>

#include "platform/platform.h"
#include "platform/timers.h"

namespace qz::platform {

namespace {

std::atomic<int> interruptCount{0};   // Ctrl-Cs not yet taken by the program
std::atomic<int> endingSignal{0};     // the first SIGTERM or SIGHUP
bool interruptReported = false;       // the waiting Ctrl-C has been peeked

// A signal that only asks for the stop menu restarts the system call it
// interrupts (SA_RESTART): a write to a pipe, a FIFO or the terminal that it
// catches blocked goes on as if nothing came. A signal that stops the run
// now ends a blocked call at once, so that the stop path runs.
void Catch(int signalNumber, void (*handler)(int), bool restart) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = restart ? SA_RESTART : 0;
  sigaction(signalNumber, &action, nullptr);
}

// The handlers only note the signal: a second Ctrl-C is the program's to act
// on, so that the run log gets its stop line. A Ctrl-C that a person can
// still answer at the stop menu is a request; once one waits, the next stops
// the run, so from then on SIGINT ends a blocked call (sigaction may be
// called in a handler).
void OnInterrupt(int);
void CatchInterrupt(bool restart) { Catch(SIGINT, OnInterrupt, restart); }
void OnInterrupt(int) {
  if (interruptCount.fetch_add(1) == 0) CatchInterrupt(false);
}

void OnEnding(int signalNumber) {
  int none = 0;
  endingSignal.compare_exchange_strong(none, signalNumber);
}

// Reads an answer line. A signal that interrupts the read leaves the stream
// usable; it ends the read only when it stops the run. False when stdin
// ends or the run stops.
bool ReadAnswer(std::string& line) {
  for (;;) {
    errno = 0;
    if (std::getline(std::cin, line)) return true;
    const bool interrupted = errno == EINTR;
    std::cin.clear();
    clearerr(stdin);
    if (!interrupted || StopNowSignal() != 0) return false;
  }
}

// Columns of the terminal on stderr; 0 when unknown.
int TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool handlersInstalled = false;

class TerminalBackend : public Backend {
 public:
  void ShowDialog(const Dialog& dialog) override {
    current_ = dialog;
    ClearStatusLine();
    std::string out = "\n[" + dialog.title + "]\n" + dialog.text + "\n";
    if (Interactive() && !dialog.buttons.empty()) out += Prompt();
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
  }

  void HideDialog() override { current_ = Dialog{}; }

  Event WaitEvent() override {
    for (;;) {
      // A stop signal ends the box through the stop path of the run.
      if (const int signalNumber = StopNowSignal(); signalNumber != 0)
        return {EventType::StopSignal, signalNumber, 0};
      if (current_.interruptAnswers && interruptCount.load() > 0) return {EventType::Interrupt, SIGINT, 0};
      if (!Interactive()) return FireEarliestTimer();
      int id = 0;
      std::chrono::steady_clock::time_point deadline;
      bool timer = EarliestTimer(id, deadline);
      int waitMs = -1;
      if (timer) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return FireEarliestTimer();
        waitMs = static_cast<int>(left);
      }
      pollfd in{STDIN_FILENO, POLLIN, 0};
      int ready = poll(&in, 1, waitMs);
      if (ready == 0) return FireEarliestTimer();
      if (ready < 0) continue;  // interrupted by a signal
      std::string line;
      if (!ReadAnswer(line)) {
        if (StopNowSignal() != 0) continue;
        return FireEarliestTimer();  // stdin closed
      }
      if (auto button = AnswerButton(current_, line); button != 0) return {EventType::PushButton, button, 0};
      std::fputs(Prompt().c_str(), stderr);
    }
  }

  bool PeekEvent(Event& event) override {
    // Only memory is read here: a peek costs no system call unless a signal came.
    InstallStopHandlers();
    if (const int signalNumber = StopNowSignal(); signalNumber != 0) {
      event = {EventType::StopSignal, signalNumber, 0};
      return true;
    }
    // A Ctrl-C for a person at the terminal is reported once; it waits, for
    // the stop menu, until the program takes it.
    if (interruptCount.load(std::memory_order_relaxed) == 1 && !interruptReported) {
      interruptReported = true;
      event = {EventType::Interrupt, SIGINT, 0};
      return true;
    }
    return false;
  }

  void StatusBar(int part, const std::string& text) override {
    if (part < 0 || part > 3 || !isatty(STDERR_FILENO)) return;
    parts_[static_cast<std::size_t>(part)] = text;
    // The notice, then the problem and run (part 3): a narrow terminal cuts
    // the stage's progress at the end.
    std::string line;
    for (const std::size_t k : {0u, 3u, 1u, 2u}) {
      const std::string& p = parts_[k];
      if (p.empty()) continue;
      if (!line.empty()) line += " | ";
      line += p;
    }
    // One column short of the width, so that the terminal never wraps it.
    const int width = TerminalWidth();
    if (width > 1 && line.size() >= static_cast<std::size_t>(width)) line.resize(static_cast<std::size_t>(width - 1));
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    statusDrawn_ = !line.empty();
  }

  void EndStatusLine() override {
    if (statusDrawn_) std::fputc('\n', stderr);
    statusDrawn_ = false;
  }

  std::string SelectFile(const std::string& title, const std::string&, const std::string& initial) override {
    if (!Interactive()) return {};
    ClearStatusLine();
    std::fprintf(stderr, "%s [%s]: ", title.c_str(), initial.c_str());
    std::fflush(stderr);
    std::string line;
    if (!ReadAnswer(line)) return {};
    return line.empty() ? initial : line;
  }

  void WindowOutText(int, const std::string& text) override {
    // The newest progress line, drawn in place like the status bar; the blank
    // lines below it draw nothing.
    std::size_t end = text.find_last_not_of(' ');
    if (end != std::string::npos) StatusBar(1, text.substr(0, end + 1));
  }

  std::string InputText(const std::string& title, const std::string& label, const std::string& initial) override {
    if (!Interactive()) return {};
    ClearStatusLine();
    std::fprintf(stderr, "%s: %s [%s]: ", title.c_str(), label.c_str(), initial.c_str());
    std::fflush(stderr);
    std::string line;
    if (!ReadAnswer(line)) return {};
    return line.empty() ? initial : line;
  }

 private:
  void ClearStatusLine() {
    if (statusDrawn_) std::fputs("\r\033[K", stderr);
    statusDrawn_ = false;
  }

  std::string DefaultLabel() const {
    const int id = AnswerButton(current_, "");
    for (const auto& b : current_.buttons)
      if (b.id == id) return b.label;
    return current_.buttons[0].label;
  }

  std::string Prompt() const {
    std::string p;
    for (std::size_t i = 0; i < current_.buttons.size(); ++i) {
      const auto& label = current_.buttons[i].label;
      if (!p.empty()) p += "  ";
      p += "[" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])))) + "]" +
           label.substr(1);
    }
    if (current_.buttons.size() > 1) p += "  (Enter = " + DefaultLabel();
    if (current_.interruptAnswers) p += current_.buttons.size() > 1 ? "; Ctrl-C stops now" : "  (Ctrl-C stops now";
    if (current_.buttons.size() > 1 || current_.interruptAnswers) p += ")";
    return p + "> ";
  }

  Dialog current_;
  std::array<std::string, 4> parts_;  // the notice, then parts 1 to 3
  bool statusDrawn_ = false;
};

}  // namespace

int StopNowSignal() {
  if (const int signalNumber = endingSignal.load(std::memory_order_relaxed); signalNumber != 0) return signalNumber;
  const int interrupts = interruptCount.load(std::memory_order_relaxed);
  if (interrupts >= 2 || (interrupts == 1 && !Interactive())) return SIGINT;
  return 0;
}

int PendingStopSignal() {
  if (const int signalNumber = StopNowSignal(); signalNumber != 0) return signalNumber;
  return interruptCount.load() > 0 ? SIGINT : 0;
}

void TakeInterrupt() {
  int one = 1;
  if (!interruptCount.compare_exchange_strong(one, 0)) return;
  interruptReported = false;
  if (!handlersInstalled || !Interactive()) return;
  CatchInterrupt(true);
  // One that came meanwhile waits: the next stops the run.
  if (interruptCount.load() > 0) CatchInterrupt(false);
}

void InstallStopHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  // With no one to answer the stop menu every Ctrl-C stops the run now.
  CatchInterrupt(Interactive());
  Catch(SIGTERM, OnEnding, false);
  Catch(SIGHUP, OnEnding, false);
  // A write past the file-size limit fails (EFBIG) and is reported as a
  // full disk is, instead of killing the program.
  signal(SIGXFSZ, SIG_IGN);
  // A pipe whose reader is gone fails the write (EPIPE) instead of killing
  // the program: a box that cannot reach stderr changes nothing else, and
  // the outputs that are checked report the failure.
  signal(SIGPIPE, SIG_IGN);
}

std::unique_ptr<Backend> MakeTerminalBackend() { return std::make_unique<TerminalBackend>(); }

}  // namespace qz::platform
