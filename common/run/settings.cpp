#include "common/run/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/run/errors.h"
#include "common/run/files.h"
#include "common/files/protected_files.h"
#include "common/text/line_reader.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz {

namespace {

constexpr int kSettingsUnit = 97;
constexpr std::size_t kValueLength = 256;

enum class Kind { Integer, Real, YesNo, Text };

struct Key {
  std::string_view name;
  Kind kind;
  int RunSettingsData::*integer = nullptr;
  double RunSettingsData::*real = nullptr;
  std::string RunSettingsData::*text = nullptr;
  std::size_t width = 0;
  bool globalOnly = false;
};

constexpr Key IntegerKey(std::string_view name, int RunSettingsData::*field, bool globalOnly = false) {
  return {name, Kind::Integer, field, nullptr, nullptr, 0, globalOnly};
}
constexpr Key YesNoKey(std::string_view name, int RunSettingsData::*field, bool globalOnly = false) {
  return {name, Kind::YesNo, field, nullptr, nullptr, 0, globalOnly};
}
constexpr Key RealKey(std::string_view name, double RunSettingsData::*field) {
  return {name, Kind::Real, nullptr, field, nullptr, 0, false};
}
constexpr Key TextKey(std::string_view name, std::string RunSettingsData::*field, std::size_t width,
                      bool globalOnly = false) {
  return {name, Kind::Text, nullptr, nullptr, field, width, globalOnly};
}

using S = RunSettingsData;

// The keys that set a field (SHOWWARNING and KESTRINWARNING are handled
// apart; EXITDELAY and BETATOLERANCE are bounded after the table sets them).
const std::array kKeys = {
    IntegerKey("MESSAGETIME", &S::MessageTime),
    IntegerKey("EXITDELAY", &S::EXITDELAY),
    IntegerKey("INTERNALARRAYS", &S::INTERNALARRAYS),
    YesNoKey("SAVETAPE36", &S::SAVETAPE36),
    YesNoKey("ARRAYUSAGE", &S::ARRAYUSAGE),
    TextKey("OSCENSCAN", &S::OSCENSCAN, 8),
    TextKey("STORETEMPDATAINRAM", &S::STORETEMPDATAINRAM, 4),
    IntegerKey("MAXMEMAVAILABLE", &S::MAXMEMAVAILABLE),
    IntegerKey("SOLVERTHREADS", &S::SOLVERTHREADS),
    TextKey("TAPE40", &S::TAPE40, 256),
    TextKey("NORMALIZATION", &S::NORMALIZATION, 8),
    RealKey("CUTOFFTERM", &S::CUTOFFTERM),
    RealKey("ASSUMEDBETA", &S::ASSUMEDBETA),
    RealKey("BETATOLERANCE", &S::BETATOLERANCE),
    YesNoKey("INTERPOLATENODEA", &S::INTERPOLATENODEA),
    YesNoKey("INTERPOLATENODEV", &S::INTERPOLATENODEV),
    YesNoKey("INTERPOLATENODEH", &S::INTERPOLATENODEH),
    YesNoKey("THIRDNN_ELECTRIC_XY", &S::THIRDNN_ELECTRIC_XY, true),
    YesNoKey("THIRDNN_ELECTRIC_RZ", &S::THIRDNN_ELECTRIC_RZ, true),
    YesNoKey("THIRDNN_MAGNETIC_XY", &S::THIRDNN_MAGNETIC_XY, true),
    YesNoKey("THIRDNN_MAGNETIC_RZ", &S::THIRDNN_MAGNETIC_RZ, true),
    YesNoKey("THIRDNN_RF_XY", &S::THIRDNN_RF_XY, true),
    YesNoKey("INCLUDEDIRICHLETSEGS", &S::INCLUDEDIRICHLETSEGS),
    YesNoKey("VOLTRINDATA", &S::VOLTRINDATA),
    YesNoKey("SAVETAPE35", &S::SAVETAPE35),
    YesNoKey("LOGDATEANDTIME", &S::LOGDATEANDTIME),
    YesNoKey("ALLOWYREGINGAP", &S::ALLOWYREGINGAP),
    TextKey("TAPE35EXTENSION", &S::TAPE35EXTENSION, 4, true),
    YesNoKey("ALPHABETIZE", &S::ALPHABETIZE),
    YesNoKey("OLDSTYLELIST", &S::OLDSTYLELIST),
    IntegerKey("AUTOOPENAGELIMIT", &S::AUTOOPENAGELIMIT),
    YesNoKey("ALWAYSBROWSE", &S::ALWAYSBROWSE),
    YesNoKey("SCANFORMATCOMPLEX", &S::SCANFORMATCOMPLEX),
    YesNoKey("COSCENCIRCLEPLOT", &S::COSCENCIRCLEPLOT),
};

// Keys that are accepted and that nothing reads; SAVESETTINGSTO alone acts.
constexpr std::array<std::string_view, 65> kAcceptedKeys = {
    "COMPUTESTOREDENERGY", "IENERGY", "WALLRINGLIMIT", "EQUATORRINGLIMIT", "DECIMALPLACES",
    "ROOTNAMELENGTH", "RF_XY_POWERLAW", "MAGNETIC_XY_POWERLAW", "ELECTRIC_XY_POWERLAW",
    "RF_RZ_POWERLAW", "MAGNETIC_RZ_POWERLAW", "ELECTRIC_RZ_POWERLAW", "NUMBEROFCONTOURS",
    "PLOTORIGIN", "XAXISDIRECTION", "PLOTTITLE", "COMBINETITLELINES", "CREATEBACKUP",
    "BOUNDARYAXES", "MESHTRIANGLES", "CONTOURLINEWIDTH", "ARROWLINEWIDTH", "CIRCLELINEWIDTH",
    "BOUNDARYLINEWIDTH", "MESHLINEWIDTH", "AXISLINEWIDTH", "CURVELINEWIDTH", "X1PERCENT",
    "X2PERCENT", "Y1PERCENT", "Y2PERCENT", "ARCRADIUS", "EGUNFILEMESHSIZE", "ARCANDLINESTEPS",
    "GRIDXSTEPS", "GRIDYSTEPS", "WRITEFIELDCONTOURS", "CREATEOUTPUTTEXTFILE", "USESAVEDSETTINGS",
    "FIELDARROWS", "FIELDCIRCLES", "TITLEANDAXISCOLOR", "BOUNDARYCOLOR", "MESHTRIANGLECOLOR",
    "FIELDCONTOURCOLOR", "IMAGINARYFIELDCOLOR", "FIELDARROWCOLOR", "FIELDCIRCLECOLOR",
    "GRIDSPACING", "CONTOURMINIMUM", "CONTOURMAXIMUM", "ARROWKEYSTEPSIZE", "HARDCOPYDRIVER",
    "COMPLEXFIELDS", "KESTRINFIELDS", "FILEIDFOOTER", "EXPANDEDTABLE", "FORCE1MVPERMETER",
    "MAKEKESTRINFILE", "MAKEPLOTFILE", "DELETENORINGFILES", "PRINTBGAMMATABLES", "ZCENTER",
    "SLATERTERM", "SAVESETTINGSTO",
};

constexpr std::array<int, 5> kKestrinWarnings = {156, 157, 158, 159, 175};

// Sane ranges of the integer settings that are times or counts (the key's
// value as written: EXITDELAY's before it is scaled).
struct IntegerRange {
  int RunSettingsData::*field;
  int low;
  int high;
  int keyDefault;
};
constexpr std::array kIntegerRanges = {
    IntegerRange{&S::MessageTime, 1, 3600, 10},
    IntegerRange{&S::EXITDELAY, 0, 1000, 5},
    IntegerRange{&S::INTERNALARRAYS, 1, 10'000'000, 500},
    IntegerRange{&S::AUTOOPENAGELIMIT, 0, 5'256'000, 15},
    IntegerRange{&S::SOLVERTHREADS, 0, 1024, 0},
};

const IntegerRange* RangeOf(int RunSettingsData::*field) {
  for (const IntegerRange& r : kIntegerRanges)
    if (r.field == field) return &r;
  return nullptr;
}

// The integer value of the line's value field: the number as the line reader
// typed it, 0 for text or no value. A bounded key checks the real value
// first, so that a number beyond 32 bits is refused rather than wrapped or
// taken as 0; an out-of-range value gives the default and a note.
int IntegerValue(const Key& k, const std::string& valueText) {
  const FieldTableData& t = FieldTable;
  const IntegerRange* range = RangeOf(k.integer);
  if (!range) return t.FieldInteger[2];
  double value = t.FieldType[2] == ' ' ? 0.0 : std::trunc(t.FieldReal[2]);
  if (k.integer == &S::EXITDELAY && value < 0.0) value = 0.0;  // a negative delay is none
  if (value >= range->low && value <= range->high) return static_cast<int>(value);
  RunSettings.SettingsNotes.push_back("QZ.INI: " + std::string(k.name) + " " +
                                      (valueText.empty() ? std::string("(no value)") : valueText) +
                                      " is outside " + std::to_string(range->low) + " to " +
                                      std::to_string(range->high) + "; the default " +
                                      std::to_string(range->keyDefault) + " is used.");
  return range->keyDefault;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool EndsWithIniCaseless(std::string_view text) {
  if (text.size() < 4) return false;
  std::string tail(text.substr(text.size() - 4));
  UpperCase(tail);
  return tail == ".INI";
}

std::string ExecutableDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::string WithSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

// The first settings file that exists; blank when there is none.
std::string FindSettingsFile() {
  if (FileExists("QZ.INI")) return "QZ.INI";

  const std::string qzini = Trimmed(Environment("QZINI"));
  if (!qzini.empty()) {
    // A longer value that does not end in ".INI" names a directory.
    const std::string candidate =
        qzini.size() > 4 && !EndsWithIniCaseless(qzini) ? WithSlash(qzini) + "QZ.INI" : qzini;
    if (FileExists(candidate)) return candidate;
  }

  const std::string executableDirectory = ExecutableDirectory();
  if (!executableDirectory.empty()) {
    const std::string candidate = WithSlash(executableDirectory) + "QZ.INI";
    if (FileExists(candidate)) return candidate;
  }

  const std::string qzdir = Trimmed(Environment("QZDIR"));
  if (!qzdir.empty()) {
    const std::string candidate = WithSlash(qzdir) + "QZ.INI";
    if (FileExists(candidate)) return candidate;
  }
  return {};
}

// The SAVESETTINGSTO probe: a name that is neither a known word nor an
// existing directory or file is created and removed again at once. The file
// is created exclusively (never through a link or over an existing file), so
// that only a file made here is removed.
void ProbeSettingsTarget(const std::string& rest) {
  if (IsBlank(rest)) return;
  std::string upper = rest;
  UpperCase(upper);
  if (SameText(upper, "LOCAL DIRECTORY") || SameText(upper, "INDIVIDUAL FILE")) return;
  std::error_code ec;
  if (std::filesystem::exists(rest, ec) || ec) return;
  ProbeNewFile(rest);
}

// Reads one key line of the current section; the line is upper-cased in
// FieldTable, rawLine is the line before upper-casing.
void ReadKeyLine(const std::string& rawLine, bool globalSection) {
  const FieldTableData& t = FieldTable;
  RunSettingsData& s = RunSettings;
  const std::string key = FieldText(1);
  const std::string value = FieldText(2).substr(0, kValueLength);

  for (const Key& k : kKeys) {
    if (!SameText(key, k.name)) continue;
    if (k.globalOnly && !globalSection) return;
    switch (k.kind) {
      case Kind::Integer: s.*k.integer = IntegerValue(k, value); break;
      case Kind::Real: s.*k.real = t.FieldReal[2]; break;
      case Kind::YesNo: ParseYesNo(value, s.*k.integer); break;
      case Kind::Text: s.*k.text = Trimmed(Fixed(value, k.width)); break;
    }
    // Directories keep their case: TAPE40 is taken from the line as written.
    if (k.text == &S::TAPE40) {
      const auto start = static_cast<std::size_t>(std::max(t.FieldStart[2], 1) - 1);
      const auto length = static_cast<std::size_t>(std::max(t.FieldLength[2], 0));
      s.TAPE40 = start < rawLine.size() ? Trimmed(Fixed(rawLine.substr(start, length), k.width)) : std::string();
    }
    if (k.integer == &S::EXITDELAY) s.EXITDELAY *= 100;
    if (k.real == &S::BETATOLERANCE) s.BETATOLERANCE = std::max(0.0, s.BETATOLERANCE);
    return;
  }

  if (SameText(key, "SHOWWARNING")) {
    for (int i = 2; i <= t.FieldCount; ++i) {
      if (t.FieldType[i] == ' ') {
        int flag = -1;
        ParseYesNo(FieldText(i), flag);
        if (flag >= 0) Messages.WarningShowFlags.Fill(flag);
      } else {
        const int n = t.FieldInteger[i];
        if (n >= 101 && n <= 200) Messages.WarningShowFlags(n) = 1;
        if (n >= -200 && n <= -101) Messages.WarningShowFlags(-n) = 0;
      }
    }
    return;
  }
  if (SameText(key, "KESTRINWARNING")) {
    int flag = -1;
    ParseYesNo(value, flag);
    if (flag >= 0)
      for (int n : kKestrinWarnings) Messages.WarningShowFlags(n) = flag;
    return;
  }

  for (std::string_view accepted : kAcceptedKeys) {
    if (!SameText(key, accepted)) continue;
    if (accepted == "SAVESETTINGSTO" && t.FieldLength[2] > 0) {
      // The rest of the line from the value on, as written (names keep their case).
      const std::size_t start = static_cast<std::size_t>(std::max(t.FieldStart[2], 1)) - 1;
      const std::string rest = start < rawLine.size() ? rawLine.substr(start, kValueLength) : std::string();
      ProbeSettingsTarget(Trimmed(rest));
    }
    return;
  }
  // Any other key is skipped without a message.
}

// Reads the open settings file: [GLOBAL] first; when another section follows
// it, the file is read again from the top for the program's own section.
void ReadSettingsFile(const std::string& programHeader) {
  std::string header = "[GLOBAL]";
  bool looking = true;
  bool inside = false;
  bool firstPass = true;
  FieldTableData& t = FieldTable;
  while (true) {
    ReadFreeFormatLine(kSettingsUnit, 1);
    if (t.LineStatus < 0) return;  // end of file or read error
    if (t.LineStatus == 0) continue;
    const std::string rawLine = t.LineBuffer;
    UpperCase(t.LineBuffer);
    const std::string first = FieldText(1);
    if (looking) {
      if (SameText(first, header)) {
        looking = false;
        inside = true;
      }
      continue;
    }
    if (!inside) continue;
    if (!first.empty() && first[0] == '[') {
      if (!firstPass) return;
      firstPass = false;
      header = programHeader;
      RewindUnit(kSettingsUnit);
      looking = true;
      inside = false;
      continue;
    }
    ReadKeyLine(rawLine, firstPass);
  }
}

}  // namespace

void ParseYesNo(std::string_view text, int& flag) {
  const std::string_view word = TrimRight(text);
  for (std::string_view yes : {"YES", "ON", "TRUE", ".TRUE."})
    if (word == yes) {
      flag = 1;
      return;
    }
  for (std::string_view no : {"NO", "OFF", "FALSE", ".FALSE."})
    if (word == no) {
      flag = 0;
      return;
    }
}

void SetUnderflowMode() {
  // Underflow traps are masked by default on Linux (x86 and ARM alike); this
  // makes sure no earlier code unmasked them. Subnormal results stay exact
  // (no flush-to-zero is asked for).
#if defined(__GLIBC__) && defined(FE_UNDERFLOW)
  fedisableexcept(FE_UNDERFLOW);
#endif
}

void ReadSettings() {
  RunSettings = RunSettingsData();
  RunSettingsData& s = RunSettings;

  for (int i = 0; i <= 999; ++i) s.IntegerTextTable(i) = Fixed(std::to_string(i), 4);

  const std::vector<std::string>& arguments = platform::ProgramArguments();
  s.ProgramPath = arguments.empty() ? std::string() : arguments[0].substr(0, kValueLength);

  SetUnderflowMode();

  const std::string programHeader = "[" + Trimmed(RunState.TuningProgramKeyword) + "]";

  // Screen output: SCREENOUTPUT, or "noscreen.txt" in the current directory
  // when the variable is blank.
  std::string screen = Environment("SCREENOUTPUT");
  UpperCase(screen);
  if (IsBlank(screen) && FileExists("noscreen.txt")) screen = "NO";
  int screenOn = 1;
  ParseYesNo(screen, screenOn);
  s.NoScreenMode = screenOn == 0 ? 128 : 0;

  const std::string path = FindSettingsFile();
  if (path.empty()) return;
  s.SettingsFilePath = path;
  FileDateStamp(path, s.SettingsFileFullPath, s.SettingsFileStamp, s.SettingsFileSize);

  for (int attempt = 1; attempt <= 3; ++attempt) {
    errno = 0;
    if (OpenTextUnit(kSettingsUnit, path, UnitMode::Read)) {
      s.SettingsOpenStatus = 0;
      break;
    }
    s.SettingsOpenStatus = errno != 0 ? errno : -1;
  }
  if (s.SettingsOpenStatus != 0) return;

  ReadSettingsFile(programHeader);
  CloseUnit(kSettingsUnit);
}

}  // namespace qz
