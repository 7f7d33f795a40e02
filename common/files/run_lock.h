// One run per directory. The stage files of DTLoscen and Trellan have fixed
// names (OUTTRE.TXT, OUTOSC.TXT, TAPE36, TAPE37, TAPE35.INF), and ELLFORM
// writes the mesh-generator inputs and segment files a chain reads, so two
// runs in one directory would write over each other's files: a run holds the
// directory it writes from its start to its end, and a second run there is
// refused at once.
//
// The lock is an flock on the directory itself, taken on a descriptor the
// process keeps open. No file is made for it, so nothing is left behind; it
// goes with the process however that ends (a SIGKILL included), so a killed
// run never blocks the next one; and it stays with the directory whatever
// is renamed in it (the control file saved by rename, as editors do) or
// whatever the directory itself is renamed to.
//
// The held directory and the names resolved against it: held_directory.h.
#pragma once

#include <string>

#include "common/files/held_directory.h"

namespace qz {

// Test seam: every file lock of the file layer is taken through this call
// (flock by default), so that a file system without locks (ENOLCK) can be
// stood in for.
extern int (*FileLockCall)(int descriptor, int operation);

enum class DirectoryHold {
  None,         // no directory was asked for
  Held,         // this run holds it
  Busy,         // another run holds it
  Unprotected,  // it cannot be locked (no file locks there): the run goes on
};

struct DirectoryHoldResult {
  DirectoryHold outcome = DirectoryHold::None;
  // Busy: the run that holds it, where it can be told, as
  // "DTLoscen tank01.DTL, process 1234"; blank otherwise.
  std::string holder;
  // Unprotected: why ("file locks are not available there").
  std::string reason;
};

// Holds the directory the run writes its outputs in, for the rest of the
// process (a later call for another directory gives up the first).
DirectoryHoldResult HoldOutputDirectory(const std::string& directory);

// What the last HoldOutputDirectory gave (None before any), and for which
// directory (its full path, as the system resolves it).
DirectoryHold OutputDirectoryHold();
const std::string& OutputDirectory();

// The refusal of a second run: names the directory and the run that holds
// it where known (a program of the chain or ELLFORM).
std::string OutputDirectoryBusyText(const std::string& directory, const std::string& holder);
// The line a run that could not lock its directory writes at its start (on
// stderr and in its run log); blank when the directory is held.
std::string OutputDirectoryNotice();

// Releases the directory (tests; the process's end releases it too).
void ReleaseOutputDirectory();

// The run that holds a directory, as "DTLoscen tank01.DTL, process 1234",
// when that is another run; blank when no run holds it, or this run. The
// directory is looked at by name, every link in it followed; the holder is
// found in the kernel's list of locks (/proc/locks), without touching the
// lock: where that list cannot be read, no holder is found.
std::string OtherRunHolding(const std::string& directory);

}  // namespace qz
