// How a stage finds its files: the post-processor's segment file beside the
// solution file, and, for a stage started without a file name, the solution
// file and stage input from the command line, the registry, the preference
// file or the file-selection dialog, with the conversion of a solution file
// of the older format.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace qz {

// First byte of a solution file of the older format.
inline constexpr int kOldSolutionMarker = 0xFD;
// Working name of a conversion, in the directory of the converted file.
inline constexpr const char* kConversionTemporaryName = "Tape35$.T35";

// The extensions tried for a mesh-generator input named without one, on the
// command line and at the file prompt alike.
inline constexpr std::array<const char*, 4> kMeshInputExtensions = {".QT", ".qt", ".QB", ".qb"};

// Looks for "<solution base>.<StageInputExtension>" in the solution file's
// directory, else for DefaultStageInputName there, and opens the first found
// for reading on StageInputUnit (stage-input fields filled, StageInputExists
// 1); with neither (or when it cannot be opened) the fields are blank and
// StageInputExists 0. Reports nothing.
void PostFileNames();

// Finds the solution file and the stage input of a stage started without a
// file name and opens them (unit 35, StageInputUnit); errors 200-204 offer
// the file-selection dialog or end the program.
void ResolveInputFile();

// Fills the solution-file and stage-input fields from the words of the
// command line (source 0) or of the text in the line buffer (source 1).
void ParseStageCommandLine(int source);

// Offers the registry entry of the running program's family; the programs
// of this system have none, so it only blanks the line buffer.
void SolutionKindOfProgram();

// Minutes between a file's time stamp and now, in local time; a file that
// cannot be found counts as older than any limit.
void FileAgeMinutes(std::string_view file, int& age);
// Minutes from 1 January 1970 00:00 to a date and time (leap years counted).
std::int64_t MinutesSinceEpoch(int year, int month, int day, int hour, int minute);

// Checks the first byte of the solution file and converts a file of the
// older format; browse := 1 when the user asked for another file (errors 234
// and 237), else unchanged.
void CheckSolutionVersion(int& browse);

// Converts a solution file of the older format into "<name up to its
// extension>.<TAPE35EXTENSION>", replacing that file only once the whole
// conversion has succeeded. ErrorNumber 0 on success, 1 on failure (no
// temporary file left behind, the old file unchanged).
void ConvertSolutionFile(std::string_view name);

// Reads one leading length code of the older format: length -1 at the end
// of the file; ErrorNumber 1 on a read error.
void ReadOldRecordLength(std::FILE* file, int& length, int& extra);

}  // namespace qz
