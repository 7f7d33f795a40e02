// The checks every file of the layer goes through, each in one place: what
// counts as a regular file, what may not be written, the system calls on a
// name of the run (relative to the held directory where the name lies in
// it), and the close of a stream that was written.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "common/files/held_directory.h"
#include "common/files/paths.h"

namespace qz {

// True for a regular file at a name (links followed); false when nothing is
// there, or a directory, a device, a FIFO.
bool RegularFileAt(const std::string& path);
// The same for the file open on a descriptor.
bool RegularFileOn(int descriptor);
// Why what is at a name (its status) is no regular file that the run could
// replace or read back: none for a regular file; EISDIR for a directory,
// FileRefusal::kPipeNotReplaced for a FIFO, `other` for the rest (a device).
std::error_code NotRegularFault(const struct stat& info, std::error_code other);
// Why an existing file may not be written: EACCES when it has no write
// permission bit (the user protected it, also from a run as root), the
// system's errno when this process may not write it (not ours, a read-only
// file system); 0 when it may.
int WriteRefusal(const std::string& path, const struct stat& info);

// The system calls on a name of the run: relative to the held directory
// when the name lies in it (see NameInRun), else as the name stands. Each
// returns as its system call does, errno set.
int OpenInRun(const std::string& path, int flags, unsigned mode = 0);
int StatInRun(const std::string& path, struct stat& info, bool followLinks = true);
int UnlinkInRun(const std::string& path);
int RenameInRun(const std::string& from, const std::string& to);
int LinkInRun(const std::string& from, const std::string& to);
ssize_t ReadLinkInRun(const std::string& path, char* buffer, std::size_t size);
DIR* OpenDirectoryInRun(const std::string& path);

// The file a name leads to, every link followed, also when the last link
// names nothing yet (the file a create through it would make): 0 with its
// full path, else the errno (a missing directory on the way: ENOENT).
int FollowLinks(const std::string& name, std::string& result);

// Flushes a stream that was written, checks it, syncs it to disk and closes
// it, always: 0 when all succeeded, else `error` when given (the first
// failed write), or the errno of the first step that failed (EIO when the
// stream failed without one). A file system that cannot sync (EINVAL, EROFS:
// a pipe, a device) is no failure.
int CloseWrittenStream(std::FILE* stream, int error = 0);

}  // namespace qz
