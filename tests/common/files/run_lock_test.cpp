// One run of the chain per directory: the lock on the directory, who holds
// it, what a killed holder and a rename leave, and a file system without
// file locks.
#include "common/files/run_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

int NoLocks(int, int) {
  errno = ENOLCK;
  return -1;
}

class RunLockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FileLockCall = ::flock;
    ReleaseOutputDirectory();
    CloseAllUnits();
  }
  TempDir dir;
};

// A child process that holds the directory until it is killed; its pid.
pid_t HolderOf(const fs::path& directory) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const char held = HoldOutputDirectory(directory.string()).outcome == DirectoryHold::Held ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char held = 'n';
  const bool told = read(ready[0], &held, 1) == 1;
  close(ready[0]);
  if (!told || held != 'y') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// A second holder is refused and told who holds the directory, also after
// the directory was renamed; once the holder is killed, the next run takes
// it at once: nothing of the killed run stands in its way, and the lock
// left no file behind.
TEST_F(RunLockTest, ADirectoryIsHeldByOneProcessUntilItEnds) {
  fs::create_directory("run");
  const pid_t holder = HolderOf("run");
  ASSERT_GT(holder, 0);

  DirectoryHoldResult second = HoldOutputDirectory("run");
  EXPECT_EQ(second.outcome, DirectoryHold::Busy);
  EXPECT_NE(second.holder.find("process " + std::to_string(holder)), std::string::npos) << second.holder;
  EXPECT_EQ(OutputDirectoryBusyText("run", second.holder),
            "Another run holds the directory " + (dir.Path() / "run").string() + " (" + second.holder +
                "): two runs there would write over each other's files (the stage files OUTTRE.TXT, OUTOSC.TXT, "
                "TAPE36, TAPE37 and TAPE35.INF have fixed names).  Try again later, or run in another directory.");

  fs::rename("run", "moved");
  EXPECT_EQ(HoldOutputDirectory("moved").outcome, DirectoryHold::Busy);

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(HoldOutputDirectory("moved").outcome, DirectoryHold::Held);
  EXPECT_EQ(OutputDirectoryHold(), DirectoryHold::Held);
  EXPECT_TRUE(fs::is_empty("moved"));
}

// Without file locks the run goes on and says so: one line on stderr at its
// start and the same line in its run log; the replacements it writes need
// no lock either (see the file replacement's test of the same case).
TEST_F(RunLockTest, WithoutFileLocksTheRunSaysTheDirectoryIsNotProtected) {
  testing::FreshRunEnvironment();
  ScopedEnv qzdir{"QZDIR", dir.Path().string()};
  RunState.TuningProgramName = "DTLoscen";
  RunState.KeepsRunLog = true;
  std::ofstream("tank.DTL") << "title\n";
  FileLockCall = &NoLocks;

  ::testing::internal::CaptureStderr();
  HoldRunDirectory(dir.Path().string());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string notice = "The directory " + dir.Path().string() +
                             " is not protected against a second run: file locks are not available there.";
  EXPECT_EQ(err, "DTLoscen: " + notice + "\n");
  EXPECT_EQ(OutputDirectoryHold(), DirectoryHold::Unprotected);
  EXPECT_EQ(OutputDirectoryNotice(), notice);

  ControlFile.ControlFileName = "tank.DTL";
  StartLogFile();
  CloseUnit(kRunLogUnit);
  const std::string log = testing::ReadText("tank.LOG");
  EXPECT_NE(log.find("\nControl file: " + (dir.Path() / "tank.DTL").string()), std::string::npos) << log;
  EXPECT_NE(log.find("\n" + notice + "\n"), std::string::npos) << log;
}

// ELLFORM holds the directory of its control file as the chain programs
// hold theirs, named as the system resolves it; without file locks, or
// where a lock is refused on a descriptor open for reading (some network
// file systems), it goes on and says why.
TEST_F(RunLockTest, ARunHoldsItsControlFilesDirectoryAndSaysWhyItCannot) {
  testing::FreshRunEnvironment();
  ScopedEnv qzdir{"QZDIR", dir.Path().string()};
  RunState.TuningProgramName = "ELLFORM";
  fs::create_directories("a/sub");
  fs::create_directory("c");
  fs::create_directory_symlink("../a/sub", "c/d");
  std::ofstream("a/cav.ELL") << "title\n";
  ControlFile.ControlFileName = "c/d/../cav.ELL";
  HoldControlFileDirectory();
  EXPECT_EQ(OutputDirectoryHold(), DirectoryHold::Held);
  EXPECT_EQ(OutputDirectory(), (dir.Path() / "a").string());
  ReleaseOutputDirectory();

  const struct {
    int (*lock)(int, int);
    const char* reason;
  } cases[] = {
      {&NoLocks, "file locks are not available there"},
      {[](int, int) {
         errno = EBADF;
         return -1;
       },
       "the file system there refuses a lock on a file open for reading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    FileLockCall = c.lock;
    ::testing::internal::CaptureStderr();
    HoldControlFileDirectory();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(OutputDirectoryHold(), DirectoryHold::Unprotected);
    EXPECT_EQ(err, "ELLFORM: The directory " + (dir.Path() / "a").string() +
                       " is not protected against a second run: " + c.reason + ".\n");
    ReleaseOutputDirectory();
  }
}

}  // namespace
}  // namespace qz
