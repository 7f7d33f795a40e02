// The event poll that keeps the program answering while it computes: status
// lines of the main window, the Escape key, the Exit and About menu items and
// the close request; the stop menu that an armed loop opens after an Escape;
// the About box and the small input dialogs.
#pragma once

#include <string>
#include <string_view>

#include "common/run/indexed.h"
#include "resources/dialogs.h"

namespace qz {

inline constexpr int kStatusLineCount = 32;
inline constexpr int kStatusLineLength = 100;

// Menu items and push buttons the poll and the stop menu answer.
using resources::kButtonFinish;
using resources::kButtonStop;
using resources::kMenuAboutFamily;
using resources::kMenuAboutProgram;
using resources::kMenuExit;

struct EventPollData {
  IndexedArray<std::string, 1, 33> StatusLines;  // line 33 only serves as the blank after line 32
  int StatusLineIndex = 0;
  int StatusFirstLine = 1;
  int StatusRestart = 0;
  int StatusResumeLine = 0;
  int StatusResume = 0;
  int PollFactor = 0;
  int AboutIndex = 0;
  std::string ProgramVersion = "7.17";
  std::string ProgramReleaseDate = "1-13-2006";
  int StopRequestWaiting = 0;  // a stop request waits for the stop menu or the end of the run
  // The stop menu's sentences in tuning mode: what Finish does in the RF
  // solver's resonance search, and what Stop does. The tuning program's by
  // default; a program that runs the chain once on one input hands in its
  // own, which speak of that one run, not of a next run or problem.
  std::string SolverFinishText =
      "Choose Finish if you think the solution is already close enough to proceed with the next run on the same "
      "problem.";
  std::string StopText = "Choose Stop if you want to abandon the present problem and start a new one.";
};

extern EventPollData EventPoll;

// Stores a status text (blank: none; "Exit": none, and a long poll before the
// program ends), then takes the pending events and answers them.
void PollUserEvents(std::string_view statusText);

// The stop menu: sets StopRequested or FinishRequested, or neither (Cancel,
// or no choice within 20 seconds). In tuning mode the loop that opens it
// may hand in what Finish does at its pause; blank: the resonance search's
// (SolverFinishText).
void EscapeMenu(int cycle, std::string_view finishText = {});

// A program's row of the About texts (row 0 is the family's): handed in by
// the program at its start, and the row of its "About this code" item.
struct AboutText {
  int row;
  std::string_view title;
  std::string_view description;
};
void RegisterAboutText(const AboutText& about);

void AboutBox(int row);

void SetMainWindowFont();

// Asks for an integer within [minimum, maximum]; Cancel leaves it unchanged.
void IntegerInput(std::string_view title, std::string_view label, int& value, int minimum = 0,
                  int maximum = 2147483647);
// Asks for a real of at least the minimum; Cancel leaves it unchanged.
void RealInput(std::string_view title, std::string_view label, double& value, double minimum = 0.0);

// Decides the end of the run before the run log's last line: from here the
// stop signals are blocked; a signal or a stop request still pending ends
// the run through the stop path (its stop line, 130 or 143).
void DecideEndOfRun();
// A signal or a stop request still pending ends the run now through the
// stop path; the end is not decided, so a later signal still stops it.
void StopIfPending();

// Told the signal of a run that the stop path ends (a program may say so on
// stderr); set by the program.
inline void (*StopNoticeHook)(int signalNumber) = nullptr;
// Called by the stop path before the run log's stop line, for the lines a
// program ends its log with whatever way its run ends; true when those lines
// say what became of the problem under way, so that the stop line only
// names what stopped the run.
inline bool (*StopLogHook)() = nullptr;

// The quit path of Exit and of the close request: saves the preferences,
// closes the table and listing files and the RF scratch file, ends with 0.
[[noreturn]] void QuitProgram();

}  // namespace qz
