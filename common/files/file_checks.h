// The checks every file of the layer goes through, each in one place: what
// counts as a regular file, and the close of a stream that was written.
#pragma once

#include <cstdio>
#include <string>

namespace qz {

// True for a regular file at a name (links followed); false when nothing is
// there, or a directory, a device, a FIFO.
bool RegularFileAt(const std::string& path);
// The same for the file open on a descriptor.
bool RegularFileOn(int descriptor);

// Flushes a stream that was written, checks it, syncs it to disk and closes
// it, always: 0 when all succeeded, else `error` when given (the first
// failed write), or the errno of the first step that failed (EIO when the
// stream failed without one). A file system that cannot sync (EINVAL, EROFS:
// a pipe, a device) is no failure.
int CloseWrittenStream(std::FILE* stream, int error = 0);

}  // namespace qz
