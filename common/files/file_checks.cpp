/*
 * Runs POSIX file calls on names that NameInRun first splits into a directory descriptor and a
 * name, the pair that the "at" system calls take. The other checks build on these wrappers, as
 * FollowLinks does on StatInRun and ReadLinkInRun. Failure is told in two ways: the wrappers leave
 * the reason in errno, while WriteRefusal, FollowLinks and CloseWrittenStream return the error
 * number itself, with 0 for success.
 */
#include "common/files/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/files/file_error.h"

namespace qz {

// A failed stat of any kind gives false, so a name out of reach for lack of permission looks the
// same as an absent one.
bool RegularFileAt(const std::string& path) {
  struct stat info {};
  return StatInRun(path, info) == 0 && S_ISREG(info.st_mode);
}

bool RegularFileOn(int descriptor) {
  struct stat info {};
  return fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

std::error_code NotRegularFault(const struct stat& info, std::error_code other) {
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return SystemError(EISDIR);
  return S_ISFIFO(info.st_mode) ? std::error_code(FileRefusal::kPipeNotReplaced) : other;
}

int WriteRefusal(const std::string& path, const struct stat& info) {
  // The bits come first because root passes the access test below whatever they say: mode 0444
  // stops here with EACCES, while 0644 goes on.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  const HeldName at = NameInRun(path);
  if (faccessat(at.directory, at.name.c_str(), W_OK, 0) != 0) return errno ? errno : EACCES;
  return 0;
}

int OpenInRun(const std::string& path, int flags, unsigned mode) {
  const HeldName at = NameInRun(path);
  return openat(at.directory, at.name.c_str(), flags, static_cast<mode_t>(mode));
}

int StatInRun(const std::string& path, struct stat& info, bool followLinks) {
  const HeldName at = NameInRun(path);
  return fstatat(at.directory, at.name.c_str(), &info, followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
}

int UnlinkInRun(const std::string& path) {
  const HeldName at = NameInRun(path);
  return unlinkat(at.directory, at.name.c_str(), 0);
}

int RenameInRun(const std::string& from, const std::string& to) {
  const HeldName a = NameInRun(from), b = NameInRun(to);
  return renameat(a.directory, a.name.c_str(), b.directory, b.name.c_str());
}

int LinkInRun(const std::string& from, const std::string& to) {
  const HeldName a = NameInRun(from), b = NameInRun(to);
  // Unlike a rename, a link never replaces an existing name: it fails with EEXIST, which lets a
  // caller try another name. With flags 0, a symbolic link at `from` is itself linked, not its
  // target.
  return linkat(a.directory, a.name.c_str(), b.directory, b.name.c_str(), 0);
}

ssize_t ReadLinkInRun(const std::string& path, char* buffer, std::size_t size) {
  const HeldName at = NameInRun(path);
  return readlinkat(at.directory, at.name.c_str(), buffer, size);
}

DIR* OpenDirectoryInRun(const std::string& path) {
  const int fd = OpenInRun(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // close may overwrite errno, so the reason fdopendir failed is saved across it. On success the
    // DIR owns the descriptor, and closedir releases it.
    const int error = errno;
    close(fd);
    errno = error;
  }
  return dir;
}

int FollowLinks(const std::string& name, std::string& result) {
  std::string path = name;
  for (int hops = 0;; ++hops) {
    // Ends a loop such as a -> b -> a. A chain of 39 links still resolves; following a 40th gives
    // ELOOP.
    if (hops == 40) return ELOOP;
    struct stat info {};
    if (StatInRun(path, info, false) != 0) {
      if (errno != ENOENT) return errno;
      break;
    }
    if (!S_ISLNK(info.st_mode)) break;
    char to[PATH_MAX];
    const ssize_t n = ReadLinkInRun(path, to, sizeof to - 1);
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    std::string next(to, static_cast<std::size_t>(n));
    // A relative link counts from the directory that holds it, not the current one: /a/out
    // pointing to b/x leads to /a/b/x.
    if (next.front() != '/') next = DirectoryPrefix(path) + next;
    path = next;
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) {
    result = resolved;
    return 0;
  }
  if (errno != ENOENT) return errno;
  // Nothing at the end of the links: its directory must be there.
  const PathParts parts = SplitPath(path);
  const std::string directory = parts.directory.empty() ? "." : parts.directory;
  const std::string& base = parts.name;
  // None of these can name a new file; an empty base comes from a path without a last component.
  if (base.empty() || base == "." || base == "..") return EISDIR;
  if (!realpath(directory.c_str(), resolved)) return errno;
  result = std::string(resolved) + (std::string_view(resolved) == "/" ? "" : "/") + base;
  return 0;
}

int CloseWrittenStream(std::FILE* stream, int error) {
  errno = 0;
  if (std::fflush(stream) != 0 && error == 0) error = errno ? errno : EIO;
  // Catches an earlier write that failed even though this flush succeeded.
  if (std::ferror(stream) && error == 0) error = EIO;
  // Must follow the flush, since fsync covers only what has left the stream's buffer. It is
  // skipped after an error, but the fclose below still runs, so the stream is gone whatever is
  // returned.
  if (error == 0 && fsync(fileno(stream)) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  errno = 0;
  if (std::fclose(stream) != 0 && error == 0) error = errno ? errno : EIO;
  return error;
}

}  // namespace qz
