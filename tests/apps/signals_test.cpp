// The programs stopped by signals as a user stops them: at a terminal (a
// pseudo-terminal of the test's own) and after their last look at their
// events; and the status line as a terminal of a given width shows it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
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
using testing::BlockedInPipeWrite;
using testing::ExitCode;
using testing::TankWithAFifoListing;
using testing::TwoCells;
using testing::WaitFor;

// A program started in the current directory without the user's settings
// on a dumb terminal's settings.
pid_t Start(const char* program, const std::vector<std::string>& arguments, int in, int out, int err,
            int terminal = -1) {
  return testing::StartProgram(program, arguments, in, out, err, terminal, {"TERM=dumb"});
}

// True when one of the signal masks of /proc/<pid>/status named holds the
// signal: SigPnd and ShdPnd (sent, its handler not run yet), SigBlk
// (blocked by the program's thread).
bool InSignalMask(pid_t pid, std::initializer_list<std::string_view> masks, int signalNumber) {
  std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || std::find(masks.begin(), masks.end(), line.substr(0, colon)) == masks.end())
      continue;
    const unsigned long long mask = std::stoull(line.substr(colon + 1), nullptr, 16);
    if ((mask >> (signalNumber - 1)) & 1U) return true;
  }
  return false;
}

bool SignalPending(pid_t pid, int signalNumber) { return InSignalMask(pid, {"SigPnd", "ShdPnd"}, signalNumber); }

// True while the process's main thread sleeps (state S: in a wait).
bool Sleeping(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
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
  // runs out or the terminal closes (false); `meanwhile` runs between reads.
  bool ReadUntil(const std::string& text, int seconds = 60, const std::function<void()>& meanwhile = nullptr) {
    return ReadUntilOneOf({text}, seconds, meanwhile) == 0;
  }
  // As ReadUntil, for the first of the texts to appear: its index, -1 when
  // none did.
  int ReadUntilOneOf(const std::vector<std::string>& texts, int seconds = 60,
                     const std::function<void()>& meanwhile = nullptr) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      std::size_t first = std::string::npos;
      int found = -1;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t at = output_.find(texts[i], searched_);
        if (at < first) {
          first = at;
          found = static_cast<int>(i);
        }
      }
      if (found >= 0) {
        searched_ = first + texts[static_cast<std::size_t>(found)].size();
        return found;
      }
      if (meanwhile) meanwhile();
      if (Clock::now() > deadline || !ReadSome(meanwhile ? 10 : 100)) return -1;
    }
  }
  // Everything the program wrote until it closed the terminal; `meanwhile`
  // runs between reads.
  const std::string& ReadAll(const std::function<void()>& meanwhile = nullptr) {
    while (ReadSome(meanwhile ? 10 : 1000))
      if (meanwhile) meanwhile();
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

// SIGTERM or SIGHUP (the terminal closed) at a box or a prompt that waits
// for the user ends the program as stopped by that signal, not with the
// box's own answer (Cancel: 70).
TEST(StopSignals, SigtermOrSighupAtABoxOrAPromptEndsTheRun) {
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;  // what the program waits at
    int signalNumber;
    int exitCode;
  };
  for (const Case& c : {Case{{"nosuch.DTL"}, "This file does not exist.", SIGTERM, 143},
                        Case{{}, "Select file name", SIGTERM, 143},
                        Case{{"nosuch.DTL"}, "This file does not exist.", SIGHUP, 129},
                        Case{{}, "Select file name", SIGHUP, 129}}) {
    SCOPED_TRACE(c.shown + " " + strsignal(c.signalNumber));
    TempDir dir;
    OnTerminal run(QZ_DTLOSCEN_PATH, c.arguments, 80);
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(run.ReadUntil(c.shown)) << run.ReadAll();
    // Shown, then asleep: waiting for the answer.
    ASSERT_TRUE(WaitFor([&] { return Sleeping(run.Pid()); })) << run.ReadAll();
    kill(run.Pid(), c.signalNumber);
    EXPECT_EQ(run.Wait(), c.exitCode);
  }
}

// Trellan's stop menu in its resonance search (opened by a Ctrl-C at the
// terminal): Finish prints the figures of the last trial after a line that
// says so and ends with 0; Ctrl-C at the open menu stops at once, with the
// stop line on stderr and 130. The menu takes no answer after its 20
// seconds, however long the test was held up: Finish is typed before the
// menu opens, and waits for it at the terminal; a Ctrl-C that came after
// the menu gave up opens it again, and is typed again there.
TEST(StopSignals, TrellansStopMenuFinishesOrStops) {
  struct Case {
    const char* answer;
    bool typedAhead;
    int exitCode;
    const char* shown;
  };
  for (const Case& c : {Case{"f\n", true, 0, "The resonance search was ended by the user after cycle "},
                        Case{"\x03", false, 130, "Trellan: stopped by SIGINT in Oscen; no results."}}) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    // A search that starts away from the mode, on a mesh fine enough to be
    // still solving when the Ctrl-C comes.
    WriteFinePillbox("DX=0.04", "FREQ=1100");
    OnTerminal run(QZ_TRELLAN_PATH, {"fine.QT"}, 200);
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(run.ReadUntil("Cycle number 1")) << run.ReadAll();
    kill(run.Pid(), SIGINT);
    if (c.typedAhead) run.Type(c.answer);
    ASSERT_TRUE(run.ReadUntil("Escape Pressed")) << run.ReadAll();
    ASSERT_TRUE(run.ReadUntil("Ctrl-C stops now)> ")) << run.ReadAll();
    if (!c.typedAhead) {
      constexpr int kTries = 5;
      int tries = 1;
      for (run.Type(c.answer); run.ReadUntilOneOf({c.shown, "Escape Pressed"}) == 1 && tries < kTries; ++tries) {
        ASSERT_TRUE(run.ReadUntil("Ctrl-C stops now)> ")) << run.ReadAll();
        run.Type(c.answer);
      }
      ASSERT_LT(tries, kTries) << "the menu gave up before every Ctrl-C";
    }
    const std::string shown = run.ReadAll();
    EXPECT_EQ(run.Wait(), c.exitCode) << shown;
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
  }
}

// Ctrl-C at the terminal while no loop can pause is kept, and a second one
// stops the run through its stop path: exit 130 and the run log's stop
// line. The program is held writing its mesh listing to a FIFO that is not
// read (the mesh generator's first half, where no loop can pause): the
// first Ctrl-C is taken there and waits; the second ends the write and the
// run.
TEST(StopSignals, CtrlCTwiceAtATerminalStopsTheRunWithItsStopLine) {
  TempDir dir;
  const int reader = TankWithAFifoListing("tank.DTL");
  ASSERT_GE(reader, 0);
  OnTerminal run(QZ_DTLOSCEN_PATH, {"tank.DTL"}, 200);
  ASSERT_GT(run.Pid(), 0);
  ASSERT_TRUE(WaitFor([&] { return BlockedInPipeWrite(run.Pid(), reader); })) << run.ReadAll();
  kill(run.Pid(), SIGINT);
  ASSERT_TRUE(WaitFor([&] { return !SignalPending(run.Pid(), SIGINT); }));
  ASSERT_TRUE(BlockedInPipeWrite(run.Pid(), reader)) << "the first Ctrl-C ended the write";
  kill(run.Pid(), SIGINT);
  const std::string& shown = run.ReadAll();
  EXPECT_EQ(run.Wait(), 130) << shown;
  close(reader);
  EXPECT_EQ(shown.find("Escape Pressed"), std::string::npos) << shown;
  EXPECT_TRUE(ReadText("tank.LOG").ends_with("\nRun stopped by SIGINT.\n"))
      << ReadText("tank.LOG");
}

// The run log without its dates and times and its header (which names the
// directory): what the run did, comparable between two directories.
std::string LogAfterHeader(const std::string& log) {
  static const std::regex time("[0-9]{2}-[0-9]{2}-[0-9]{4} +[0-9]{1,2}:[0-9]{2}:[0-9]{2}");
  const std::size_t control = log.find("\nControl file: ");
  const std::size_t start = control == std::string::npos ? 0 : log.find('\n', control + 1);
  return std::regex_replace(log.substr(start == std::string::npos ? 0 : start), time, "");
}

// A box that cannot reach stderr (its pipe's reader gone) changes nothing
// else: SIGPIPE does not end the run. Cell 1 is refused with an error box;
// cell 2 runs, the run log is whole and the exit code is that of the run
// with stderr kept.
TEST(StopSignals, AClosedStderrChangesNothingButTheBoxes) {
  std::string control = TwoCells();
  control.replace(control.find("MESH_size"), 0, "PHASE_LENGTH 0\n");
  control.replace(control.find("; second cell"), 0, "PHASE_LENGTH 180\n");
  std::string logs[2];
  int codes[2];
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "stderr closed" : "stderr kept");
    TempDir dir;
    std::ofstream("tank.DTL") << control;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const int err = closed ? pipe[1] : open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    close(pipe[0]);
    const int out = open("/dev/null", O_WRONLY);
    const pid_t pid = Start(QZ_DTLOSCEN_PATH, {"tank.DTL"}, -1, out, err);
    close(pipe[1]);
    if (!closed) close(err);
    close(out);
    ASSERT_GT(pid, 0);
    codes[closed] = ExitCode(pid);
    logs[closed] = ReadText("tank.LOG");
    EXPECT_NE(logs[closed].find("PHASE_LENGTH = 0.0 must be greater than 0"), std::string::npos) << logs[closed];
    EXPECT_NE(logs[closed].find("Problem  2 of  2"), std::string::npos) << logs[closed];
    EXPECT_TRUE(logs[closed].ends_with("\nThe updated control file is tank00.DTL.\n")) << logs[closed];
  }
  EXPECT_EQ(codes[0], 2);
  EXPECT_EQ(codes[1], codes[0]);
  EXPECT_EQ(LogAfterHeader(logs[1]), LogAfterHeader(logs[0]));
}

// Starts DTLoscen on the example tank at MESH_size 0.003 (1003380 points,
// blocks of 418 by 418, a block store of 3.3 GB) in the current directory,
// its stdout and stderr to stderr.txt; -1 when it cannot.
pid_t StartTankOnAMillionPoints() {
  std::string control = ReadText(fs::path(QZ_EXAMPLES_DIR) / "tank01.DTL");
  const std::size_t mesh = control.find("MESH_size            0.01\n");
  if (mesh == std::string::npos) return -1;
  control.replace(mesh, 26, "MESH_size            0.003\n");
  std::ofstream("tank01.DTL") << control;
  const int out = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = Start(QZ_DTLOSCEN_PATH, {"tank01.DTL"}, -1, out, out);
  close(out);
  return pid;
}

// SIGTERM during a trial solve of the resonance search on a mesh of about a
// million points (the example tank at MESH_size 0.003: 1003380 points,
// blocks of 418 by 418) is served at once through the stop path: 143, the
// run log's stop line right after the search's heading (the first trial was
// under way), no temporary left. The bound leaves room for a loaded machine
// and for the freeing of the 3 GB block store; a trial takes longer.
TEST(StopSignals, SigtermDuringATrialSolveOnAMillionPointsIsServedAtOnce) {
  TempDir dir;
  const pid_t pid = StartTankOnAMillionPoints();
  ASSERT_GT(pid, 0);
  const std::string heading = "Cycle   FREQ      FREQERR    EPSIK     RESIK   DSTOLER  DSLOPE   Method\n";
  const bool searching = WaitFor([&] { return ReadText("tank01.LOG").ends_with(heading); }, 300);
  if (!searching) kill(pid, SIGKILL);
  ASSERT_TRUE(searching) << ReadText("tank01.LOG");
  const auto signalled = Clock::now();
  kill(pid, SIGTERM);
  const bool ended = WaitFor([&] { return testing::Ended(pid); }, 60);
  const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
  if (!ended) kill(pid, SIGKILL);
  EXPECT_EQ(ExitCode(pid), 143) << ReadText("stderr.txt");
#if !defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer the freeing of the block store alone takes
  // seconds: the bound is kept for the builds that are timed.
  EXPECT_LT(seconds, 4.0);
#else
  (void)seconds;
#endif
  const std::string log = ReadText("tank01.LOG");
  EXPECT_TRUE(log.ends_with("\nRun stopped by SIGTERM.\n")) << log;
  // No cycle of the search ended before the stop.
  const std::string afterHeading = log.substr(log.rfind(heading) + heading.size());
  EXPECT_EQ(afterHeading.find("  1   "), std::string::npos) << afterHeading;
  for (const auto& entry : fs::directory_iterator("."))
    EXPECT_EQ(entry.path().filename().string().find(".qztmp-"), std::string::npos) << entry.path();
}

// SIGTERM while the RF solver fills a new block store of 3 GB (the same
// mesh, held once its memory line is in the run log, before the search
// begins) is served between the pieces of the fill, not after the whole of it.
TEST(StopSignals, SigtermWhileTheBlockStoreIsAllocatedIsServedAtOnce) {
  TempDir dir;
  const pid_t pid = StartTankOnAMillionPoints();
  ASSERT_GT(pid, 0);
  const std::string memoryLine = "Memory used for other Oscen arrays:";
  const bool reached = WaitFor(
      [&] {
        const std::string log = ReadText("tank01.LOG");
        const std::size_t last = log.rfind('\n', log.size() < 2 ? 0 : log.size() - 2);
        return log.ends_with("\n") && log.find(memoryLine, last == std::string::npos ? 0 : last) != std::string::npos;
      },
      300);
  if (reached) kill(pid, SIGSTOP);
  const bool held = reached && WaitFor([&] {
    return ReadText("/proc/" + std::to_string(pid) + "/stat").find(") T ") != std::string::npos;
  });
  if (!held) kill(pid, SIGKILL);
  ASSERT_TRUE(held) << ReadText("tank01.LOG");
  ASSERT_EQ(ReadText("tank01.LOG").find("Cycle   FREQ"), std::string::npos) << "the search began before the hold";
  const auto signalled = Clock::now();
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
  const bool ended = WaitFor([&] { return testing::Ended(pid); }, 60);
  const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status << ReadText("stderr.txt");
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(seconds, 4.0);  // not under the address sanitizer: see above
#else
  (void)seconds;
#endif
  // However fast the machine, the run never filled the store it was stopped
  // in: its peak memory stays far below the 3.3 GB of blocks.
  EXPECT_LT(usage.ru_maxrss, 1500 * 1024L);
  EXPECT_TRUE(ReadText("tank01.LOG").ends_with("\nRun stopped by SIGTERM.\n"))
      << ReadText("tank01.LOG");
}

// SIGTERM, or SIGHUP (the terminal closed, the session dropped), while
// DTLoscen is blocked writing its mesh listing to a FIFO whose reader has
// stopped reading: the run stops at once through its stop path (the run
// log's stop line naming the signal, 143 or 129); closing the listing waits
// for no reader.
TEST(StopSignals, SigtermOrSighupDuringABlockedWriteToAFifoListingStopsTheRun) {
  for (const auto& [signalNumber, exitCode] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    const std::string name = signalNumber == SIGTERM ? "SIGTERM" : "SIGHUP";
    SCOPED_TRACE(name);
    TempDir dir;
    const int reader = TankWithAFifoListing("tank.DTL");
    ASSERT_GE(reader, 0);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = Start(QZ_DTLOSCEN_PATH, {"tank.DTL"}, -1, err, err);
    close(err);
    ASSERT_GT(pid, 0);
    const bool blocked = WaitFor([&] { return BlockedInPipeWrite(pid, reader); });
    if (!blocked) kill(pid, SIGKILL);
    ASSERT_TRUE(blocked) << "the write to the full FIFO was not seen: " << ExitCode(pid) << ReadText("stderr.txt");
    kill(pid, signalNumber);
    // A run that does not end is ended here, so that the test fails rather than hangs.
    const bool ended = WaitFor([&] { return testing::Ended(pid); }, 20);
    if (!ended) kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << ReadText("stderr.txt");
    EXPECT_EQ(ExitCode(pid), exitCode) << ReadText("stderr.txt");
    close(reader);
    EXPECT_TRUE(ReadText("tank.LOG").ends_with("\nRun stopped by " + name +
                                               ".\n"))
        << ReadText("tank.LOG");
  }
}

// A Ctrl-C after Trellan's resonance search has ended, before the end of the
// run is decided, finds no loop that can pause: the request waits for the
// end of the run, which stops it: 130, the stop line and no figure. The
// program is held (SIGSTOP) once the search has converged, and the Ctrl-C
// sent while the stop signals are not yet blocked (the end not decided).
TEST(StopSignals, TrellansCtrlCAfterTheSearchStopsTheRunWithoutFigures) {
  TempDir dir;
  // A mesh fine enough for the post-processor to be still busy.
  WriteFinePillbox("DX=0.02", "FREQ=1147.4253");
  OnTerminal run(QZ_TRELLAN_PATH, {"fine.QT"}, 200);
  ASSERT_GT(run.Pid(), 0);
  ASSERT_TRUE(run.ReadUntil("Initial frequency")) << run.ReadAll();
  kill(run.Pid(), SIGSTOP);
  ASSERT_TRUE(WaitFor([&] {
    const std::string stat = ReadText("/proc/" + std::to_string(run.Pid()) + "/stat");
    return stat.find(") T ") != std::string::npos;
  }));
  ASSERT_FALSE(InSignalMask(run.Pid(), {"SigBlk"}, SIGINT)) << "the end was decided before the program was held";
  kill(run.Pid(), SIGINT);
  kill(run.Pid(), SIGCONT);
  const std::string shown = run.ReadAll();
  EXPECT_EQ(run.Wait(), 130) << shown;
  EXPECT_NE(shown.find("Trellan: stopped by SIGINT in "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Trellan results"), std::string::npos) << shown;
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
  const bool blocked = WaitFor([&] { return BlockedInPipeWrite(pid, pipe[0]); });
  if (!blocked) kill(pid, SIGKILL);
  ASSERT_TRUE(blocked) << "the write to the full pipe was not seen: " << ExitCode(pid) << ReadText("stderr.txt");
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitCode(pid), 143) << ReadText("stderr.txt");
  close(pipe[0]);
  EXPECT_TRUE(fs::exists("pillbox.QZO"));
}

// True when a temporary of a transit-time table is in the directory.
bool BetaTableTemporaryIn(const fs::path& directory) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".TBETA0") && name.find(".TBL.qztmp-") != std::string::npos) return true;
  }
  return false;
}

// SIGTERM while Trellan writes the transit-time tables of the example
// cavity (held at the warning box of the table's last step, beta 1, with
// every table open under its temporary): 143 and its stop line, and no
// temporary, no table and no boundary-point file left.
TEST(StopSignals, SigtermInTheTransitTimeTablesLeavesNoTemporary) {
  TempDir dir;
  std::string control = ReadText(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL");
  const std::size_t stop = control.find("BETASTOP 0.99");
  ASSERT_NE(stop, std::string::npos);
  control.replace(stop, 13, "BETASTOP 1.0 ");
  std::ofstream("cavity9.ELL") << control;
  const int out = open("ellform.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t ellform = Start(QZ_ELLFORM_PATH, {"cavity9"}, -1, out, out);
  close(out);
  ASSERT_EQ(ExitCode(ellform), 0) << ReadText("ellform.txt");

  OnTerminal run(QZ_TRELLAN_PATH, {"9CELL1.QB"}, 200);
  ASSERT_GT(run.Pid(), 0);
  ASSERT_TRUE(run.ReadUntil("is an unphysical value")) << run.ReadAll();
  EXPECT_TRUE(BetaTableTemporaryIn(dir.Path()));
  kill(run.Pid(), SIGTERM);
  EXPECT_EQ(run.Wait(), 143);
  EXPECT_NE(run.ReadAll().find("Trellan: stopped by SIGTERM in QZO; no results."), std::string::npos)
      << run.ReadAll();
  EXPECT_FALSE(BetaTableTemporaryIn(dir.Path()));
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".qztmp-"), std::string::npos) << name;
    EXPECT_FALSE(name.starts_with("TBETA")) << name;
    EXPECT_NE(name, "TAPE36");
  }
}

// SIGHUP stops Trellan as SIGTERM does: it says so on stderr, prints no
// figure and ends with 129 (DTLoscen: above, at its blocked listing). The
// solver is held writing its listing OUTOSC.TXT to a FIFO that is not read.
TEST(StopSignals, SighupStopsTrellanWithItsStopLine) {
  TempDir dir;
  WriteFinePillbox("DX=0.04", "FREQ=1147.4253");
  const int reader = testing::FifoWithSmallPipe("OUTOSC.TXT");
  ASSERT_GE(reader, 0);
  const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = Start(QZ_TRELLAN_PATH, {"fine.QT"}, -1, out, err);
  close(out);
  close(err);
  ASSERT_GT(pid, 0);
  const bool blocked = WaitFor([&] { return BlockedInPipeWrite(pid, reader); });
  if (!blocked) kill(pid, SIGKILL);
  ASSERT_TRUE(blocked) << "the write to the full FIFO was not seen: " << ExitCode(pid) << ReadText("stderr.txt");
  kill(pid, SIGHUP);
  EXPECT_EQ(ExitCode(pid), 129);
  close(reader);
  EXPECT_NE(ReadText("stderr.txt").find("Trellan: stopped by SIGHUP in Oscen"), std::string::npos)
      << ReadText("stderr.txt");
  EXPECT_EQ(ReadText("stdout.txt").find("Trellan results"), std::string::npos) << ReadText("stdout.txt");
}

// A Ctrl-C at the terminal while DTLoscen is blocked writing its mesh
// listing to a FIFO whose reader has stopped reading: the write goes on once
// the FIFO is read, nothing is reported unwritten, the stop menu opens for
// the Ctrl-C at the next pause and, cancelled, the run ends normally.
TEST(StopSignals, ACtrlCDuringABlockedWriteToAFifoListingFailsNoWrite) {
  TempDir dir;
  const int reader = TankWithAFifoListing("tank.DTL");
  ASSERT_GE(reader, 0);
  OnTerminal run(QZ_DTLOSCEN_PATH, {"tank.DTL"}, 200);
  ASSERT_GT(run.Pid(), 0);
  ASSERT_TRUE(WaitFor([&] { return BlockedInPipeWrite(run.Pid(), reader); })) << run.ReadAll();
  kill(run.Pid(), SIGINT);
  // Taken while the write waits: the FIFO is read only after that.
  ASSERT_TRUE(WaitFor([&] { return !SignalPending(run.Pid(), SIGINT); }));
  std::string listing;
  const auto drain = [&] {
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) listing.append(buffer, static_cast<std::size_t>(n));
  };
  ASSERT_TRUE(run.ReadUntil("Escape Pressed", 120, drain)) << run.ReadAll();
  ASSERT_TRUE(run.ReadUntil("Ctrl-C stops now)> ", 60, drain)) << run.ReadAll();
  run.Type("c\n");
  const std::string shown = run.ReadAll(drain);
  EXPECT_EQ(run.Wait(), 0) << shown;
  drain();
  close(reader);
  EXPECT_EQ(shown.find("could not be written"), std::string::npos) << shown;
  EXPECT_EQ(ReadText("tank.LOG").find("could not be written"), std::string::npos) << ReadText("tank.LOG");
  EXPECT_NE(listing.find("Program Trellan"), std::string::npos);
  EXPECT_TRUE(fs::is_fifo("OUTTRE.TXT"));
}

}  // namespace
}  // namespace qz
