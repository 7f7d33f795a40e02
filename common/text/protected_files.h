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

#include <string>
#include <string_view>

namespace qz {

// The errno that a refused open, copy, rename or removal reports; the text
// is FileErrorText's.
inline constexpr int kProtectedFileRefused = EPERM;

// Adds an existing file to the set under a role ("control file", "run log",
// "input file", "segment file"); a name that does not exist adds nothing.
void ProtectFile(const std::string& path, std::string_view role);
// Adds the file open on a descriptor (its path names it in messages).
void ProtectOpenFile(int descriptor, const std::string& path, std::string_view role);
void ClearProtectedFiles();

// The role and path of the protected file that this status is, as "the
// control file /x/tank01.DTL"; blank when it is none.
std::string ProtectedFileOf(const struct stat& info);
// The same for a name (a link followed); blank when the name is no file or
// not protected.
std::string ProtectedFileNamed(const std::string& path);

// Refuses a name that is a protected file: true, with the refusal recorded
// and errno set to kProtectedFileRefused.
bool RefuseProtected(const std::string& path);
bool RefuseProtected(const std::string& path, const struct stat& info);
// Records a refusal of a name that is another file the run keeps (kept: "the
// listing open on unit 2, /x/OUTOSC.TXT"); sets errno as above.
void RecordRefusal(const std::string& path, const std::string& kept);

// Opens a file for writing (flags: O_WRONLY or O_RDWR, with O_APPEND or
// O_TRUNC as wanted; O_CREAT is added) without truncating it first: a
// protected file is refused before a byte of it changes. The descriptor,
// or -1 with errno set.
int OpenForWriting(const std::string& path, int flags);

// Removes a file unless it is a protected one: false when refused (a name
// that does not exist is no failure).
bool RemoveUnprotected(const std::string& path);

// Copies a file over another (created or truncated) unless the copy's name is
// a protected file: 0, else the errno of the failure.
int CopyToUnprotected(const std::string& from, const std::string& to);

// Files of the run that are not whole yet: one still marked when the program
// ends (a stop, a signal, a fault) is removed, so that no later run or reader
// takes it for a result. RemoveUnfinished removes it now when it is still
// marked (true when it was).
void MarkUnfinished(const std::string& path);
void MarkFinished(const std::string& path);
bool RemoveUnfinished(const std::string& path);

// The reason for a failed file operation: the last refusal's text for
// kProtectedFileRefused, else the system's text.
std::string FileErrorText(int error);

// The last refusal ("/x/OUTOSC.TXT is the control file /x/tank01.DTL, ..."),
// and how many there were since the set was cleared.
const std::string& LastRefusal();
int FileRefusalCount();

}  // namespace qz
