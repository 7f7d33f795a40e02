#include "common/problem/stage_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/run/files.h"
#include "common/text/fortran_format.h"
#include "common/text/line_reader.h"
#include "common/run/preferences.h"
#include "common/run/program_start.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/number_format.h"
#include "common/problem/solution_registry.h"
#include "common/run/stage_files.h"
#include "common/files/file_checks.h"
#include "common/files/file_replacement.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz {

namespace {

constexpr int kCategorySlot = 38;
constexpr std::size_t kCopyPiece = 16384;

std::string Upper(std::string_view text) {
  std::string s(text);
  UpperCase(s);
  return s;
}

std::string Lower(std::string_view text) {
  std::string s(text);
  LowerCase(s);
  return s;
}

std::string Tape35Extension() { return Trimmed(RunSettings.TAPE35EXTENSION); }

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// Every end of the resolution is an end without a file to work on: exit
// code 70, whichever error the box and the listing reported.
[[noreturn]] void EndProgram(int listingUnit) {
  if (listingUnit > 0) CloseUnit(listingUnit);
  EndWithoutInputFile();
}

// The end of the resolution on an error in no-screen mode, where no box
// says it: the error and its listing lines on one line of stderr, with what
// the name is when it is there but is no file.
void SayEndWithoutBox(int number, const std::vector<std::string>& listingLines, const std::string& found) {
  std::string text = "Error " + IntegerTextTrimmed(number) + ":";
  for (const std::string& line : listingLines) text += " " + Trimmed(line);
  if (!found.empty()) text += "; it is " + found + ", not a file";
  const std::string program = Trimmed(RunState.TuningProgramName);
  // A stderr that cannot be written changes nothing: the exit code says the run ended.
  std::fprintf(stderr, "%s%s%s\n", program.c_str(), program.empty() ? "" : ": ", text.c_str());
  std::fflush(stderr);
}

// Errors 200-204 of the file resolution: listing lines, then (except in
// no-screen mode for 200-203, where stderr says it) the box; Cancel ends
// the program, OK asks for the file-selection dialog (the return). `found`:
// what the name is when it is there but is no file ("a directory"), or "".
void FileError(int number, const std::vector<std::string>& listingLines, const std::vector<std::string>& boxLines,
               const std::string& title, int listingUnit, const std::string& found = {}) {
  if (number != 204 || listingUnit > 0) Messages.ErrorNumber = number;
  if (listingUnit > 0) {
    WriteUnitLine(listingUnit, "Error" + fortran::I(number, 4));
    for (const std::string& line : listingLines) WriteUnitLine(listingUnit, line);
    WriteUnitLine(listingUnit, "");
  }
  if (number != 204 && RunSettings.NoScreenMode != 0) {
    SayEndWithoutBox(number, listingLines, found);
    EndProgram(listingUnit);
  }
  std::vector<std::string> box = {"Error " + IntegerTextTrimmed(number), ""};
  box.insert(box.end(), boxLines.begin(), boxLines.end());
  if (!platform::AskOkCancel(title, Joined(box))) EndProgram(listingUnit);
}

// Where the file being resolved was named: the command line, or the file
// chosen at the prompt (or taken from the suite's registry) after it.
std::string FileSource = "requested on the command line";

void MissingNamedFile(int number, const std::string& shortName, const std::string& directory, int listingUnit) {
  std::string path;
  RelativePath(path, directory, shortName);
  struct stat info {};
  const bool isDirectory = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  const std::string found = isDirectory ? "a directory" : "";
  FileError(number,
            {"The following file " + FileSource + " does not exist in the",
             "indicated directory or may be in use by another application:", "File: " + shortName,
             "Dir:  " + directory},
            {"This file does not exist or may be in use by", "another application.  Press Cancel to quit.",
             "Or, press OK to browse for a file to open."},
            shortName, listingUnit, found);
}

// Errors 234 and 237: Cancel ends the program, OK asks for another file.
void VersionError(int number, const std::vector<std::string>& lines, int& browse) {
  std::vector<std::string> box = {"Error " + IntegerTextTrimmed(number), ""};
  box.insert(box.end(), lines.begin(), lines.end());
  box.insert(box.end(), {"", "Press Cancel to quit.  Or, press OK to browse for a", "file to open."});
  if (!platform::AskOkCancel(Trimmed(StageFileNames.SolutionFileShortName), Joined(box)))
    EndWithoutInputFile();
  browse = 1;
}

// The name that a conversion writes: the name up to its extension, then the
// solution-file extension.
std::string ConvertedName(const std::string& name) {
  int rootLength = 0;
  std::string extension;
  SplitExtension(name, rootLength, extension);
  return name.substr(0, static_cast<std::size_t>(rootLength)) + "." + Tape35Extension();
}

// Finds the stage input beside the solution file (its own base name, else
// the default name) and opens it when it is a regular file; true when one
// was opened.
bool FindStageInput() {
  StageFileNamesData& f = StageFileNames;
  int rootLength = 0;
  std::string extension;
  const std::string bare = SplitExtension(f.SolutionFilePath, rootLength, extension);
  const std::string ownName = bare + "." + Trimmed(RunState.StageInputExtension);
  std::string path;
  std::string shortName;
  RelativePath(path, f.SolutionFileDirectory, ownName);
  if (FileExists(path)) {
    shortName = ownName;
  } else if (!IsBlank(f.DefaultStageInputName)) {
    RelativePath(path, f.SolutionFileDirectory, Trimmed(f.DefaultStageInputName));
    if (FileExists(path)) shortName = Trimmed(f.DefaultStageInputName);
  }
  // Only a regular file is an input: reading a FIFO or a device at its name
  // could wait for ever on a writer that never writes.
  if (shortName.empty() || !RegularFileAt(path) || !OpenTextUnit(f.StageInputUnit, path, UnitMode::Read)) {
    f.StageInputShortName.clear();
    f.StageInputPath.clear();
    f.StageInputDirectory.clear();
    f.StageInputExists = 0;
    return false;
  }
  f.StageInputShortName = shortName;
  f.StageInputPath = path;
  f.StageInputExists = 1;
  f.StageInputDirectory = f.SolutionFileDirectory;
  RunState.CurrentInputUnit = f.StageInputUnit;
  return true;
}

bool OpenSolutionFile() {
  const std::string path = Trimmed(StageFileNames.SolutionFileName);
  return FileExists(path) && OpenBinaryUnit(kSolutionUnit, path, UnitMode::ReadWrite);
}

}  // namespace

void PostFileNames() { FindStageInput(); }

void ParseStageCommandLine(int source) {
  StageFileNamesData& f = StageFileNames;
  UpperCase(RunSettings.TAPE35EXTENSION);
  UpperCase(RunState.StageInputExtension);
  UpperCase(f.DefaultStageInputName);
  for (std::string* text : {&f.SolutionFileName, &f.SolutionFilePath, &f.SolutionFileShortName,
                            &f.SolutionFileDirectory, &f.StageInputPath, &f.StageInputShortName,
                            &f.StageInputDirectory, &f.LastChangedDirectory})
    text->clear();
  f.SolutionFileExists = 0;
  f.StageInputExists = 0;

  if (source == 0) {
    TokenizeCommandLine();
    f.CommandLineNumber = -1;
    DriveDirectory({}, f.StartDirectory);
  } else {
    ReadFreeFormatLine();
  }

  const std::string t35 = Tape35Extension();
  const std::string inputExtension = Trimmed(RunState.StageInputExtension);
  // Relative names belong to the directory they were given in, whatever
  // directory the parse makes current on its way; paths are kept full.
  std::string base = f.StartDirectory;
  if (source != 0) DriveDirectory({}, base);
  auto resolved = [&](const std::string& name) {
    if (name.front() == '/') return SystemPath(name);
    std::string full;
    RelativePath(full, base, name);
    return full;
  };
  bool numberSeen = false;
  bool directoryChanged = false;
  for (int i = 1; i <= FieldTable.FieldCount; ++i) {
    const std::size_t field = static_cast<std::size_t>(i);
    const char type = FieldTable.FieldType[field];
    // A number is one that a 32-bit integer holds; a real beyond that range
    // ("1E300") is a word like any other token that does not read as a
    // number, so as a name it is reported when it does not exist.
    const double real = FieldTable.FieldReal[field];
    const bool number = type == 'I' || (type == 'R' && real >= -2147483648.0 && real < 2147483648.0);
    if (number) {
      if (!numberSeen) {
        numberSeen = true;
        f.CommandLineNumber = type == 'I' ? FieldTable.FieldInteger[field] : static_cast<int>(real);
      }
      continue;
    }
    const std::string name = Trimmed(FieldText(i));
    if (name.empty()) continue;
    int rootLength = 0;
    std::string extension;
    const std::string bare = SplitExtension(name, rootLength, extension);
    std::string shortName;
    std::string path;
    if (extension.empty()) {
      // The stage input's extension, upper case unless only the lower-case
      // form exists.
      std::string added = inputExtension;
      if (!FileExists(resolved(name + "." + added)) && FileExists(resolved(name + "." + Lower(added))))
        added = Lower(added);
      shortName = bare + "." + added;
      path = resolved(name + "." + added);
    } else {
      shortName = bare + "." + extension;
      path = resolved(name);
    }
    const std::string directory = SplitPath(path).directory;
    const bool exists = FileExists(path);
    const bool solution = extension.empty() ? Upper(inputExtension) == Upper(t35) : Upper(extension) == Upper(t35);
    if (solution && IsBlank(f.SolutionFilePath)) {
      f.SolutionFileShortName = shortName;
      f.SolutionFilePath = path;
      f.SolutionFileDirectory = directory;
      f.SolutionFileExists = exists ? 1 : 0;
    } else if (!solution && IsBlank(f.StageInputPath)) {
      f.StageInputShortName = shortName;
      f.StageInputPath = path;
      f.StageInputDirectory = directory;
      f.StageInputExists = exists ? 1 : 0;
    }
    if (name.front() == '/' && exists && directory != f.LastChangedDirectory &&
        (source == 1 || !directoryChanged)) {
      directoryChanged = true;
      int status = 0;
      CheckDirectory(directory, status);
      if (status == 0) f.LastChangedDirectory = directory;
    }
  }
}

void SolutionKindOfProgram() { FieldTable.LineBuffer.clear(); }

std::int64_t MinutesSinceEpoch(int year, int month, int day, int hour, int minute) {
  // Days from the civil date, the year counted from March so that the leap
  // day ends it.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
  const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const std::int64_t days = era * 146097 + dayOfEra - 719468;
  return days * 1440 + hour * 60 + minute;
}

void FileAgeMinutes(std::string_view file, int& age) {
  struct stat info;
  std::tm stamp{};
  std::tm now{};
  const std::time_t current = std::time(nullptr);
  if (StatInRun(Trimmed(file), info) != 0 || !localtime_r(&info.st_mtime, &stamp) ||
      !localtime_r(&current, &now)) {
    age = std::numeric_limits<int>::max();
    return;
  }
  auto minutes = [](const std::tm& t) {
    return MinutesSinceEpoch(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
  };
  const std::int64_t difference = minutes(now) - minutes(stamp);
  age = difference > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                     : static_cast<int>(difference);
}

void ReadOldRecordLength(std::FILE* file, int& length, int& extra) {
  Messages.ErrorNumber = 0;
  const int first = std::fgetc(file);
  if (first == EOF) {
    if (std::ferror(file))
      Messages.ErrorNumber = 1;
    else
      length = -1;
    return;
  }
  extra = first & 3;
  std::uint32_t code = static_cast<std::uint32_t>(first);
  for (int i = 1; i <= extra; ++i) {
    const int byte = std::fgetc(file);
    if (byte == EOF) {
      Messages.ErrorNumber = 1;
      return;
    }
    code |= static_cast<std::uint32_t>(byte) << (8 * i);
  }
  length = static_cast<int>(code >> 2);
}

void ConvertSolutionFile(std::string_view name) {
  Messages.ErrorNumber = 0;
  const std::string oldName = Trimmed(name);
  const std::string newName = ConvertedName(oldName);
  // The converted file is written as a replacement (never over a user's
  // file of the fixed name Tape35$.T35) and takes its name when whole.
  // Only a regular file is converted: a device or a FIFO has no end to its
  // records.
  bool regular = false;
  std::FILE* in = OpenForReading(oldName, true, &regular);
  if (!in) {
    Messages.ErrorNumber = 1;
    return;
  }
  FileReplacement converted;
  bool ok = regular && std::fgetc(in) != EOF && converted.Open(newName);
  std::FILE* out = converted.Stream();
  auto putCount = [&](std::uint32_t n) {
    const std::array<unsigned char, 4> bytes = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                                static_cast<unsigned char>(n >> 16),
                                                static_cast<unsigned char>(n >> 24)};
    return std::fwrite(bytes.data(), 1, 4, out) == 4;
  };
  std::vector<unsigned char> piece(kCopyPiece);
  while (ok) {
    // A long conversion still serves a stop signal.
    platform::StopIfSignalled();
    int length = 0;
    int extra = 0;
    ReadOldRecordLength(in, length, extra);
    if (Messages.ErrorNumber != 0) {
      ok = false;
      break;
    }
    if (length < 0) break;
    ok = putCount(static_cast<std::uint32_t>(length));
    for (std::size_t left = static_cast<std::size_t>(length); ok && left > 0;) {
      const std::size_t n = std::min(left, kCopyPiece);
      ok = std::fread(piece.data(), 1, n, in) == n && std::fwrite(piece.data(), 1, n, out) == n;
      left -= n;
    }
    ok = ok && putCount(static_cast<std::uint32_t>(length));
    if (!ok) break;
    // The trailing code: k bytes, big-endian, k - 1 in the low bits of the
    // last byte, the distance back to the record's start above them.
    const std::int64_t span = static_cast<std::int64_t>(extra) + length;
    const int k = span <= 62 ? 1 : span < 16383 ? 2 : span < 4194303 ? 3 : 4;
    std::uint64_t trailer = 0;
    int last = 0;
    for (int i = 0; ok && i < k; ++i) {
      last = std::fgetc(in);
      ok = last != EOF;
      trailer = (trailer << 8) | static_cast<std::uint64_t>(last);
    }
    ok = ok && (last & 3) == k - 1 && static_cast<std::int64_t>(trailer >> 2) == span + 1;
  }
  std::fclose(in);
  ok = ok && converted.Commit();
  converted.Abandon();
  if (!ok) Messages.ErrorNumber = 1;
}

void CheckSolutionVersion(int& browse) {
  StageFileNamesData& f = StageFileNames;
  const std::string path = Trimmed(f.SolutionFilePath);
  std::FILE* file = OpenForReading(path, true);
  const int first = file ? std::fgetc(file) : EOF;
  if (file) std::fclose(file);
  if (first == EOF) {
    VersionError(234,
                 {"An error occurred attempting to determine the solution",
                  "file version.  Please report this error and send this",
                  "file to: " + std::string(kSupportContact) + "."},
                 browse);
    return;
  }
  if (RunState.SuiteVersion != 7 || first != kOldSolutionMarker) return;
  ConvertSolutionFile(path);
  if (Messages.ErrorNumber == 0) {
    // The converted file carries the solution-file extension.
    const std::string converted = ConvertedName(path);
    if (converted != path) {
      int rootLength = 0;
      std::string extension;
      f.SolutionFileShortName = SplitExtension(converted, rootLength, extension) + "." + extension;
      f.SolutionFilePath = converted;
      f.SolutionFileName = converted;
    }
    return;
  }
  VersionError(237,
               {"This solution file was written by Torvel Quazel",
                "version 6.  " + Trimmed(RunState.TuningProgramName) + " was unable to convert it to",
                "version 7 format.  Please rerun this problem starting", "with Trellan"},
               browse);
}

void ResolveInputFile() {
  StageFileNamesData& f = StageFileNames;
  const int savedError = Messages.ErrorNumber;
  const int listingUnit =
      RunState.ListingState != -1 && UnitOpen(RunState.ListingState) ? RunState.ListingState : -1;

  f.SolutionFileName.clear();
  FileSource = "requested on the command line";
  int registryFound = 0;
  ReadSolutionRegistry(registryFound);
  ParseStageCommandLine(0);

  bool dialog = false;
  bool fromCategorySlot = false;
  bool categorySlotTried = false;
  if (!IsBlank(f.SolutionFilePath) && f.SolutionFileExists == 0) {
    MissingNamedFile(200, f.SolutionFileShortName, f.SolutionFileDirectory, listingUnit);
    dialog = true;
  } else if (!IsBlank(f.StageInputPath) && f.StageInputExists == 0) {
    MissingNamedFile(201, f.StageInputShortName, f.StageInputDirectory, listingUnit);
    dialog = true;
  }

  for (;;) {
    const std::string t35 = Tape35Extension();
    if (!dialog && f.SolutionFileExists == 0 && f.StageInputExists != 0) {
      Messages.ErrorNumber = 202;
      const std::string fileLine = "File: " + f.StageInputShortName;
      const std::string dirLine = "Dir:  " + f.StageInputDirectory;
      if (f.StageInputUnit == -1) {
        FileError(202,
                  {"The following file " + FileSource + " does not appear to",
                   "be a Torvel Quazel solution file, which has extension " + t35 + ".", fileLine, dirLine},
                  {"This file does not appear to be a Torvel", "Quazel solution file.  This program is",
                   "expecting a file with extension " + t35 + ".", "",
                   "Press Cancel to quit.  Or, press OK to browse", "for another file to open."},
                  f.StageInputShortName, listingUnit);
        dialog = true;
      } else {
        int rootLength = 0;
        std::string extension;
        const std::string shortName = SplitExtension(f.StageInputPath, rootLength, extension) + "." + t35;
        std::string candidate;
        RelativePath(candidate, f.StageInputDirectory, shortName);
        if (!FileExists(candidate)) {
          FileError(203,
                    {"The following file " + FileSource + " has been found in the",
                     "indicated directory.  But, the associated Torvel Quazel solution file,",
                     "which has extension " + t35 + ", does not exist.", fileLine, dirLine},
                    {"This file " + FileSource + " has been",
                     "found, but the associated Torvel Quazel solution",
                     "file, which has extension " + t35 + ", does not exist.", "",
                     "Press Cancel to quit.  Or, press OK to browse", "for another file to open."},
                    f.StageInputShortName, listingUnit);
          dialog = true;
        } else {
          f.SolutionFileShortName = shortName;
          f.SolutionFilePath = candidate;
          f.SolutionFileExists = 1;
          f.SolutionFileDirectory = f.StageInputDirectory;
        }
      }
    }

    if (!dialog) {
      Messages.ErrorNumber = savedError;
      if (f.SolutionFileExists == 0) {
        fromCategorySlot = RunSettings.ALWAYSBROWSE == 0;
        dialog = true;
        if (RunSettings.ALWAYSBROWSE == 0) {
          // The registry names no file for the programs of this system.
          if (registryFound != 0) SolutionKindOfProgram();
          // The suite's last solution file, when it is recent (tried once).
          std::string directory;
          std::string name;
          if (!categorySlotTried) ChangeToFileDirectory(PreferenceFile.LastFile(kCategorySlot), directory, name);
          categorySlotTried = true;
          if (!IsBlank(name)) {
            int age = 0;
            FileAgeMinutes(name, age);
            if (age > RunSettings.AUTOOPENAGELIMIT) {
              int status = 0;
              if (directory != f.StartDirectory) CheckDirectory(f.StartDirectory, status);
            } else {
              FieldTable.LineBuffer = name;
              FileSource = "recorded in the suite's registry";
              ParseStageCommandLine(1);
              dialog = false;
              continue;
            }
          }
        }
      } else {
        const bool inputKnown = !IsBlank(f.StageInputPath);
        if (inputKnown) {
          f.SolutionFileName = f.SolutionFilePath;
        } else {
          f.SolutionFileName = SystemPath(Trimmed(f.SolutionFilePath));
        }
        int browse = 0;
        CheckSolutionVersion(browse);
        if (browse != 0) {
          dialog = true;
          fromCategorySlot = false;
        } else if (!OpenSolutionFile()) {
          MissingNamedFile(200, f.SolutionFileShortName, f.SolutionFileDirectory, listingUnit);
          dialog = true;
        } else if (inputKnown) {
          if (f.StageInputUnit > 0) {
            RunState.CurrentInputUnit = f.StageInputUnit;
            OpenTextUnit(f.StageInputUnit, Trimmed(f.StageInputPath), UnitMode::Read);
          }
          return;
        } else {
          if (f.StageInputUnit > 0 && FindStageInput()) {
            PollUserEvents("Reading input data from file");
            PollUserEvents(f.StageInputPath);
          }
          return;
        }
      }
    }

    // The file-selection dialog, proposing the program's own last file.
    std::string directory;
    std::string proposed;
    const int slot = PreferenceFile.PreferenceSlot;
    if (slot >= 1 && slot <= kPreferenceSlots) ChangeToFileDirectory(PreferenceFile.LastFile(slot), directory, proposed);
    if (fromCategorySlot && !IsBlank(proposed)) {
      FieldTable.LineBuffer = proposed;
      ParseStageCommandLine(1);
    }
    const std::string filter =
        "Solution files (*." + t35 + ")|*." + t35 + ";*." + Lower(t35) + "|All files (*.*)|*.*";
    std::string chosen;
    for (;;) {
      chosen = platform::SelectFile("Select file name", filter, proposed);
      if (chosen.empty()) EndProgram(listingUnit);
      // A name without its extension is completed as on the command line.
      if (const std::string found = ExistingFileName(chosen, kMeshInputExtensions); !found.empty()) {
        chosen = found;
        break;
      }
      FileError(204, {"The following file entered in the browse dialog window does not exist.", "File: " + chosen},
                {"This file does not exist.  Press Cancel to quit.", "Or, press OK to browse for a file to open."},
                chosen, listingUnit);
    }
    f.LastChangedDirectory.clear();
    Messages.ErrorNumber = savedError;
    FieldTable.LineBuffer = chosen;
    FileSource = "entered in the browse dialog window";
    ParseStageCommandLine(1);
    dialog = false;
    fromCategorySlot = false;
  }
}

}  // namespace qz
