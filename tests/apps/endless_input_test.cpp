// The programs on inputs without end: devices at the names of their input
// files, and a FIFO whose writer never stops. Every read ends at its bound,
// and a stop signal is served while the program reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ReadText;

// A device at the name of a settings, registry, control or input file: the
// program ends by itself with what a bad file of that kind means (a settings
// or registry file passed over, a control file or input a fault: 1), never
// by an abort or a hang.
TEST(EndlessInput, ADeviceAtAnInputsNameEndsTheRunAsABadFileOfItsKind) {
  struct Case {
    const char* file;     // the name the device stands at
    const char* program;
    const char* argument;
    int exitCode;
  };
  const Case cases[] = {
      {"QZ.INI", QZ_ELLFORM_PATH, "cavity9.ELL", 0},
      {"TAPE35.INF", QZ_TRELLAN_PATH, "pillbox.QT", 0},
      {"bad.DTL", QZ_DTLOSCEN_PATH, "bad.DTL", 1},
      {"bad.QT", QZ_TRELLAN_PATH, "bad.QT", 1},
  };
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + " at " + device);
      TempDir dir;
      fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "cavity9.ELL");
      for (const char* name : {"pillbox.QT", "pillbox.SEG"}) fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / name, name);
      fs::copy_file("pillbox.SEG", "bad.SEG");
      fs::create_symlink(device, c.file);
      const testing::ProgramRun run = testing::RunProgramIn(fs::current_path(), c.program, c.argument, 120);
      EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
      EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
      if (c.exitCode == 0) {
        EXPECT_TRUE(fs::exists(c.program == std::string(QZ_ELLFORM_PATH) ? "9CELL1.QB" : "pillbox.QZO"));
      }
    }
  }
}

// Writes a first batch of lines to a FIFO, then, once they are read, one
// line every millisecond (or none at all) until the test ends.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, bool writes) {
    mkfifo(path.c_str(), 0644);
    // Read and write: the writer is there before the program opens the FIFO,
    // and the open never waits.
    descriptor_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
    for (int i = 0; i < 100; ++i) Write();
    if (!writes) return;
    thread_ = std::thread([this] {
      while (!Drained() && !done_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      while (!done_.load()) {
        Write();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // True when the reader has taken every byte written so far.
  bool Drained() const {
    int waiting = -1;
    return ioctl(descriptor_, FIONREAD, &waiting) == 0 && waiting == 0;
  }
  ~FifoWriter() {
    done_.store(true);
    if (thread_.joinable()) thread_.join();
    if (descriptor_ >= 0) close(descriptor_);
  }

 private:
  void Write() {
    const std::string line = "; a comment line that never ends the file\n";
    (void)!write(descriptor_, line.data(), line.size());
  }
  int descriptor_ = -1;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The exit code of the child when it ends before the deadline; -2 when it is
// still running then (it is killed), -1 when a signal ended it.
int ExitCodeBefore(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A SIGTERM while DTLoscen reads a control file without end (a FIFO whose
// writer goes on writing, or one that never writes) stops the run through
// its stop path: the run log's stop line and 143, not after more input.
TEST(EndlessInput, SigtermDuringAnEndlessReadIsServedAtOnce) {
  for (const bool writes : {true, false}) {
    SCOPED_TRACE(writes ? "a writer that never stops" : "a writer that never writes");
    TempDir dir;
    FifoWriter writer("endless.DTL", writes);
    const int out = open("/dev/null", O_WRONLY);
    const pid_t pid = testing::StartProgram(QZ_DTLOSCEN_PATH, {"endless.DTL"}, -1, out, out);
    close(out);
    ASSERT_GT(pid, 0);
    // The first batch read: the program is in the read, waiting for more.
    const auto started = Clock::now() + std::chrono::seconds(60);
    while (!writer.Drained() && Clock::now() < started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(writer.Drained());
    kill(pid, SIGTERM);
    // Served at once; the bound leaves a loaded machine room to schedule
    // the process and still catches a read that does not serve the stop.
    EXPECT_EQ(ExitCodeBefore(pid, Clock::now() + std::chrono::seconds(15)), 143);
    EXPECT_NE(ReadText("endless.LOG").find("Run stopped by SIGTERM"), std::string::npos) << ReadText("endless.LOG");
  }
}

}  // namespace
}  // namespace qz
