// The scan table OscenScan.TBL of the resonance search: one row per
// evaluation of the drive-point function (frequency, k^2, D(k^2), dH1) for a
// table-plotting program. The table is written beside the old one and
// replaces it only when it is ended; the old one is first copied to
// OscenScan.OLD, and its rows are carried over when it describes the same
// problem.
#pragma once

#include <string>

namespace qz {

// The heading texts of the current problem's table.
struct ScanTableTexts {
  std::string Title;     // up to 120 characters
  std::string Subtitle;  // up to 120 characters
  std::string Footer;    // 80 characters
};
ScanTableTexts CurrentScanTableTexts();

// Copies an existing OscenScan.TBL to OscenScan.OLD, starts the new table on
// unit 9 with its heading and the rows carried over from OscenScan.OLD, and
// sets ScanTableOpen.
void StartScanTable();

// One row: FREQ, XKSQ, D(k^2) before its factor r and dH1, in 1P4E15.7.
void AppendScanLine();

// Ends a scan table started in this stage run: appends "EndData" and
// "EndFile" when ScanTableOpen is 1 (and puts the new table in place), then
// clears it.
void EndScanTable();

}  // namespace qz
