// Trellan's listing (.QZO) and solution file (.T35) beside its input are one
// pair: after a failure or a stop both are the earlier run's or both this
// run's, of one field, and the messages name only files of that field.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;

// The example cavity as ELLFORM writes it, its search started at `start` MHz.
void ExampleCavityFrom(const std::string& qb, const std::string& start) {
  std::string text = qb;
  const std::size_t at = text.find("\nFREQ=1300 ");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at + 6, 4, start);
  std::ofstream("9CELL1.QB") << text;
}

std::string ExampleCavityQb() {
  fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "cavity9.ELL");
  EXPECT_EQ(testing::RunProgramIn(fs::current_path(), QZ_ELLFORM_PATH, "cavity9.ELL").exitCode, 0);
  return ReadText("9CELL1.QB");
}

// The frequency of the field the listing lists (FREQ among its constants).
double ListedFrequency() {
  std::istringstream lines(ReadText("9CELL1.QZO"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("FREQ ", 0) == 0) return std::stod(line.substr(5));
  return 0.0;
}

// The frequency of the field in the solution file: FREQ (constant slot 65)
// in the header of its last solution block, the third record from its end.
double SolutionFrequency() {
  const std::string data = ReadText("9CELL1.T35");
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at + 4 <= data.size();) {
    std::uint32_t length = 0;
    std::memcpy(&length, data.data() + at, 4);
    starts.push_back(at + 4);
    at += 8 + length;
  }
  if (starts.size() < 3) return 0.0;
  double frequency = 0.0;
  std::memcpy(&frequency, data.data() + starts[starts.size() - 3] + 64 * 26, 8);
  return frequency;
}

// A solution file that cannot be written whole (a file-size limit that its
// last block passes, as a full disk would stop it) fails the run and keeps
// the listing from its name too: both files stay the earlier run's, and the
// messages send the user to neither as this run's.
TEST(TrellanPair, ASolutionFileThatCannotBeWrittenKeepsTheEarlierPair) {
  TempDir dir;
  const std::string qb = ExampleCavityQb();
  ExampleCavityFrom(qb, "1300");
  ASSERT_EQ(testing::RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "9CELL1.QB").exitCode, 0);
  const std::string listing = ReadText("9CELL1.QZO");
  const std::string solution = ReadText("9CELL1.T35");
  ASSERT_GT(solution.size(), listing.size() + 2000);

  ExampleCavityFrom(qb, "1289.3");
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = solution.size() - 1000;  // the mesh fits, the solved field does not
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const testing::ProgramRun run = testing::RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "9CELL1.QB");
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);

  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("9CELL1.T35 could not be written: File too large."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Trellan: Error 238 in QZO: The solution file could not be created or written.\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Trellan: the listing " + (dir.Path() / "9CELL1.QZO").string() + " and the solution file " +
                         (dir.Path() / "9CELL1.T35").string() + " beside the input are left as they were.\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("See "), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ReadText("9CELL1.QZO") == listing);
  EXPECT_TRUE(ReadText("9CELL1.T35") == solution);
}

// SIGTERM or SIGINT at moments spread over a run that searches three times
// (from 1289.3 MHz), each after the run before: the listing and the
// solution file are always of one field, the one the stop notice names
// when it names one, else the earlier one.
TEST(TrellanPair, AStopAtAnyMomentLeavesOnePair) {
  TempDir dir;
  const std::string qb = ExampleCavityQb();
  ExampleCavityFrom(qb, "1300");
  ASSERT_EQ(testing::RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "9CELL1.QB").exitCode, 0);
  EXPECT_NEAR(ListedFrequency(), 1280.148033, 1e-6);
  EXPECT_NEAR(SolutionFrequency(), ListedFrequency(), 1e-6);

  ExampleCavityFrom(qb, "1289.3");
  const int quiet = open("/dev/null", O_WRONLY);
  ASSERT_GE(quiet, 0);
  const fs::path notice = dir.Path().parent_path() / (dir.Path().filename().string() + ".stderr");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(testing::ExitCode(testing::StartProgram(QZ_TRELLAN_PATH, {"9CELL1.QB"}, -1, quiet, quiet)), 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  EXPECT_NEAR(SolutionFrequency(), 1289.337702, 1e-6);

  constexpr int kMoments = 8;
  for (int k = 1; k <= kMoments; ++k) {
    SCOPED_TRACE(k);
    const double before = SolutionFrequency();
    const int err = open(notice.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(err, 0);
    const pid_t pid = testing::StartProgram(QZ_TRELLAN_PATH, {"9CELL1.QB"}, -1, quiet, err);
    close(err);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(whole * k / kMoments);
    const int signal = k % 2 == 0 ? SIGTERM : SIGINT;
    kill(pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A signal that comes before the program has set its handlers (a slow
    // start: a loaded machine, a sanitizer) ends it by the signal itself,
    // before it has written anything; any other end by a signal is a fault.
    const bool stopped = WIFSIGNALED(status) || WEXITSTATUS(status) != 0;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
    } else {
      const int code = WEXITSTATUS(status);
      EXPECT_TRUE(code == 0 || code == 130 || code == 143) << code;
    }
    EXPECT_NEAR(SolutionFrequency(), ListedFrequency(), 1e-6);
    const std::string said = ReadText(notice);
    const std::string named = "the listing and solution file beside the input are this run's, both of ";
    if (const std::size_t at = said.find(named); at != std::string::npos) {
      const std::size_t found = said.find("found ", at);
      ASSERT_NE(found, std::string::npos) << said;
      EXPECT_NEAR(std::stod(said.substr(found + 6)), ListedFrequency(), 2e-6) << said;
    } else if (stopped) {
      // A notice that names no pair leaves the earlier one.
      EXPECT_NEAR(SolutionFrequency(), before, 1e-6) << said;
    }
  }
  close(quiet);
  fs::remove(notice);
}

}  // namespace
}  // namespace qz
