// Runs one of the programs as a user would from a shell, in a directory of
// its own, and keeps its exit code and what it printed.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace qz::testing {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The program runs in the directory (standing in for HOME, QZDIR and QZINI)
// with the arguments (a shell word list) and stdin empty; one still running
// after `limit` seconds is killed (it hung). Its stdout and stderr are kept
// outside the directory, so that they are none of the run's files.
inline ProgramRun RunProgramIn(const std::filesystem::path& directory, const std::string& program,
                               const std::string& arguments, int limit = 300) {
  std::string streams = (std::filesystem::temp_directory_path() / "qzstreams.XXXXXX").string();
  if (mkdtemp(streams.data()) == nullptr) return {};
  const std::string d = directory.string();
  const std::string command = "cd '" + d + "' && timeout -s KILL " + std::to_string(limit) + " env -i HOME='" + d +
                              "' QZDIR='" + d + "' QZINI='" + d + "' '" + program + "' " + arguments +
                              " </dev/null >'" + streams + "/stdout.txt' 2>'" + streams + "/stderr.txt'";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(std::filesystem::path(streams) / "stdout.txt");
  run.err = ReadText(std::filesystem::path(streams) / "stderr.txt");
  std::error_code ec;
  std::filesystem::remove_all(streams, ec);
  return run;
}

// The names of the files in the directory, sorted.
inline std::vector<std::string> FilesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qz::testing
