// The programs stopped by signals as a user stops them: at a terminal (a
// pseudo-terminal of the test's own) and after their last look at their
// events; and the status line as a terminal of a given width shows it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using Clock = std::chrono::steady_clock;

// A program started in the current directory without the user's settings
// on a dumb terminal's settings.
pid_t Start(const char* program, const std::vector<std::string>& arguments, int in, int out, int err,
            int terminal = -1) {
  return testing::StartProgram(program, arguments, in, out, err, terminal, {"TERM=dumb"});
}

// The exit code of the child; -1 when a signal ended it.
int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program on a terminal of the given width.
class OnTerminal {
 public:
  OnTerminal(const char* program, const std::vector<std::string>& arguments, int columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
    pid_ = Start(program, arguments, -1, -1, -1, slave);
    close(slave);
  }
  ~OnTerminal() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  pid_t Pid() const { return pid_; }
  // Types the text at the terminal.
  void Type(const std::string& text) { (void)!write(master_, text.data(), text.size()); }

  // Reads what the program wrote until the text appears (true) or the time
  // runs out or the terminal closes (false).
  bool ReadUntil(const std::string& text, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (output_.find(text, searched_) == std::string::npos) {
      if (Clock::now() > deadline || !ReadSome(100)) return false;
    }
    searched_ = output_.find(text, searched_) + text.size();
    return true;
  }
  // Everything the program wrote until it closed the terminal.
  const std::string& ReadAll() {
    while (ReadSome(1000)) {
    }
    return output_;
  }
  int Wait() {
    ReadAll();
    const int code = ExitCode(pid_);
    pid_ = -1;
    return code;
  }

 private:
  bool ReadSome(int milliseconds) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) < 0) return false;
    if ((p.revents & POLLIN) == 0) return (p.revents & (POLLHUP | POLLERR)) == 0;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  std::size_t searched_ = 0;
};

// fine.QT and fine.SEG: the pillbox with the mesh spacing and the starting
// frequency given.
void WriteFinePillbox(const std::string& spacing, const std::string& frequency) {
  std::string input = ReadText(fs::path(QZ_TEST_DATA) / "post" / "pillbox.QT");
  input.replace(input.find("DX=0.5"), 6, spacing);
  input.replace(input.find("FREQ=1147.4253"), 14, frequency);
  std::ofstream("fine.QT") << input;
  fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.SEG", "fine.SEG");
}

std::string TwoCells() { return ReadText(fs::path(QZ_TEST_DATA) / "dtl" / "two_cells.DTL"); }

// SIGTERM at a box or a prompt that waits for the user ends the program as
// terminated, not with the box's own answer (Cancel: 70).
TEST(StopSignals, SigtermAtABoxOrAPromptEndsWith143) {
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;  // what the program waits at
  };
  for (const Case& c : {Case{{"nosuch.DTL"}, "This file does not exist."}, Case{{}, "Select file name"}}) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    OnTerminal run(QZ_DTLOSCEN_PATH, c.arguments, 80);
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(run.ReadUntil(c.shown)) << run.ReadAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // waiting for the answer
    kill(run.Pid(), SIGTERM);
    EXPECT_EQ(run.Wait(), 143);
  }
}

// Ctrl-C at the terminal while no loop can pause is kept, and a second one
// stops the run through its stop path: exit 130 and the run log's stop line.
TEST(StopSignals, CtrlCTwiceAtATerminalStopsTheRunWithItsStopLine) {
  TempDir dir;
  std::ofstream("tank.DTL") << TwoCells();
  OnTerminal run(QZ_DTLOSCEN_PATH, {"tank.DTL"}, 200);
  ASSERT_GT(run.Pid(), 0);
  ASSERT_TRUE(run.ReadUntil("Run  1")) << run.ReadAll();
  kill(run.Pid(), SIGINT);
  // The request waits for the next pause, or the stop menu has opened for
  // it; either way two more stop the run.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(run.Pid(), SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(run.Pid(), SIGINT);
  const std::string& shown = run.ReadAll();
  EXPECT_EQ(run.Wait(), 130) << shown;
  EXPECT_TRUE(ReadText("tank.LOG").ends_with("\nRun stopped by SIGINT; a problem not yet finished is not kept.\n"))
      << ReadText("tank.LOG");
}

// Trellan's stop menu in its resonance search (opened by a Ctrl-C at the
// terminal): Finish prints the figures of the last trial after a line that
// says so and ends with 0; Ctrl-C at the open menu stops at once, with the
// stop line on stderr and 130.
TEST(StopSignals, TrellansStopMenuFinishesOrStops) {
  struct Case {
    const char* answer;
    int exitCode;
    const char* shown;
  };
  for (const Case& c : {Case{"f\n", 0, "The resonance search was ended by the user after cycle "},
                        Case{"\x03", 130, "Trellan: stopped by SIGINT in Oscen; no results."}}) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    // A search that starts away from the mode, on a mesh fine enough to be
    // still solving when the Ctrl-C comes.
    WriteFinePillbox("DX=0.04", "FREQ=1100");
    OnTerminal run(QZ_TRELLAN_PATH, {"fine.QT"}, 200);
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(run.ReadUntil("Cycle number 1")) << run.ReadAll();
    kill(run.Pid(), SIGINT);
    ASSERT_TRUE(run.ReadUntil("Escape Pressed")) << run.ReadAll();
    ASSERT_TRUE(run.ReadUntil("Ctrl-C stops now)> ")) << run.ReadAll();
    run.Type(c.answer);
    const std::string shown = run.ReadAll();
    EXPECT_EQ(run.Wait(), c.exitCode) << shown;
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
  }
}

// A Ctrl-C after Trellan's resonance search has ended finds no loop that
// can pause: the request waits for the end of the run, which stops it. The
// output and the exit code agree: 130 with the stop line and no figure, or
// (a Ctrl-C that comes once the figures are out) 0 with the figures alone.
TEST(StopSignals, TrellansCtrlCAfterTheSearchEitherStopsOrIsTooLate) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    TempDir dir;
    // A mesh fine enough for the post-processor to be still busy.
    WriteFinePillbox("DX=0.02", "FREQ=1147.4253");
    OnTerminal run(QZ_TRELLAN_PATH, {"fine.QT"}, 200);
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(run.ReadUntil("Initial frequency")) << run.ReadAll();
    kill(run.Pid(), SIGINT);
    const std::string shown = run.ReadAll();
    const int code = run.Wait();
    const bool figures = shown.find("Trellan results") != std::string::npos;
    const bool stopLine = shown.find("Trellan: stopped by SIGINT in ") != std::string::npos;
    if (code == 130) {
      EXPECT_TRUE(stopLine) << shown;
      EXPECT_FALSE(figures) << shown;
    } else {
      EXPECT_EQ(code, 0) << shown;
      EXPECT_TRUE(figures) << shown;
      EXPECT_FALSE(stopLine) << shown;
    }
  }
}

// The status line never wraps: each redraw is cut to the terminal's width,
// and the last one ends with a newline, so that the shell's prompt starts
// on a line of its own.
TEST(StatusLine, FitsTheTerminalAndEndsWithANewline) {
  for (int columns : {40, 80}) {
    SCOPED_TRACE(columns);
    TempDir dir;
    std::string control = TwoCells();
    control = control.substr(0, control.find("; second cell")) + "ENDFILE\n";
    std::ofstream("tank.DTL") << control;
    OnTerminal run(QZ_DTLOSCEN_PATH, {"tank.DTL"}, columns);
    ASSERT_GT(run.Pid(), 0);
    const std::string shown = run.ReadAll();
    EXPECT_EQ(run.Wait(), 0) << shown;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), '\n') << shown;
    std::string plain = shown;
    for (std::size_t at; (at = plain.find("\033[K")) != std::string::npos;) plain.erase(at, 3);
    std::size_t widest = 0, drawn = 0;
    for (std::size_t at = 0, next; at < plain.size(); at = next + 1) {
      next = plain.find_first_of("\r\n", at);
      if (next == std::string::npos) next = plain.size();
      widest = std::max(widest, next - at);
      ++drawn;
    }
    EXPECT_GT(drawn, 3u) << shown;
    EXPECT_LT(widest, static_cast<std::size_t>(columns)) << shown;
  }
}

// A SIGTERM that comes after the last event poll (here while the program
// waits to write its summary to a full pipe) still ends the run as
// terminated.
TEST(StopSignals, SigtermAfterTheLastPollStillEndsWith143) {
  TempDir dir;
  for (const char* file : {"pillbox.QT", "pillbox.SEG"}) fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / file, file);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  fcntl(pipe[1], F_SETFL, O_NONBLOCK);
  const std::string fill(4096, 'x');
  while (write(pipe[1], fill.data(), fill.size()) > 0) {
  }
  fcntl(pipe[1], F_SETFL, 0);
  const int in = open("/dev/null", O_RDONLY);
  const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = Start(QZ_TRELLAN_PATH, {"pillbox.QT"}, in, pipe[1], err);
  close(pipe[1]);
  close(in);
  close(err);
  ASSERT_GT(pid, 0);
  // Blocked in its last write, everything else done.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  bool blocked = false;
  while (!blocked && Clock::now() < deadline) {
    blocked = ReadText("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitCode(pid), 143) << ReadText("stderr.txt");
  close(pipe[0]);
  if (!blocked) GTEST_SKIP() << "the write to the full pipe was not seen";
  EXPECT_TRUE(fs::exists("pillbox.QZO"));
}

}  // namespace
}  // namespace qz
