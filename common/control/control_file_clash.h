// No file a run writes may be one that it keeps (the control file, the run
// log): before a problem starts, its files' names are compared with the
// run's protected files as files on disk (device and inode), so that links
// and other spellings of a name count. The same comparison guards every open
// for writing; this early check only gives the friendlier refusal.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The first of the names that is a protected file on disk; blank when none is.
std::string ControlFileClash(std::initializer_list<std::string> names);
std::string ControlFileClash(const std::vector<std::string>& names);

// The two lines that refuse a problem whose file `name` is a protected file;
// the box text is both, joined by two blanks.
std::vector<std::string> ControlFileClashLines(std::string_view problem, std::string_view name);

}  // namespace qz
