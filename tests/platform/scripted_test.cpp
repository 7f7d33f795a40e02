#include <gtest/gtest.h>

#include <utility>

#include "platform/platform.h"

namespace qz::platform {
namespace {

TEST(ScriptedPlatform, QueuedEventsComeFirstThenTimersRunOutThenNoOneAnswers) {
  auto& script = UseScripted();
  script.PushButtonPress(1);
  SetTimer(2, 5000);
  SetTimer(1, 1000);
  Event e = WaitEvent();
  EXPECT_EQ(e.type, EventType::PushButton);
  EXPECT_EQ(e.value, 1);
  e = WaitEvent();  // the earlier deadline runs out first
  EXPECT_EQ(e.type, EventType::TimeOut);
  EXPECT_EQ(e.value, 1);
  e = WaitEvent();
  EXPECT_EQ(e.value, 2);
  EXPECT_EQ(WaitEvent().type, EventType::Unanswerable);
}

TEST(ScriptedPlatform, TimerOfZeroIsNoneAndCancelRemovesIt) {
  UseScripted();
  SetTimer(1, 0);
  EXPECT_FALSE(TimerPending(1));
  SetTimer(1, 10);
  CancelTimer(1);
  EXPECT_EQ(WaitEvent().type, EventType::Unanswerable);
}

// An exit hook stays for the life of the process, as the programs' own do:
// it counts in a static, not in the test's locals.
TEST(ScriptedPlatform, ExitRunsHooksOnceAndReportsTheCode) {
  UseScripted();
  static int runs = 0;
  AddExitHook([] { ++runs; });
  const int before = runs;
  try {
    ExitProgram(70);
    FAIL();
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 70);
  }
  EXPECT_EQ(runs, before + 1);
}

// A fault that let the run go on turns a normal end into a failure; a run
// that ends otherwise keeps its code. A fresh back end forgets the fault.
TEST(ScriptedPlatform, RunMarkedFailedDoesNotEndWithCodeZero) {
  UseScripted();
  MarkRunFailed(2);
  for (const auto& [code, expected] : {std::pair{0, 2}, std::pair{1, 1}, std::pair{kExitStopped, kExitStopped}}) {
    try {
      ExitProgram(code);
      FAIL();
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.code, expected);
    }
  }
  UseScripted();
  try {
    ExitProgram(0);
    FAIL();
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
}

TEST(TerminalPlatform, BoxesNeverWaitWithoutAnInteractiveTerminal) {
  UseTerminal();
  if (Interactive()) GTEST_SKIP() << "needs a non-interactive terminal";
  ShowDialog({101, "Error 323", "text", {{1, "OK"}}});
  SetTimer(1, 600000);
  Event e = WaitEvent();  // returns the time-out at once
  EXPECT_EQ(e.type, EventType::TimeOut);
  EXPECT_EQ(e.value, 1);
  HideDialog();
  EXPECT_EQ(WaitEvent().type, EventType::Unanswerable);
  Event peeked;
  EXPECT_FALSE(PeekEvent(peeked));
  UseScripted();
}

}  // namespace
}  // namespace qz::platform
