// The files a run must never write over, held by device and inode: the
// control file, the run log once it is open, the one-go chain's input and
// the segment file it reads. Every open for writing checks its target
// against this set at the moment it opens it (a link is resolved first, and
// a file is opened without truncating, compared, and only then truncated),
// so that a link made while the run goes on is caught as well as a name
// given in the input.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_error.h"

namespace qz {

// Adds an existing file to the set under a role ("control file", "run log",
// "input file", "segment file"); a name that does not exist adds nothing.
void ProtectFile(const std::string& path, std::string_view role);
// Adds the file open on a descriptor (its path names it in messages).
void ProtectOpenFile(int descriptor, const std::string& path, std::string_view role);
void ClearProtectedFiles();

// The run's own files besides the protected ones: a file a unit has open for
// writing, the target a replacement will be renamed onto, a temporary file.
// Each is held by its full path and, once it exists, by device and inode;
// no other output of the run may be one of them. The token names the entry.
// `what` describes it in a refusal ("the file DTL1.LOG that the run is
// writing on unit 30").
int AddRunFile(const std::string& path, std::string_view what);
void SetRunFileIdentity(int token, const struct stat& info);
void RemoveRunFile(int token);
// The run file, other than the caller's own (token `self`, 0 for none), that
// a name is (by its path, a link followed, or by its identity), as "the
// solution file /x/a.T35 that the run is writing"; blank when none.
// A file the run made and closed counts only for an output of another name
// (`output`) that reaches it, as a link from a later cell's file would.
std::string RunFileNamed(const std::string& path, const struct stat* info, int self = 0,
                         const std::string& output = {});
// Notes a file the run made whole under a name (path: the file written, a
// link followed); held until the next run starts (ClearProtectedFiles).
void RecordMadeFile(const std::string& name, const std::string& path);
// Refuses a name that is a protected file or another run file: true, with
// the refusal recorded. `output` is the name as the user would write it.
bool RefuseRunFile(const std::string& output, const std::string& path, const struct stat* info, int self = 0);

// Two files of a list (role, name) that are one file (the same full path, a
// link followed, or the same file on disk), as "the solution file /x/a.TXT
// would write over the mesh generator's listing /x/a.TXT"; blank when all
// differ. The role of a file the run reads starts with "input".
struct NamedOutput {
  std::string role;
  std::string name;
};
std::string OutputNameClash(const std::vector<NamedOutput>& files);

// The role and path of the protected file that this status is, as "the
// control file /x/tank01.DTL"; blank when it is none.
std::string ProtectedFileOf(const struct stat& info);
// The same for a name (a link followed); blank when the name is no file or
// not protected.
std::string ProtectedFileNamed(const std::string& path);

// Refuses a name that is a protected file: true, with the refusal recorded
// (FileRefusal::kProtectedFile tells it) and errno set to EPERM.
bool RefuseProtected(const std::string& path);
bool RefuseProtected(const std::string& path, const struct stat& info);
// Records a refusal of a name that is another file the run keeps (kept: "the
// listing open on unit 2, /x/OUTOSC.TXT"), with the role of the protected
// file it is, if it is one ("control file"); sets errno to EPERM.
void RecordRefusal(const std::string& path, const std::string& kept, std::string_view role = {});

// The rule for a link at an output's name, the same for every output of
// every program: the link is followed (the file is written where it leads,
// as a plain write would), unless the file it leads to lies in a directory
// another run holds, where no run writes by any name. Such an output is
// refused (FileRefusal::kProtectedFile; the last refusal names the link, the
// directory and the run that holds it) and HeldElsewhereHook is called with
// that text (the programs end there). A regular file written through a link
// outside the held directory is said once, as a warning line. `output` is
// the name, `real` the file it leads to (FollowLinks). True when refused.
bool RefuseLinkedOutput(const std::string& output, const std::string& real);
// Called with the refusal's text when an output leads into a directory
// another run holds; unset, the output is only refused.
extern void (*HeldElsewhereHook)(const std::string& refusal);

// Opens a file for writing (flags: O_WRONLY or O_RDWR, with O_APPEND or
// O_TRUNC as wanted; O_CREAT is added) without truncating it first: a
// protected file or another file of the run is refused before a byte of it
// changes, and so is a link into a directory another run holds
// (RefuseLinkedOutput). A FIFO is opened without blocking (no reader: refused at once
// with ENXIO); a device is not truncated; a directory gives EISDIR. The
// descriptor, or -1 with `error` (when given) telling why: a refusal
// (FileRefusal::kProtectedFile; kPipeWithoutReader for a FIFO nobody reads)
// or the system's errno. errno holds the nearest system value.
int OpenForWriting(const std::string& path, int flags, std::error_code* error = nullptr);

// A file the run writes and then reads back (a cell's mesh-generator input
// and segment file, the mesh generator's scratch files) must be a regular
// file, or nothing yet, at its name (a link followed): no error; else why
// not (FileRefusal::kPipeNotReplaced for a FIFO, EISDIR, kNotReadBack for a
// device).
std::error_code ReadBackFault(const std::string& path);

// Removes a file unless it is a protected one: false, with errno set, when
// refused or when the removal failed (a name that does not exist is no
// failure). A directory is never removed (EISDIR); with regularOnly, only a
// regular file is: a link, a device or a pipe at the name is left as it is.
bool RemoveUnprotected(const std::string& path, bool regularOnly = false);

// The mode of a new file: 0666 less the umask, as a plain create gives.
unsigned NewFileMode();

// Syncs the directory that holds a name, so that a rename or a removal in it
// survives a power loss. 0, else the errno (a file system that cannot sync a
// directory is no failure).
int SyncDirectoryOf(const std::string& path);
// Test seam: when set, called with the directory's name in place of its
// sync; its return is taken as the sync's errno.
extern std::function<int(std::string_view directory)> DirectorySyncFault;

// Makes a temporary file beside a target (".<name>.qztmp-XXXXXX" in its
// directory), locked while this process holds it open, with the mode given.
// A temporary of that name that no live process holds (one left by a killed
// run) is removed first; one locked for an instant by another run's sweep is
// given up and another made. Without file locks (ENOLCK) the temporary is
// made unlocked and nothing is swept. The descriptor, or -1 with errno set.
int MakeTemporaryBeside(const std::string& target, unsigned mode, std::string& temporary);
// Test seam: called with a temporary's name just after it is made, before
// it is locked (a kept second name: just after it is made, locked before).
extern void (*TemporaryMadeHook)(const std::string& temporary);
// Removes every temporary in a directory (blank: the current one) that no
// live process holds: those a killed run left, whatever their targets, and
// the kept second names it left of files still at their names. A run calls
// it as it starts.
void SweepKilledTemporaries(const std::string& directory);
// The name a killed run's temporary of a target would have (for a sweep).
bool IsTemporaryOf(const std::string& name, const std::string& base);
// Takes the lock that marks a temporary as held by a live process, without
// waiting (through FileLockCall): 0, else the errno (EWOULDBLOCK: another
// holds it; ENOLCK: no file locks there).
int LockTemporary(int descriptor);
// Opens an existing temporary (or a kept file) for its lock, never through a
// link and without waiting on a FIFO, and locks it as LockTemporary does:
// the descriptor (`lockError` the lock's result), or -1 with errno set.
int OpenLockedTemporary(const std::string& path, int& lockError);

// Gives an existing regular file a second name beside it
// (".<name>.qzkept-XXXXXX"), locked first through a descriptor of the file
// (open for reading, or for writing where the file may not be read), then
// named, so that no sweep takes the name while this process lives; where
// another process holds the file's lock already, only while that one holds
// it. The descriptor that holds the lock (the name is given in `kept`), or
// -1 with errno set (EPERM, EXDEV, ...: no hard links there). A sweep takes
// such a name, once no live process holds it, only while it is still a
// second name of its file: the only name of a file it stays.
int KeepSecondName(const std::string& target, std::string& kept);

// Makes a scratch file private to this process from a mkostemp-style
// template (`create` makes it; the template is filled in) and unlinks it at
// once, so that nothing of it outlives the process. The descriptor, or -1
// with errno set.
int MakeUnnamedScratch(std::string& pathTemplate, int (*create)(char* pathTemplate));

// Creates a file of a name where nothing is (exclusively, never through a
// link) and removes it again at once: whether a file could be made there.
bool ProbeNewFile(const std::string& path);

// True when nothing at all is at a name: no file, directory, pipe or link
// (a dangling one included); a name that cannot be looked at counts as free.
bool NothingAt(const std::string& path);

// The file layer's end, whatever was used first: every unit is closed,
// then the files the run left unfinished are removed (an open unit's file
// would be refused). HookOutputEnd makes it an exit routine, once.
void EndOutput();
void HookOutputEnd();

// Files of the run that are not whole yet: one still marked when the program
// ends (a stop, a signal, a fault) is removed, so that no later run or reader
// takes it for a result. RemoveUnfinished removes it now when it is still
// marked (true when it was).
void MarkUnfinished(const std::string& path);
void MarkFinished(const std::string& path);
bool RemoveUnfinished(const std::string& path);

// The last refusal ("/x/OUTOSC.TXT is the control file /x/tank01.DTL, ..."),
// and how many there were since the set was cleared.
const std::string& LastRefusal();
int FileRefusalCount();
// The role of the protected file the last refusal named ("standard output");
// blank when it named another file of the run.
const std::string& LastRefusedRole();

}  // namespace qz
