// Run-wide configuration read once at start from the settings file "QZ.INI":
// the keys of its [GLOBAL] section, overridden by those of the running
// program's own section. Text settings hold their value upper-cased and cut
// to the key's width, without trailing blanks.
//
// Integer settings that are times or counts are taken only within a sane
// range; a value outside it (a number too large for 32 bits included) gives
// the setting's default and a note in SettingsNotes, which the run log shows:
//   MESSAGETIME        1 to 3600 seconds (an hour; boxes wait up to 10 times it)
//   EXITDELAY          0 to 1000 (below 0 stores 0; the stored value is 100 x it)
//   INTERNALARRAYS     1 to 10000000 (twice it must stay a 32-bit count)
//   AUTOOPENAGELIMIT   0 to 5256000 minutes (ten years)
//   SOLVERTHREADS      0 to 1024 (0: every processor the process may run on)
// MAXMEMAVAILABLE is an amount of memory in KB, not bounded: 0 or less means
// no limit, and any positive 32-bit value is a usable limit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/run/indexed.h"

namespace qz {

struct RunSettingsData {
  // Keys that the programs read, with their defaults.
  int MessageTime = 10;             // MESSAGETIME: seconds a box stays before it answers itself
  int EXITDELAY = 500;              // stored value (100 x the key's value, at least 0)
  int INTERNALARRAYS = 500;         // size factor of the mesh generator's arrays
  int SAVETAPE36 = 0;               // keep the boundary-point file after the mesh stage
  int ARRAYUSAGE = 0;               // array-usage lines in the mesh generator's listing
  std::string OSCENSCAN;            // 8 characters: "ALWAYS" or "NEVER"
  std::string STORETEMPDATAINRAM;   // 4 characters, compared with "NO"
  int MAXMEMAVAILABLE = -1;         // memory bound of the solver's block store, used when > 0
  int SOLVERTHREADS = 0;            // threads of the RF trial solve at most; 0: every processor the process may use
  std::string TAPE40;               // up to 256 characters, case kept: directories for the solver's scratch file, ":" between
  std::string NORMALIZATION;        // 8 characters: "E0" or "E0T"
  double CUTOFFTERM = 1e-10;        // cut-off term of the field interpolator
  double ASSUMEDBETA = -99.0;       // particle velocity assumed by the transit-time sums
  double BETATOLERANCE = 1e-5;      // tolerance on particle velocities (at least 0)
  int INTERPOLATENODEA = 1;         // interpolator option, magnetostatic problems
  int INTERPOLATENODEV = 1;         // electrostatic problems
  int INTERPOLATENODEH = 1;         // RF problems
  // Third-nearest-neighbour switches of the field interpolator; the five
  // keyed ones are read only in [GLOBAL]; no key sets the RF cylindrical one.
  int THIRDNN_ELECTRIC_XY = 1;
  int THIRDNN_ELECTRIC_RZ = 1;
  int THIRDNN_MAGNETIC_XY = 1;
  int THIRDNN_MAGNETIC_RZ = 1;
  int THIRDNN_RF_XY = 1;
  int THIRDNN_RF_RZ = 0;
  int INCLUDEDIRICHLETSEGS = 0;     // Dirichlet segments in the post-processor's segment list
  int VOLTRINDATA = 0;              // write the ion-linac program's input files
  int SAVETAPE35 = 1;               // keep the solution file of an accepted cell
  int LOGDATEANDTIME = 1;           // date and time lines in the run log
  int ALLOWYREGINGAP = 1;           // cell-geometry option of the tuning program
  std::string TAPE35EXTENSION = "T35";  // 4 characters, read only in [GLOBAL]
  int ALPHABETIZE = 1;              // problem-constant listing sorted by name
  int OLDSTYLELIST = 0;             // problem-constant listing layout
  int AUTOOPENAGELIMIT = 15;        // minutes: age limit of the automatically chosen stage input
  int ALWAYSBROWSE = 0;             // always ask for the stage input
  int SCANFORMATCOMPLEX = 1;        // layout of the scan table of complex problems
  int COSCENCIRCLEPLOT = 0;

  int NoScreenMode = 0;             // 128 when screen output is switched off
  std::string ProgramPath;          // the running program's own path (argument 0)
  std::string SettingsFilePath;     // the settings file found; blank when none
  std::string SettingsFileFullPath; // its full path; blank when none
  std::string SettingsFileStamp;    // its date and time (24 characters)
  int SettingsFileSize = 0;
  int SettingsOpenStatus = 0;       // last open attempt: 0 opened, else the system's error code
  // One line per value refused as out of range, for the run log.
  std::vector<std::string> SettingsNotes;
  // Entry i: the digits of i, left-justified in 4 characters.
  IndexedArray<std::string, 0, 999> IntegerTextTable;
};

extern RunSettingsData RunSettings;

// Sets the defaults, the integer-text table, ProgramPath, quiet underflow and
// NoScreenMode, then finds and reads the settings file. RunState's
// TuningProgramKeyword must hold the program's upper-case keyword: it names
// the program's section.
void ReadSettings();

// Flag := 1 for "YES", "ON", "TRUE", ".TRUE.", 0 for "NO", "OFF", "FALSE",
// ".FALSE." (whole words, trailing blanks ignored); unchanged otherwise.
void ParseYesNo(std::string_view text, int& flag);

// Floating-point underflow gives subnormals or zero, never a trap.
void SetUnderflowMode();

}  // namespace qz
