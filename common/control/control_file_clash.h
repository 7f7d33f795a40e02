// No file a run writes may be the control file it reads: every name is
// compared with the control file as one file on disk (device and inode), so
// that links and other spellings of its name count.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The first of the names that is the control file (ControlFile.ControlFullPath)
// on disk; blank when none is.
std::string ControlFileClash(std::initializer_list<std::string> names);
std::string ControlFileClash(const std::vector<std::string>& names);

// The two lines that refuse a problem whose file `name` is the control file;
// the box text is both, joined by two blanks.
std::vector<std::string> ControlFileClashLines(std::string_view problem, std::string_view name);

}  // namespace qz
