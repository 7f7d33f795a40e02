// The programs started as child processes by the tests: in the current
// directory, without the user's settings (HOME, QZDIR and QZINI name that
// directory), with the standard streams the test gives.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_support.h"

namespace qz::testing {

// Starts the program with the arguments; its stdin, stdout and stderr are
// the descriptors in, out and err (in -1: /dev/null), or, with a terminal,
// that terminal's slave side for all three, as its controlling terminal.
// The environment holds the three names and the extra entries. Returns the
// process id (-1 when no process could be made).
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments, int in, int out,
                          int err, int terminal = -1, const std::vector<std::string>& extraEnvironment = {}) {
  const std::string here = std::filesystem::current_path().string();
  std::vector<std::string> environment{"HOME=" + here, "QZDIR=" + here, "QZINI=" + here};
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (terminal >= 0) {
      setsid();
      ioctl(terminal, TIOCSCTTY, 0);
      in = out = err = terminal;
    }
    if (in < 0) in = open("/dev/null", O_RDONLY);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The exit code of the child; -1 when a signal ended it.
inline int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the state (checked every 10 ms); false when it did not come
// within the time.
inline bool WaitFor(const std::function<bool()>& state, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!state()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// True while the process is blocked writing to a full pipe (or FIFO), whose
// read end is `reader`: its wait channel says so, or, where the system hides
// it, the pipe is full and the process asleep.
inline bool BlockedInPipeWrite(pid_t pid, int reader) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string channel = ReadText(proc + "/wchan");
  if (!channel.empty() && channel != "0") return channel.find("pipe_write") != std::string::npos;
  int queued = 0;
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  if (ioctl(reader, FIONREAD, &queued) != 0 || capacity <= 0 || queued < capacity) return false;
  const std::string stat = ReadText(proc + "/stat");
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

// A FIFO at the name, its read end open (non-blocking) with the smallest
// pipe, so that a program writing a listing there is held once it has
// written a page the test has not read. Returns the read end (-1: none).
inline int FifoWithSmallPipe(const char* name) {
  if (mkfifo(name, 0644) != 0) return -1;
  const int reader = open(name, O_RDONLY | O_NONBLOCK);
  if (reader >= 0 && fcntl(reader, F_SETPIPE_SZ, 4096) <= 0) {
    close(reader);
    return -1;
  }
  return reader;
}

// The two-cell tank that the tests of whole programs run.
inline std::string TwoCells() { return ReadText(std::filesystem::path(QZ_TEST_DATA) / "dtl" / "two_cells.DTL"); }

// The two-cell tank under the name, and a FIFO at the mesh generator's
// listing OUTTRE.TXT that holds the least a pipe can (the listing fills it,
// and DTLoscen is held there until the test reads): its read end, not
// blocking, or -1.
inline int TankWithAFifoListing(const char* controlName) {
  WriteText(controlName, TwoCells());
  return FifoWithSmallPipe("OUTTRE.TXT");
}

// Reads what is in the pipe now, so that its writer goes on.
inline void DrainPipe(int reader) {
  char buffer[65536];
  while (read(reader, buffer, sizeof buffer) > 0) {
  }
}

// True once the child has ended (it is not reaped).
inline bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace qz::testing
