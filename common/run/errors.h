// Numbered errors and warnings: the run-wide numbers, the per-warning display
// switches, the message buffers, the two boxes, the run-log blocks and the
// reports of a failed stage chain and of a failed control-file read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/run/indexed.h"

namespace qz {

inline constexpr std::size_t kMessageTextLength = 8192;

// Whom the messages that ask for a fault to be reported name.
inline constexpr std::string_view kSupportContact = "the maintainers of this suite";
inline constexpr std::size_t kMessageLineLength = 110;

// Error numbers that callers act on, beyond their titles in the catalogue.
// The user chose Stop in the stop menu: in the mesh optimiser, in the RF
// solver's elimination (no catalogue title, no listing line, no box).
inline constexpr int kStoppedInMeshOptimisation = 46;
inline constexpr int kStoppedInElimination = 56;
// A file of the mesh generator (its input, its listing, TAPE36 or TAPE37)
// could not be opened or written.
inline constexpr int kMeshFileError = 239;
// The mesh needs more points than the arrays can hold.
inline constexpr int kMeshTooLarge = 310;

// True for the errors of a stage that the user stopped from the stop menu.
constexpr bool StoppedByUser(int errorNumber) {
  return errorNumber == kStoppedInMeshOptimisation || errorNumber == kStoppedInElimination;
}

struct MessageArea {
  int ErrorNumber = 0;    // 0 = no error
  int WarningNumber = 0;  // the last warning raised
  // 1 = show the box of that warning, 0 = listing only.
  IndexedArray<int, 101, 220> WarningShowFlags = InitialShowFlags();
  std::string MessageText;                       // text of the next box
  IndexedArray<std::string, 1, 12> MessageLines;  // lines of one run-log block

  static IndexedArray<int, 101, 220> InitialShowFlags();
};

extern MessageArea Messages;

// Title of an error number (100..700); empty where the number has none.
std::string_view ErrorCatalogue(int number);

// Sets the message buffer, cut at its length.
void SetMessageText(std::string_view text);
// Sets one of the twelve run-log lines, cut at 110 characters.
void SetMessageLine(int line, std::string_view text);

// The error box (dialog 101, timer 1). A cancel command ends the program
// with exit code 1.
void ErrorBox(std::string_view text, int seconds);
// The warning box (dialog 101, timer 2); skipped in no-screen mode.
void WarningBox(std::string_view text, int seconds, std::optional<std::string> title = {},
                std::optional<int> displayType = {});

// A warning whose condition fails the run: the text goes to the run log
// (when it is open) and to the warning box titled "Warning", and the run is
// marked to end with the exit code. Where no-screen mode skips the box, the
// text goes to stderr instead, after the program's name, so that a failure
// that changes the exit code is said in every mode.
void RunFailureWarning(std::string_view text, int exitCode);

// A line longer than a message line, wrapped at blanks (never cut: a file's
// failure names a path and the reason); continued lines are indented by one
// blank.
std::vector<std::string> WrappedMessageLines(std::string_view line);

// A file the run could not open, write or close: the text (naming the file
// and the reason) goes to the run log, when it is open, so that the log says
// which file failed and why, not only the error's title.
void LogFileFailure(std::string_view text);

// Writes lines 1..count of MessageLines to the run log between two rules of
// "-" as long as the longest line. Writes nothing when no run log is open.
void WriteMessageBlock(int count);

// The report after a run of the stage chain: a run-log block for a set
// ErrorNumber and, after a user's Stop with problems left, the question
// whether to abandon the session (Yes ends the program).
void ReportStageError(std::string_view programName, int lastProblem, int currentProblem, int lastItem,
                      int currentItem);

// Fills MessageLines 2..4 from the catalogue for an error number of 100 or
// more (blanking them first); returns the number of the last line filled.
int CatalogueMessageLines(int number);

// Reports a failed read of a control file by the line reader's status and
// ends the program with exit code 1.
[[noreturn]] void ReportReadError(std::string_view fileName);

// A numbered error site: sets ErrorNumber, writes a blank line, "Error" with
// the number in 4 columns and the listing lines to the listing unit (when it
// is open), puts the box text in MessageText and shows the error box.
void RaiseError(int number, const std::vector<std::string>& listingLines, std::string_view boxText,
                int listingUnit = 2);
// A numbered warning site; the box is shown only when the warning's switch is 1.
void RaiseWarning(int number, const std::vector<std::string>& listingLines, std::string_view boxText,
                  int listingUnit = 2);

}  // namespace qz
