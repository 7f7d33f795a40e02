#include "tests/seam_reset.h"

#include <string>
#include <vector>

#include "common/control/tuning_interface.h"
#include "common/files/file_replacement.h"
#include "common/files/protected_files.h"
#include "common/files/run_lock.h"
#include "common/run/allocation.h"
#include "common/run/event_poll.h"
#include "common/run/run_state.h"
#include "platform/platform.h"

namespace qz::testing {
namespace {

std::vector<void (*)()>& Resets() {
  static std::vector<void (*)()> resets;
  return resets;
}

// The programs' values, taken before any test runs (each is initialised
// with a constant, before any code runs).
const auto kFileLockCall = FileLockCall;

void ResetCommonSeams() {
  FileLockCall = kFileLockCall;
  DirectorySyncFault = nullptr;
  TemporaryMadeHook = nullptr;
  FileReplacementFault = nullptr;
  ReplacementRenameFault = nullptr;
  FileWarningHook = nullptr;
  HeldElsewhereHook = nullptr;
  AllocationCheck = nullptr;
  // The hooks a program sets as it starts, which tests set to their own.
  WriteSegmentFile = nullptr;
  SumFrequencyShifts = nullptr;
  StopNoticeHook = nullptr;
  StopLogHook = nullptr;
  CloseScratchFileHook = nullptr;
  EndScanTableHook = nullptr;
  // The lock goes with the descriptor: a later run in the same directory,
  // in this process or another, is not refused.
  ReleaseOutputDirectory();
  // The platform as a program starts on it: the terminal back end (no
  // queued answer, no timer, the end not decided, no failure marked), no
  // main window, no arguments.
  platform::UseTerminal();
  platform::OpenMainWindow({}, 0);
  platform::SetProgramArguments(std::vector<std::string>{});
}

class SeamReset : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (void (*reset)() : Resets()) reset();
  }
};

SeamReset* const kListener = [] {
  auto* listener = new SeamReset;
  ::testing::UnitTest::GetInstance()->listeners().Append(listener);
  return listener;
}();

const bool kCommonAdded = AddSeamReset(&ResetCommonSeams);

}  // namespace

bool AddSeamReset(void (*reset)()) {
  Resets().push_back(reset);
  return true;
}

::testing::TestEventListener& SeamResetListener() { return *kListener; }

}  // namespace qz::testing
