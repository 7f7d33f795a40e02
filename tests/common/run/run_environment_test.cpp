// The run log, the code-family header, the event poll and the stop menu.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/run/code_family_header.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/run/preferences.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

using testing::ReadLines;
using testing::ReadText;

class RunEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = &testing::FreshRunEnvironment();
    PreferenceFile.PreferenceSlot = 10;
    RunState.TuningProgramKeyword = "DTLOSCEN";
    RunState.ProgramKeyword = "DTLOSCEN";
    RunState.TuningProgramName = "DTLoscen";
    RunState.GeneratorName = "DTLoscen";
    RunState.KeepsRunLog = true;
  }
  void TearDown() override {
    CloseAllUnits();
  }

  TempDir dir;
  ScopedEnv qzdir{"QZDIR", dir.Path().string()};  // preferences land in the test directory
  platform::ScriptedBackend* script = nullptr;
};

TEST_F(RunEnvironmentTest, StartLogFileMovesToTheControlFilesDirectoryAndWritesTheHeader) {
  fs::create_directories("some/dir");
  std::ofstream("some/dir/tank1.dtl") << "title\n";
  fs::path where = fs::canonical("some/dir");
  ControlFile.ControlFileName = (dir.Path() / "some/dir/tank1.dtl").string();
  StartLogFile();

  EXPECT_EQ(fs::current_path(), where);
  EXPECT_EQ(ControlFile.ControlFileName, "tank1.dtl");
  EXPECT_EQ(ControlFile.RunLogPath, (where / "tank1.LOG").string());
  EXPECT_EQ(ControlFile.RewrittenControlName, "tank100.dtl");
  EXPECT_EQ(RunState.ControlExtension, "dtl");
  EXPECT_TRUE(UnitOpen(kStageInputUnit));
  EXPECT_EQ(PreferenceFile.LastFile(10), (where / "tank1.dtl").string());

  CloseUnit(kRunLogUnit);
  auto log = ReadLines(where / "tank1.LOG");
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], "RF Cavity Design Suite Torvel Quazel");
  EXPECT_EQ(log[1], "Program DTLoscen written by the cavity tuning team");
  auto program = std::find(log.begin(), log.end(), "Program DTLoscen  7.17  released 1-13-2006");
  ASSERT_NE(program, log.end());
  ASSERT_GE(log.end() - program, 5);
  EXPECT_EQ(program[1], "");
  EXPECT_EQ(program[2].rfind("Starting log file: " + (where / "tank1.LOG").string() + " ", 0), 0u);
  EXPECT_EQ(program[2].size(), std::string("Starting log file: ").size() + (where / "tank1.LOG").string().size() + 21);
  EXPECT_EQ(program[3].rfind("Control file: " + (where / "tank1.dtl").string() + " ", 0), 0u);
  EXPECT_EQ(program[4], "No QZ.INI file found.");
}

TEST_F(RunEnvironmentTest, LogNamesTheSettingsFileAndWarnsWhenItCouldNotBeRead) {
  std::ofstream("a.control") << "x\n";
  RunSettings.SettingsFileFullPath = "/etc/QZ.INI";
  RunSettings.SettingsFileStamp = " 6-23-2008   9:05:02";
  RunSettings.SettingsOpenStatus = 1;
  ControlFile.ControlFileName = "a.control";
  StartLogFile();
  EXPECT_EQ(ControlFile.RewrittenControlName, "a00.control");  // the extension is kept whole
  CloseUnit(kRunLogUnit);
  auto log = ReadLines("a.LOG");
  ASSERT_GE(log.size(), 4u);
  std::vector<std::string> tail(log.end() - 4, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "QZ.INI file: /etc/QZ.INI  6-23-2008   9:05:02", "", "Warning 201",
                      "DTLoscen failed to read above QZ.INI file.  It may in use by another program."}));
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "Warning 201");
  EXPECT_EQ(RunSettings.SettingsOpenStatus, 2);
}

TEST_F(RunEnvironmentTest, LogNotesTheSettingsRefusedAsOutOfRange) {
  ScopedEnv screen{"SCREENOUTPUT", std::nullopt};
  std::ofstream("QZ.INI") << "[GLOBAL]\nMESSAGETIME 2147484\nEXITDELAY 5000\n";
  std::ofstream("a.control") << "x\n";
  ReadSettings();
  ControlFile.ControlFileName = "a.control";
  StartLogFile();
  CloseUnit(kRunLogUnit);
  const auto log = ReadLines("a.LOG");
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"QZ.INI file: " + (dir.Path() / "QZ.INI").string() + " " +
                                          Trimmed(RunSettings.SettingsFileStamp),
                                      "QZ.INI: MESSAGETIME 2147484 is outside 1 to 3600; the default 10 is used.",
                                      "QZ.INI: EXITDELAY 5000 is outside 0 to 1000; the default 5 is used."}));
}

TEST_F(RunEnvironmentTest, NextNumberedNameSkipsExistingFiles) {
  std::ofstream("tank100.dtl");
  std::ofstream("tank99.dtl");
  struct Case {
    const char* name;
    const char* result;
  } cases[] = {
      {"tank1.dtl", "tank101.dtl"},  // tank100.dtl exists
      {"tank12.dtl", "tank13.dtl"},
      {"CELLS", "CELLS00.DTL"},      // no extension: the program's
      {"tank98.dtl", "tank101.dtl"},  // 99 and 100 exist: on to three digits, never a taken name
      {"sub/x05.dtl", "sub/x06.dtl"},
  };
  for (const auto& c : cases) {
    std::string result;
    NextNumberedName(c.name, result, "DTL");
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST_F(RunEnvironmentTest, TableControlFileListsTheVtiFiles) {
  ControlFile.ControlFileName = "tank.dtl";
  RunState.TuningProgramName = "DTLoscen";
  WriteTableControlFile({1, 2}, {"DTLA", "DTLB"}, 2);
  EXPECT_EQ(ReadLines("tank.RDV"),
            (std::vector<std::string>{"; Control file for program ReadVTI, written by DTLoscen.", "Title",
                                      "No title available from DTLoscen control file.", "Table_Type Short",
                                      "Output_Filename=tank_QZdata.out",
                                      "Z_Reduction 1.0   ; change as required for power estimate in Voltrin",
                                      "Files", "DTLA1.VTI", "DTLB2.VTI", "EndFiles"}));
}

TEST_F(RunEnvironmentTest, CodeFamilyHeaderLooksUpTheProgramInAnyCase) {
  ASSERT_TRUE(OpenTextUnit(3, "h.txt", UnitMode::Write));
  CodeFamilyHeader("Oscen", 3);   // a long author text goes on its own line
  CodeFamilyHeader("NOSUCH", 3);  // unknown: nothing
  CodeFamilyHeader("QZO", 0);     // no unit: nothing
  CloseUnit(3);
  auto lines = ReadLines("h.txt");
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[1], "Program Oscen written by");
  EXPECT_EQ(lines[2], "the RF solver team of the cavity design suite");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[8], "");  // after the four credit lines
  EXPECT_EQ(lines[9].size(), 80u);
  EXPECT_EQ(lines[17], " ");
  EXPECT_EQ(lines[18], " ");
}

TEST_F(RunEnvironmentTest, StatusLinesWrapAfter32AndResumeWhereAsked) {
  for (int i = 1; i <= 33; ++i) PollUserEvents("line " + std::to_string(i));
  EXPECT_EQ(EventPoll.StatusLineIndex, 1);
  EXPECT_EQ(Trimmed(EventPoll.StatusLines(1)), "line 33");
  EXPECT_TRUE(IsBlank(EventPoll.StatusLines(2)));
  EXPECT_TRUE(IsBlank(EventPoll.StatusLines(32)));

  PollUserEvents("a");
  PollUserEvents("b");
  EventPoll.StatusResumeLine = 2;
  EventPoll.StatusResume = 1;
  PollUserEvents("c");
  EXPECT_EQ(EventPoll.StatusLineIndex, 2);
  EXPECT_EQ(Trimmed(EventPoll.StatusLines(2)), "c");
  EXPECT_TRUE(IsBlank(EventPoll.StatusLines(3)));

  std::size_t drawn = script->windowTexts.size();
  PollUserEvents("");  // a blank text draws nothing
  EXPECT_EQ(script->windowTexts.size(), drawn);
  script->Push(platform::EventType::Expose);
  PollUserEvents("");  // unless the window was exposed
  EXPECT_EQ(script->windowTexts.size(), drawn + 3);
}

TEST_F(RunEnvironmentTest, EscapeReachesOnlyAnArmedLoopAndTheStopMenuSetsItsFlags) {
  script->Push(platform::EventType::KeyPress, 27);
  PollUserEvents("");
  EXPECT_EQ(RunState.EscapePressed, 0);  // nothing armed: the request waits
  EXPECT_EQ(EventPoll.StopRequestWaiting, 1);
  RunState.EscapeArmed = 1;
  script->Push(platform::EventType::KeyPress, 27);  // adds nothing
  PollUserEvents("");
  EXPECT_EQ(RunState.EscapePressed, 1);

  RunState.TuningMode = 1;
  const std::string meshFinish =
      "Choose Finish if you think the mesh is well enough optimized to proceed with the resonance search (Oscen).";
  struct Case {
    int button;  // 0: no answer
    int stop, finish;
  } cases[] = {{kButtonStop, 1, 0}, {kButtonFinish, 0, 1}, {2, 0, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    if (c.button) script->PushButtonPress(c.button);
    EscapeMenu(1, meshFinish);
    EXPECT_EQ(RunState.StopRequested, c.stop);
    EXPECT_EQ(RunState.FinishRequested, c.finish);
    EXPECT_FALSE(platform::TimerPending(1));
  }
  EXPECT_EQ(script->shown.back().title, "Escape Pressed");
  EXPECT_EQ(script->shown.back().text,
            "Choose Finish if you think the mesh is well enough optimized to proceed with the resonance search "
            "(Oscen). Choose Stop if you want to abandon the present problem and start a new one. (If you make "
            "no selection, the program will continue after 20 seconds.");
}

// The loop that opens the stop menu hands in what Finish does at its pause;
// the resonance search's sentence and the Stop sentence are the run's: the
// tuning program's unless a program hands in its own.
TEST_F(RunEnvironmentTest, StopMenuShowsTheTextsHandedIn) {
  RunState.TuningMode = 1;
  const std::string wait = " (If you make no selection, the program will continue after 20 seconds.";
  EscapeMenu(3);
  EXPECT_EQ(script->shown.back().text,
            "Choose Finish if you think the solution is already close enough to proceed with the next run on the "
            "same problem. Choose Stop if you want to abandon the present problem and start a new one." + wait);
  EventPoll.SolverFinishText = "Finish ends the search.";
  EventPoll.StopText = "Stop ends the one run.";
  EscapeMenu(3);
  EXPECT_EQ(script->shown.back().text, "Finish ends the search. Stop ends the one run." + wait);
  EscapeMenu(3, "Finish ends the optimisation.");
  EXPECT_EQ(script->shown.back().text, "Finish ends the optimisation. Stop ends the one run." + wait);
}

// A Ctrl-C is never dropped: while no loop can pause it waits, the notice
// says so before any other status text; the armed poll sets the loop's flag,
// and only the stop menu opening serves the request.
TEST_F(RunEnvironmentTest, CtrlCWaitsUntilTheStopMenuOpensForIt) {
  const std::string waiting = "Ctrl-C again stops now. Stop requested: the stop menu opens at the next pause.";
  ASSERT_LE(waiting.size(), 79u);  // one line of an 80-column terminal
  const auto notice = [this] {
    for (std::size_t i = script->statusTexts.size(); i-- > 0;)
      if (script->statusParts[i] == 0) return script->statusTexts[i];
    return std::string("(none)");
  };
  script->Push(platform::EventType::Interrupt, SIGINT);
  PollUserEvents("");
  EXPECT_EQ(RunState.EscapePressed, 0);
  EXPECT_EQ(notice(), waiting);
  PollUserEvents("Meshing");  // still nothing armed: the request waits
  EXPECT_EQ(RunState.EscapePressed, 0);
  RunState.EscapeArmed = 1;
  PollUserEvents("");
  EXPECT_EQ(RunState.EscapePressed, 1);
  EXPECT_EQ(notice(), waiting);  // set for the loop, not yet served
  EXPECT_EQ(EventPoll.StopRequestWaiting, 1);
  RunState.EscapePressed = 0;
  script->PushButtonPress(resources::kButtonCancel);
  EscapeMenu(1);
  EXPECT_EQ(notice(), "");
  EXPECT_EQ(EventPoll.StopRequestWaiting, 0);
  PollUserEvents("");  // served once only
  EXPECT_EQ(RunState.EscapePressed, 0);
}

// The ways a stop request ends the run through the stop path, with the stop
// line as the run log's last line and 130: a second Ctrl-C while the first
// waits; a Ctrl-C at the open stop menu; a request that the last armed loop
// left unread when the run ends; a request still waiting at the exit.
TEST_F(RunEnvironmentTest, StopRequestsThatEndTheRun) {
  const std::string stopLine = "\nRun stopped by SIGINT; a problem not yet finished is not kept.\n";
  struct Case {
    const char* name;
    std::function<void(platform::ScriptedBackend&)> run;
  } cases[] = {
      {"second Ctrl-C",
       [](platform::ScriptedBackend& s) {
         s.Push(platform::EventType::Interrupt, SIGINT);
         s.Push(platform::EventType::Interrupt, SIGINT);
         PollUserEvents("");
         PollUserEvents("");
       }},
      {"Ctrl-C at the open menu",
       [](platform::ScriptedBackend& s) {
         s.Push(platform::EventType::Interrupt, SIGINT);
         EscapeMenu(1);
       }},
      {"left by the last armed loop",
       [](platform::ScriptedBackend& s) {
         RunState.EscapeArmed = 1;
         s.Push(platform::EventType::Interrupt, SIGINT);
         PollUserEvents("");
         RunState.EscapeArmed = 0;
         DecideEndOfRun();
       }},
      {"waiting at the exit",
       [](platform::ScriptedBackend& s) {
         s.Push(platform::EventType::Interrupt, SIGINT);
         PollUserEvents("");
         platform::ExitProgram(0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script = &testing::FreshRunEnvironment();
    ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "tank.LOG", UnitMode::Write));
    WriteUnitLine(kRunLogUnit, "End of problem DTL1.");
    try {
      c.run(*script);
      ADD_FAILURE() << "the run should stop";
    } catch (const platform::ProgramExit& exit) {
      EXPECT_EQ(exit.code, platform::kExitStopped);
    }
    EXPECT_TRUE(ReadText("tank.LOG").ends_with(stopLine)) << ReadText("tank.LOG");
  }
  // Once the end is decided, a request changes nothing.
  script = &testing::FreshRunEnvironment();
  DecideEndOfRun();
  script->Push(platform::EventType::Interrupt, SIGINT);
  PollUserEvents("");
  try {
    platform::ExitProgram(0);
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
}

// The exit path with real signals (a child process on the terminal back
// end): a SIGTERM caught before the end is decided ends the run as
// terminated, with the stop line; one that comes after it changes neither
// the run log nor the exit code.
TEST_F(RunEnvironmentTest, SignalAfterTheEndIsDecidedChangesNothing) {
  for (const bool decidedFirst : {false, true}) {
    SCOPED_TRACE(decidedFirst ? "decided first" : "signal first");
    const pid_t pid = fork();
    if (pid == 0) {
      platform::UseTerminal();
      platform::CatchStopSignals();
      if (!OpenTextUnit(kRunLogUnit, "end.LOG", UnitMode::Write)) _exit(120);
      WriteUnitLine(kRunLogUnit, "End of problem DTL3.");
      if (decidedFirst) DecideEndOfRun();
      raise(SIGTERM);
      if (!decidedFirst) DecideEndOfRun();
      CloseRunLog();
      platform::ExitProgram(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string log = ReadText("end.LOG");
    if (decidedFirst) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(log, "End of problem DTL3.\n");
    } else {
      EXPECT_EQ(WEXITSTATUS(status), platform::kExitTerminated);
      EXPECT_TRUE(log.ends_with("\nRun stopped by SIGTERM; a problem not yet finished is not kept.\n")) << log;
    }
  }
}

// A stop signal that ends a box (here the stop menu) ends the run through
// the stop path, not with the box's own answer. Once the end is decided (a
// box on the stop path itself, as a rewrite that fails there shows), the
// signal ends only the box, as one that nobody can answer.
TEST_F(RunEnvironmentTest, StopSignalAtABoxEndsTheRunAsStopped) {
  for (int signalNumber : {SIGTERM, SIGINT}) {
    script = &testing::FreshRunEnvironment();
    script->Push(platform::EventType::StopSignal, signalNumber);
    try {
      EscapeMenu(1);
      FAIL() << "the signal should end the program";
    } catch (const platform::ProgramExit& exit) {
      EXPECT_EQ(exit.code, signalNumber == SIGTERM ? platform::kExitTerminated : platform::kExitStopped);
    }
  }
  DecideEndOfRun();
  script->Push(platform::EventType::StopSignal, SIGTERM);
  ErrorBox("The updated control file could not be written.", 5);
  script->Push(platform::EventType::StopSignal, SIGTERM);
  EscapeMenu(1);
  EXPECT_EQ(RunState.StopRequested, 0);
}

TEST_F(RunEnvironmentTest, StopMenuAnswersOnlyItsOwnTimeOut) {
  platform::SetTimer(2, 5);
  script->PushTimeOut(2);  // a warning box's time-out
  script->PushButtonPress(kButtonFinish);
  EscapeMenu(4);
  EXPECT_EQ(RunState.FinishRequested, 1);
  EXPECT_NE(script->shown.back().text.find("Choose Finish to stop on cycle 4, save the solution, and then end"),
            std::string::npos);
}

TEST_F(RunEnvironmentTest, CloseRequestQuitsSavingPreferencesAndDeletingTheScratchFile) {
  StageFileNames.SolutionFilePath = (dir.Path() / "CELL0001.T35").string();
  // The scratch file is closed by its owner, never deleted by its name.
  static int closes = 0;
  closes = 0;
  CloseScratchFileHook = [] { ++closes; };
  RunState.ScratchFileOpen = 1;
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
  script->Push(platform::EventType::CloseRequest, 0, 1);  // another window: ignored
  script->Push(platform::EventType::CloseRequest, 0, 0);
  PollUserEvents("");  // one peek per poll: takes the first request only
  try {
    PollUserEvents("");
    FAIL() << "the close request should end the program";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  CloseScratchFileHook = nullptr;
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(RunState.ScratchFileOpen, 0);
  EXPECT_FALSE(UnitOpen(kListingUnit));
  ASSERT_TRUE(fs::exists("QZ95.PRF"));
  ReadPreferences();
  EXPECT_EQ(PreferenceFile.LastFile(10), StageFileNames.SolutionFilePath);
}

TEST_F(RunEnvironmentTest, ExitWithoutASolutionFileSavesNoLastFileAndTheLongPollIsInstant) {
  RunSettings.EXITDELAY = 500;
  PollUserEvents("Exit");  // 2.5 million peeks of an empty queue
  script->Push(platform::EventType::MenuChoice, kMenuExit);
  EXPECT_THROW(PollUserEvents(""), platform::ProgramExit);
  EXPECT_FALSE(fs::exists("QZ95.PRF"));
}

// The family's row is common's own; a program hands in its row at its start,
// and "About this code" shows it.
TEST_F(RunEnvironmentTest, AboutBoxesShowTheirRows) {
  RegisterAboutText({20, "About program Probe", "Probe probes."});
  EXPECT_EQ(EventPoll.AboutIndex, 20);
  script->Push(platform::EventType::MenuChoice, kMenuAboutProgram);
  script->PushButtonPress(1);
  PollUserEvents("");
  script->Push(platform::EventType::MenuChoice, kMenuAboutFamily);
  script->PushButtonPress(1);
  PollUserEvents("");
  ASSERT_EQ(script->shown.size(), 2u);
  EXPECT_EQ(script->shown[0].title, "About program Probe");
  EXPECT_EQ(script->shown[0].text.rfind("7.17 released 1-13-2006\n\nProbe probes.\n\n", 0), 0u);
  EXPECT_EQ(script->shown[1].title, "About Torvel Quazel");
}

}  // namespace
}  // namespace qz
