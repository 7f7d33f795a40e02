// One run of the chain per directory. The stage files of DTLoscen and
// Trellan have fixed names (OUTTRE.TXT, OUTOSC.TXT, TAPE36, TAPE37,
// TAPE35.INF), so two runs in one directory would write over each other's:
// a run holds the directory where its stage files lie from its start to its
// end, and a second run there is refused at once.
//
// The lock is an flock on the directory itself, taken on a descriptor the
// process keeps open. No file is made for it, so nothing is left behind; it
// goes with the process however that ends (a SIGKILL included), so a killed
// run never blocks the next one; and it stays with the directory whatever
// is renamed in it (the control file saved by rename, as editors do) or
// whatever the directory itself is renamed to.
#pragma once

#include <string>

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

// Holds the directory for the rest of the process (a later call for
// another directory gives up the first).
DirectoryHoldResult HoldChainDirectory(const std::string& directory);

// What the last HoldChainDirectory gave (None before any), and for which
// directory (its full path).
DirectoryHold ChainDirectoryHold();
const std::string& ChainDirectory();

// The refusal of a second run: names the directory and the run that holds
// it where known.
std::string ChainDirectoryBusyText(const std::string& directory, const std::string& holder);
// The line a run that could not lock its directory writes at its start (on
// stderr and in its run log); blank when the directory is held.
std::string ChainDirectoryNotice();

// Releases the directory (tests; the process's end releases it too).
void ReleaseChainDirectory();

}  // namespace qz
