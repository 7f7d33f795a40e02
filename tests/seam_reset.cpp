// Every test program links this listener: after each test, whatever its
// end (a failed assertion returns from the test before its own resets), the
// seams that tests set are put back to what the programs run with, so that
// no test calls a seam left by another (a lambda on a finished test's
// locals).
#include <gtest/gtest.h>

#include "common/files/file_replacement.h"
#include "common/files/protected_files.h"
#include "common/files/run_lock.h"
#include "common/control/tuning_interface.h"
#include "common/run/allocation.h"
#include "common/run/event_poll.h"

namespace qz {
namespace {

// The programs' values, taken before any test runs (each is initialised
// with a constant, before any code runs).
const auto kFileLockCall = FileLockCall;

void ResetTestSeams() {
  FileLockCall = kFileLockCall;
  DirectorySyncFault = nullptr;
  TemporaryMadeHook = nullptr;
  FileReplacementFault = nullptr;
  ReplacementRenameFault = nullptr;
  FileWarningHook = nullptr;
  AllocationCheck = nullptr;
  // The hooks a program sets as it starts, which tests set to their own.
  WriteSegmentFile = nullptr;
  SumFrequencyShifts = nullptr;
  StopNoticeHook = nullptr;
  StopLogHook = nullptr;
}

class SeamReset : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { ResetTestSeams(); }
};

const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SeamReset);
  return true;
}();

}  // namespace
}  // namespace qz
