// The programs started as child processes by the tests: in the current
// directory, without the user's settings (HOME, QZDIR and QZINI name that
// directory), with the standard streams the test gives.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace qz::testing
