// Shared pieces of the ELLFORM tests: a fresh run environment in a temporary
// directory with the scripted platform, control-file texts, and a runner of
// the real executable.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/line_reader.h"
#include "common/run/preferences.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/files/units.h"
#include "tests/mesh/input/mesh_input_text.h"
#include "ell/ell_control_file.h"
#include "ell/ell_line_regions.h"
#include "ell/ell_outline.h"
#include "ell/ellform.h"
#include "fuzz/ell/ell_support.h"
#include "platform/platform.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz::testing {

inline std::filesystem::path DataFile(const std::string& name) {
  return std::filesystem::path(QZ_TEST_DATA) / "ell" / name;
}

inline std::filesystem::path ExampleFile(const std::string& name) {
  return std::filesystem::path(QZ_TEST_DATA).parent_path().parent_path() / "examples" / name;
}

// Every required column of a first problem, through the symmetric keywords.
inline const std::string kRequiredLines =
    "FREQUENCY 1300\n"
    "DIAMETER 20\n"
    "DOME_B 4\n"
    "DOME_A/B 1.2\n"
    "WALL_ANGLE 5\n"
    "IRIS_A/B 1.5\n"
    "BORE_RADIUS 3.5\n";

// A control file of one problem with BETA 1 (a cell that can be built) and
// the extra lines before its START.
inline std::string OneProblem(const std::string& extra = "") {
  return kRequiredLines + "BETA 1\n" + extra + "START 0\nENDFILE\n";
}

// A 9-cell problem at 1300 MHz whose cells can be built, with the extra lines
// before its START (later lines override the ones here) and its cell length
// line (BETA or LENGTH).
inline std::string BuildableProblem(const std::string& extra = "", const std::string& length = "BETA 1") {
  return "NUMBEROFCELLS 9\nFREQUENCY 1300\nDIAMETER 20.6\nDOME_B 4.2\nDOME_A/B 1.0\nWALL_ANGLE 8\n"
         "IRIS_A/B 1.5\nBORE_RADIUS 3.5\n" +
         length + "\n" + extra + "START 0\nENDFILE\n";
}

// The run-wide areas reset, the scripted platform, and a temporary current
// directory that also holds the preference and settings files.
class EllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = &FreshRunEnvironment();
    fuzz::FreshEllform();
  }
  void TearDown() override { CloseAllUnits(); }

  // Writes the text as cav.ELL and reads it. The exit code when reading
  // ended the program, else -1.
  int Read(const std::string& text) {
    WriteText(dir.Path() / "cav.ELL", text);
    ControlFile.ControlFileName = "cav.ELL";
    try {
      ReadEllControlFile();
    } catch (const platform::ProgramExit& exit) {
      return exit.code;
    }
    return -1;
  }

  // Runs the whole program in this process with the arguments after the
  // program name; returns its exit code.
  int RunInProcess(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ELLFORM");
    platform::SetProgramArguments(arguments);
    try {
      RunEllform();
    } catch (const platform::ProgramExit& exit) {
      return exit.code;
    }
    return -1;
  }

  std::vector<std::string> ShownTexts() const {
    std::vector<std::string> texts;
    for (const auto& d : script->shown) texts.push_back(d.text);
    return texts;
  }

  TempDir dir;
  ScopedEnv qzdir{"QZDIR", dir.Path().string()};
  ScopedEnv qzini{"QZINI", dir.Path().string()};
  ScopedEnv path{"PATH", dir.Path().string()};
  ScopedEnv screen{"SCREENOUTPUT", std::nullopt};
  platform::ScriptedBackend* script = nullptr;
};

struct ProgramResult {
  int exitCode = -1;
  std::string errorText;  // what the program wrote on stderr
};

// Runs the real ELLFORM in the directory with the arguments, stdin from
// /dev/null and an environment that keeps every settings and preference file
// inside that directory. A memory limit (MB) caps what the program may
// allocate: its address space, or under AddressSanitizer (which reserves its
// shadow memory up front) the largest single allocation.
inline ProgramResult RunEllformProgram(const std::filesystem::path& directory,
                                       const std::vector<std::string>& arguments,
                                       const std::vector<std::string>& extraEnvironment = {},
                                       std::size_t memoryLimitMb = 0) {
  const std::string errorPath = (directory / "stderr.out").string();
  const std::string program = QZ_ELLFORM_PATH;
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  const std::string d = directory.string();
  std::vector<std::string> environmentTexts{"HOME=" + d, "QZDIR=" + d, "QZINI=" + d, "PATH=" + d};
  environmentTexts.insert(environmentTexts.end(), extraEnvironment.begin(), extraEnvironment.end());
#if defined(__SANITIZE_ADDRESS__)
  if (memoryLimitMb > 0) environmentTexts.push_back("ASAN_OPTIONS=max_allocation_size_mb=" + std::to_string(memoryLimitMb));
#endif
  std::vector<char*> argv;
  for (auto& a : argumentTexts) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environmentTexts) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(d.c_str()) != 0) _exit(126);
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit limit{memoryLimitMb << 20, memoryLimitMb << 20};
    if (memoryLimitMb > 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
#endif
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ProgramResult result;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.errorText = ReadText(errorPath);
  return result;
}

}  // namespace qz::testing
