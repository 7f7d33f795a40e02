// Run-wide flags and names shared by the stages.
#pragma once

#include <string>

namespace qz {

struct RunStateData {
  int RunAllStages = 0;
  int TuningMode = 0;
  int RfStageEnabled = 0;
  int SolutionRecordsPending = 0;
  int StageNumber = 0;  // 1 mesh generator, 2 mesh completion, 3 RF solver, 4 post-processor
  std::string ProgramKeyword;
  std::string StageName;
  std::string TuningProgramName;
  std::string TuningProgramKeyword;
  bool KeepsRunLog = false;  // the program writes a run log beside its control file
  std::string GeneratorName;  // the name the run log's header is made for
  std::string StageInputExtension;
  std::string ControlExtension;
  int ListingState = -1;  // 2 while a stage listing is open on unit 2
  int SuiteVersion = 7;
  // User-stop flags.
  int EscapeArmed = 0;
  int EscapePressed = 0;
  int StopRequested = 0;
  int FinishRequested = 0;
  int ScanRunning = 0;
  int CurrentInputUnit = 0;  // the file the numeric list reader takes its lines from
  int InNumberList = 0;      // set by the first list read; blank lines are then skipped
  int ScratchFileOpen = 0;   // 1 while the RF solver's scratch file of eliminated blocks is open
};

extern RunStateData RunState;

// Units of the run-wide files.
inline constexpr int kStageInputUnit = 1;
inline constexpr int kListingUnit = 2;
inline constexpr int kTableUnit = 9;
inline constexpr int kSecondTableUnit = 10;
inline constexpr int kRunLogUnit = 30;
inline constexpr int kSolutionUnit = 35;
inline constexpr int kScratchUnit = 40;
// Closes the RF solver's scratch file (which deletes it); set by the solver
// when it opens one, called by every path that ends a stage or the program.
inline void (*CloseScratchFileHook)() = nullptr;
inline constexpr int kSecondScratchUnit = 41;
// Ends the RF solver's scan table while ScanRunning is set; set by the solver.
inline void (*EndScanTableHook)() = nullptr;

}  // namespace qz
