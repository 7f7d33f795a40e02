// The control file with tuned values: the whole table as it stands now,
// written in the control file's own format under the numbered name chosen
// when the control file was opened, so that a tuned tank can be read,
// rerun and edited again.
#pragma once

#include <string>

namespace qz {

inline constexpr int kUpdatedControlUnit = 32;

// The file ControlFile.RewrittenControlName from the input copy of the
// table as the tuning left it (each row what its cell was accepted with,
// what its last run started from, or what it was read with), replaced
// safely; it changes nothing of the tuning state. A file that cannot be written is reported in the run log
// and the error box, and the run goes on: false.
bool WriteUpdatedControlFile();

// The text a number is written with in the file, so that the run log can
// quote it.
std::string RewrittenNumber(double value);

}  // namespace qz
