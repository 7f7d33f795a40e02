#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <utility>
#include <vector>

#include "common/run/errors.h"
#include "common/text/line_reader.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

using testing::ReadText;

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { script = &testing::FreshRunEnvironment(); }
  void TearDown() override { CloseAllUnits(); }

  // Closes the run log and returns what was written to it.
  std::string RunLog() {
    CloseUnit(kRunLogUnit);
    return ReadText("run.LOG");
  }

  TempDir dir;
  platform::ScriptedBackend* script = nullptr;
};

TEST_F(ErrorsTest, ErrorSiteWritesListingShowsTitledBoxAndStageReportSplitsTheTitle) {
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
  ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  RunState.StageName = "Trellan";
  RaiseError(323, {"Too many points."}, "Boundary-point array overflow.");
  EXPECT_EQ(Messages.ErrorNumber, 323);
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "Error 323");
  EXPECT_EQ(script->shown[0].text, "Boundary-point array overflow.");
  CloseUnit(kListingUnit);
  EXPECT_EQ(ReadText("OUTTRE.TXT"), "\nError 323\nToo many points.\n");

  ReportStageError("DTLoscen", 5, 3, 0, 0);
  std::string rule(52, '-');
  EXPECT_EQ(RunLog(), rule + "\n"
                             "Quazel programs aborted with Error 323.\n"
                             "Program Trellan reports the following error.\n"
                             "Boundary-point array overflow while inserting points\n"
                             "at line-region intersections.\n" +
                          rule + "\n");
  EXPECT_EQ(script->shown.size(), 1u);  // no question for an error the user did not choose
}

TEST_F(ErrorsTest, StageReportOfShortTitleAndOfNumberWithoutTitle) {
  ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  RunState.StageName = "Oscen";
  Messages.ErrorNumber = 510;  // "No starting frequency has been supplied." fits one line
  ReportStageError("DTLoscen", 1, 1, 0, 0);
  Messages.ErrorNumber = 430;
  ReportStageError("DTLoscen", 1, 1, 0, 0);
  Messages.ErrorNumber = 0;
  ReportStageError("DTLoscen", 1, 1, 0, 0);  // nothing to report
  EXPECT_EQ(RunLog(),
            std::string(42, '-') + "\n" +  // the longest line's length
                "Quazel programs aborted with Error 510.\n"
                "Program Oscen reports the following error.\n"
                "No starting frequency has been supplied.\n" +
                std::string(42, '-') + "\n" + std::string(44, '-') + "\n" +
                "Quazel programs aborted with Error 430.\n"
                "No information available for error code 430.\n" +
                std::string(44, '-') + "\n");
}

TEST_F(ErrorsTest, LongTitleIsSplitAtItsFirstBlankFromColumn53) {
  // Every catalogue title of this system has a blank where it is split; check
  // the split rule itself on the longest title.
  EXPECT_EQ(CatalogueMessageLines(362), 4);
  EXPECT_EQ(Messages.MessageLines(3), "Cannot find logical coordinates for the next pointon");
  EXPECT_EQ(Messages.MessageLines(4), "an arc segment (mesh may be too coarse).");
}

TEST_F(ErrorsTest, UserStopWithProblemsLeftAsksWhetherToAbortTheSession) {
  ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  Messages.ErrorNumber = 56;
  ReportStageError("DTLoscen", 5, 3, 0, 0);  // no answer: the question times out
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "DTLoscen");
  EXPECT_EQ(script->shown[0].text, "Do you wish to abort the entire DTLoscen session?");

  // A pending time-out of another box does not answer the question; No does.
  platform::SetTimer(2, 1000);
  script->PushTimeOut(2);
  script->PushButtonPress(7);
  ReportStageError("DTLoscen", 5, 4, 0, 0);
  EXPECT_TRUE(script->queue.empty());

  ReportStageError("DTLoscen", 5, 5, 0, 0);  // last problem: no question
  EXPECT_EQ(script->shown.size(), 2u);
  EXPECT_EQ(RunLog(),
            "--------------------------------------\n"
            "Quazel programs aborted with Error 56.\n"
            "--------------------------------------\n"
            "Continuing with the next problem.\n"
            "--------------------------------------\n"
            "Quazel programs aborted with Error 56.\n"
            "--------------------------------------\n"
            "Continuing with the next problem.\n"
            "--------------------------------------\n"
            "Quazel programs aborted with Error 56.\n"
            "--------------------------------------\n");
}

TEST_F(ErrorsTest, YesToTheSessionQuestionEndsTheProgramAsStopped) {
  ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  Messages.ErrorNumber = 46;
  script->PushButtonPress(6);
  try {
    ReportStageError("DTLoscen", 2, 1, 0, 0);
    FAIL() << "the program should have ended";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, platform::kExitStopped);
  }
  EXPECT_NE(ReadText("run.LOG").find("Aborting the rest of the DTLoscen session.\n"), std::string::npos);
}

// Typed at a terminal: Enter answers No, as the time-out does; a key that
// names no button is asked again; Yes needs y.
TEST_F(ErrorsTest, EnterAtTheSessionQuestionGoesOnAndYesNeedsItsKey) {
  ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  Messages.ErrorNumber = 56;
  script->typedAnswers = {""};
  ReportStageError("DTLoscen", 5, 3, 0, 0);
  EXPECT_TRUE(script->typedAnswers.empty());
  script->typedAnswers = {"x", "  ", "y"};
  ReportStageError("DTLoscen", 5, 3, 0, 0);
  EXPECT_EQ(script->typedAnswers.size(), 1u);  // the blank answer was No
  try {
    ReportStageError("DTLoscen", 5, 4, 0, 0);
    FAIL() << "the program should have ended";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, platform::kExitStopped);
  }
  const std::string log = ReadText("run.LOG");
  std::size_t goesOn = 0;
  for (std::size_t at = log.find("Continuing with the next problem."); at != std::string::npos;
       at = log.find("Continuing with the next problem.", at + 1))
    ++goesOn;
  EXPECT_EQ(goesOn, 2u) << log;
  EXPECT_NE(log.find("Aborting the rest of the DTLoscen session.\n"), std::string::npos) << log;
}

TEST_F(ErrorsTest, ErrorBoxAnswersOnlyItsOwnTimerAndCancelEndsWithCodeOne) {
  Messages.ErrorNumber = 46;
  platform::SetTimer(2, 10);
  script->PushTimeOut(2);    // another box's timer: ignored
  script->PushButtonPress(99);  // an unknown button: ignored
  script->PushButtonPress(1);   // OK
  ErrorBox("text", 10);
  EXPECT_TRUE(script->queue.empty());
  EXPECT_EQ(script->shown.back().title, "Error");
  EXPECT_FALSE(platform::TimerPending(1));  // OK took the box's timer with it

  ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  WriteUnitLine(kRunLogUnit, "flushed before the end");
  script->PushButtonPress(2);
  try {
    ErrorBox("text", 0);
    FAIL() << "the cancel command should end the program";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 1);
  }
  EXPECT_EQ(ReadText("run.LOG"), "flushed before the end\n");
}

// MESSAGETIME as the settings file gives it: the boxes and the session
// question run their timers for the bounded value, in 64-bit milliseconds.
TEST_F(ErrorsTest, BoxesTimeOutAfterTheBoundedMessageTime) {
  using Timers = std::vector<std::pair<int, std::int64_t>>;
  struct Case {
    const char* value;
    std::int64_t milliseconds;
  };
  const Case cases[] = {{"2147484", 10000}, {"-1", 10000}, {"0", 10000},
                        {"1E300", 10000},   {"1", 1000},   {"3600", 3600000}};
  ScopedEnv screen{"SCREENOUTPUT", std::nullopt};
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "list.txt", UnitMode::Write));
  ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::ofstream("QZ.INI") << "[GLOBAL]\nMESSAGETIME " << c.value << "\n";
    RunState.TuningProgramKeyword = "DTLOSCEN";
    ReadSettings();
    script->timers.clear();
    script->hidden = 0;

    RaiseError(323, {}, "error");
    RaiseWarning(127, {}, "warning");
    Messages.ErrorNumber = 46;  // Stop with problems left: the session question
    ReportStageError("DTLoscen", 2, 1, 0, 0);

    // Nothing answered: each box closed by the time-out of its own timer.
    EXPECT_EQ(script->timers, (Timers{{1, c.milliseconds}, {2, c.milliseconds}, {1, c.milliseconds}}));
    EXPECT_EQ(script->hidden, 3);
    EXPECT_FALSE(platform::TimerPending(1));
    EXPECT_FALSE(platform::TimerPending(2));
  }

  // A caller's own time beyond 32-bit milliseconds neither wraps nor
  // overflows: the timer runs for the longest time the platform keeps.
  script->timers.clear();
  ErrorBox("long", std::numeric_limits<int>::max());
  WarningBox("long", std::numeric_limits<int>::max());
  EXPECT_EQ(script->timers, (Timers{{1, platform::kMaxTimerMilliseconds}, {2, platform::kMaxTimerMilliseconds}}));
}

TEST_F(ErrorsTest, WarningBoxesFollowTheirSwitchesAndNoScreenMode) {
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "list.txt", UnitMode::Write));
  RaiseWarning(110, {"hidden by default"}, "not shown");  // switch 0
  RaiseWarning(127, {"line"}, "shown");
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "Warning 127");
  EXPECT_FALSE(platform::TimerPending(2));

  // An unnumbered warning of the tuning program carries the last number.
  script->PushButtonPress(1);
  platform::SetTimer(1, 5);
  WarningBox("own warning", 10);
  EXPECT_EQ(script->shown.back().title, "Warning 127");
  EXPECT_FALSE(platform::TimerPending(2));  // closed by OK: its timer is gone
  EXPECT_TRUE(platform::TimerPending(1));   // another box's timer is untouched

  RunSettings.NoScreenMode = 128;
  RaiseWarning(127, {}, "skipped");
  EXPECT_EQ(script->shown.size(), 2u);
  CloseUnit(kListingUnit);
  EXPECT_EQ(ReadText("list.txt"), "\nWarning 110\nhidden by default\n\nWarning 127\nline\n\nWarning 127\n");
}

// A warning that fails the run is said in every mode: its box, or on
// stderr where no-screen mode skips the box; the run log has it either way,
// and a normal end becomes the exit code given.
TEST_F(ErrorsTest, AWarningThatFailsTheRunIsSaidWhereNoScreenModeSkipsItsBox) {
  RunState.TuningProgramName = "Trellan";
  for (const int noScreen : {0, 128}) {
    SCOPED_TRACE(noScreen);
    RunSettings.NoScreenMode = noScreen;
    script->shown.clear();
    ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
    ::testing::internal::CaptureStderr();
    RunFailureWarning("File OscenScan.OLD could not be created or written: Permission denied.", 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(RunLog(), " File OscenScan.OLD could not be created or written: Permission denied.\n");
    if (noScreen == 0) {
      ASSERT_EQ(script->shown.size(), 1u);
      EXPECT_EQ(script->shown[0].title, "Warning");
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(script->shown.empty());
      EXPECT_EQ(err, "Trellan: File OscenScan.OLD could not be created or written: Permission denied.\n");
    }
    try {
      platform::ExitProgram(0);
      ADD_FAILURE() << "the program did not end";
    } catch (const platform::ProgramExit& exit) {
      EXPECT_EQ(exit.code, 2);
    }
    script = &platform::UseScripted();  // a fresh run: the failure forgotten
  }
}

TEST_F(ErrorsTest, MessageBlocksAreFramedByRulesAndNeedAnOpenRunLog) {
  SetMessageLine(1, "AB   ");
  SetMessageLine(2, "ABCDE");
  WriteMessageBlock(2);  // no run log open: nothing, no failure
  ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  WriteMessageBlock(2);
  WriteMessageBlock(0);
  SetMessageLine(3, std::string(150, 'x'));
  EXPECT_EQ(Messages.MessageLines(3).size(), 110u);
  EXPECT_EQ(RunLog(), "-----\nAB\nABCDE\n-----\n\n\n");
}

TEST_F(ErrorsTest, CatalogueKeepsTitlesAsWrittenAndInitialWarningSwitches) {
  EXPECT_EQ(ErrorCatalogue(102), "Input file does not contain a REG namelist section.");
  EXPECT_EQ(ErrorCatalogue(515), "The cavity stored energy is zero. Possible problemwith drive point location.");
  EXPECT_EQ(ErrorCatalogue(636), "The integral of Ez is zero trying to compute transit-time-factor integrals..");
  EXPECT_EQ(ErrorCatalogue(430), "");
  EXPECT_EQ(ErrorCatalogue(203), "");
  EXPECT_EQ(ErrorCatalogue(605), "");
  const auto& flags = Messages.WarningShowFlags;
  for (int n : {110, 126, 135, 142, 150, 155, 161, 172, 180, 183, 191, 211, 220}) EXPECT_EQ(flags(n), 0) << n;
  for (int n : {101, 106, 127, 134, 143, 151, 162, 171, 181, 190, 201, 210}) EXPECT_EQ(flags(n), 1) << n;
}

TEST_F(ErrorsTest, ReadErrorReportsTheIsolatedSignAndEndsWithCodeOne) {
  ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  FieldTable.LineBuffer = "GAP - 5";
  ReadFreeFormatLine(0, 0, -2);
  ASSERT_EQ(FieldTable.LineStatus, -93);
  try {
    ReportReadError("cells.dtl");
    FAIL();
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 1);
  }
  EXPECT_EQ(script->shown.back().text,
            "An error has occurred reading the following line: \"GAP - 5\"  "
            "Isolated character \"-\" at position 5 is not a valid entry.");
  EXPECT_EQ(ReadText("run.LOG"),
            std::string(58, '-') + "\n" +
                "An error has occurred reading the following line:\n"
                "\"GAP - 5\"\n"
                "Isolated character \"-\" at position 5 is not a valid entry.\n" +
                std::string(58, '-') + "\n");
}

TEST_F(ErrorsTest, ReadErrorAtEndOfFileNamesTheFile) {
  FieldTable.LineStatus = -92;
  EXPECT_THROW(ReportReadError("cells.dtl"), platform::ProgramExit);
  EXPECT_EQ(script->shown.back().text, "The program has reached the end of file cells.dtl unexpectedly.");
  FieldTable.LineStatus = -91;
  EXPECT_THROW(ReportReadError("cells.dtl"), platform::ProgramExit);
  EXPECT_EQ(script->shown.back().text, "An error has occurred reading file cells.dtl.");
}

}  // namespace
}  // namespace qz
