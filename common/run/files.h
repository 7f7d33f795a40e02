// Questions about files and directories: existence, location (a directory,
// the current one, or along PATH), date stamp and size, and how a name splits
// into directory, base name and extension. Paths use "/"; an absolute path
// starts with "/". Nothing here reports: a blank output, false or a status is
// the answer.
#pragma once

#include <string>
#include <string_view>

namespace qz {

// True when a file (not a directory) of that name exists; a blank name is false.
bool FileExists(std::string_view name);

// Full path, modification stamp "MM-DD-YYYY  HH:MM:SS" (month and hour
// blank-padded, the rest zero-padded; blank-padded to 24 characters) and the
// low 32 bits of the size of a file found by LocateFile. A file not found
// gives a blank path and stamp and size 0.
void FileDateStamp(std::string_view name, std::string& fullPath, std::string& stamp, int& size);

// True when both names are one file on disk (the same device and inode, so
// that links and other spellings of a name count); a blank name, or one that
// does not exist, is no file.
bool SameFileOnDisk(std::string_view a, std::string_view b);

// The full path of a file: in its own directory when the name has one, else
// in the current directory, else along PATH. Blank when not found.
void LocateFile(std::string_view name, std::string& fullPath);

// The full path of the first file of that name in the directories of PATH
// (split at ":"; an empty entry is the current directory); blank when none
// holds it.
void SearchPathDirectories(std::string_view name, std::string& fullPath);

// The base name (no directory, no extension); rootLength is the length of the
// name up to the extension's point (the whole name when there is none).
// A point inside a directory's name is no extension.
std::string SplitExtension(std::string_view name, int& rootLength, std::string& extension);

// The full path of a name in a directory (blank: the current directory;
// relative: below the current directory); "." and ".." steps are resolved
// by the text alone, never above the root.
void RelativePath(std::string& fullPath, std::string_view directory, std::string_view name);

// The current directory (there are no drives: every letter names the same one).
void DriveDirectory(std::string_view driveLetter, std::string& directory);

// Makes an existing directory current: status 0; 1 when it does not exist
// (or cannot be entered for another reason); 13 when access is denied.
void CheckDirectory(std::string_view directory, int& status);

}  // namespace qz
