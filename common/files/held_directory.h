// The directory the run holds (see run_lock.h), and the names resolved
// against it. The run's files land in the directory it holds: a name that
// lies in it is opened, renamed and removed relative to the held
// descriptor, never through the directory's path, which a rename may give
// to another directory while the run goes on.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace qz {

// Makes the open directory `descriptor` (taken over) the held one: `given`
// is its name as the hold was given it, `path` its full path as the system
// resolves it. A directory held before is closed.
void SetHeldDirectory(int descriptor, const std::string& given, const std::string& path);
// Closes the held directory; none is held after.
void ClearHeldDirectory();
// The held directory's descriptor, -1 when none is held, and its full path
// as it was when it was taken (blank when none is held).
int HeldDirectoryDescriptor();
const std::string& HeldDirectoryPath();

// True when a directory is the held one: by its status (the same device and
// inode), or by a name: its text, made absolute, is the name the hold was
// given or its resolved path (whatever directory has that name now), or the
// name leads to the held directory (its new name after a rename).
bool IsHeldDirectory(const struct stat& info);
bool IsHeldDirectory(const std::string& directory);

// A name as the run's system calls take it: relative to the held
// directory's descriptor when the name lies in that directory (or is the
// directory itself: "."), else as it stands, relative to the current
// directory (AT_FDCWD).
struct HeldName {
  int directory = AT_FDCWD;
  std::string name;
};
HeldName NameInRun(const std::string& path);
// The full path of a name in the held directory, by the path the directory
// had when it was taken (the same string for a name of the run however its
// directory was renamed since); blank for a name elsewhere.
std::string HeldFullName(const std::string& path);
// Makes the current directory the one a path names: the held directory's
// own descriptor when the path names it (so that a bare name is opened
// there too), else the path. 0, else the errno.
int EnterDirectory(const std::string& path);

}  // namespace qz
