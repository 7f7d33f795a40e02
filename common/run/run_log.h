// The run log and the side files of a tuning run: the control file's names,
// the numbered name of the rewritten control file, the results-table control
// file, and the closing of the stage files after each run of the chain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/run/indexed.h"

namespace qz {

struct ControlFileData {
  std::string ControlFileName;       // as found; then the name without directory
  std::string ControlFullPath;
  std::string ControlFileStamp;
  std::string RewrittenControlName;  // where the control file with tuned values goes
  std::string RunLogPath;
  std::string RunStartText;          // "MM-DD-YYYY  HH:MM:SS"
  IndexedArray<std::string, 1, 10> ControlTitleLines;
  int LinesRead = 0;                 // of the control file, since it was opened
};

extern ControlFileData ControlFile;

// Settles the control file's names, makes its directory current, opens the
// run log (in the tuning program only) with its header, opens the control
// file on unit 1 and records it in the preference file.
void StartLogFile();

// Holds the directory where a run writes its files, for the whole run:
// another run there (DTLoscen, Trellan, ELLFORM) ends this one at once with
// exit code 75, naming the directory and that run where it can be told; a
// directory that cannot be locked is said on stderr (and by StartLogFile in
// the run log), and the run goes on.
void HoldRunDirectory(const std::string& directory);
// The same for the directory of the control file chosen (ControlFile's
// ControlFileName), before it is read.
void HoldControlFileDirectory();

// Reports, once per run log, a write of the run log that failed: an error box,
// and the run, which goes on, ends with exit code 2 instead of 0.
void CheckRunLog();
// Closes the run log, when open, with every line on disk; a write or the
// close that failed is reported as CheckRunLog does.
void CloseRunLog();

// The next free numbered name: CELLS.DTL gives CELLS00.DTL (or the first free
// one after it), CELLS03.DTL gives CELLS04.DTL; a directory part is kept.
// Sets ControlExtension (the default extension when the name has none).
void NextNumberedName(std::string_view name, std::string& result, std::string_view defaultExtension);

// The current date and time as "MM-DD-YYYY  hh:mm:ss".
std::string CurrentDateTimeText();

// Writes <root>.RDV, the control file of the results-table program; false
// when it was refused or could not be opened.
bool WriteTableControlFile(const std::vector<int>& sequenceNumbers, const std::vector<std::string>& prefixes,
                           int count);

// Closes the files a run of the stage chain may leave open.
void CloseStageFiles();
// Closes the stage listing (written in place) and checks it: a listing that
// could not be written is said (box and run log) and fails the run (exit 2).
void CloseListing();

}  // namespace qz
