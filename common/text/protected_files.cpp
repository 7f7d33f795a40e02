/*
 * Keeps chosen files from being overwritten and cleans up incomplete output, with one process-wide
 * set behind both. Protected files are matched by device and inode, so another name or link for
 * the same file is caught. The write, copy and remove functions ask the set before they change
 * contents or remove a name, and a refusal leaves its text there and its code in errno for
 * FileErrorText. Unfinished files are matched by path text instead and removed by an exit hook.
 */
#include "common/text/protected_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/platform.h"

namespace qz {

namespace {

struct ProtectedEntry {
  dev_t device;
  ino_t inode;
  std::string path;
  std::string role;
};

struct ProtectedSet {
  std::vector<ProtectedEntry> files;
  std::vector<std::string> unfinished;  // full paths
  std::string lastRefusal;
  int refusals = 0;
};

ProtectedSet& Set() {
  static ProtectedSet set;
  return set;
}

// An absolute, normalized path stays usable after a change of directory and gives the unfinished
// marks one spelling: under /x, a/../OUT.TXT becomes /x/OUT.TXT. Links are not resolved.
std::string Shown(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

void Add(const struct stat& info, const std::string& path, std::string_view role) {
  // A file added twice keeps its first role and path.
  for (const ProtectedEntry& e : Set().files)
    if (e.device == info.st_dev && e.inode == info.st_ino) return;
  Set().files.push_back({info.st_dev, info.st_ino, Shown(path), std::string(role)});
}

}  // namespace

void ProtectFile(const std::string& path, std::string_view role) {
  struct stat info {};
  if (!path.empty() && stat(path.c_str(), &info) == 0) Add(info, path, role);
}

void ProtectOpenFile(int descriptor, const std::string& path, std::string_view role) {
  struct stat info {};
  if (fstat(descriptor, &info) == 0) Add(info, path, role);
}

// Replaces the whole set, so unfinished marks go too and those files are no longer removed at
// exit.
void ClearProtectedFiles() { Set() = ProtectedSet(); }

std::string ProtectedFileOf(const struct stat& info) {
  for (const ProtectedEntry& e : Set().files)
    if (e.device == info.st_dev && e.inode == info.st_ino) return "the " + e.role + " " + e.path;
  return {};
}

std::string ProtectedFileNamed(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return {};
  return ProtectedFileOf(info);
}

void RecordRefusal(const std::string& path, const std::string& kept) {
  ProtectedSet& set = Set();
  set.lastRefusal = Shown(path) + " is " + kept + ", which the run does not write over";
  ++set.refusals;
  // Set last, since building the text above may itself change errno.
  errno = kProtectedFileRefused;
}

bool RefuseProtected(const std::string& path, const struct stat& info) {
  const std::string kept = ProtectedFileOf(info);
  if (kept.empty()) return false;
  RecordRefusal(path, kept);
  return true;
}

bool RefuseProtected(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return false;
  return RefuseProtected(path, info);
}

int OpenForWriting(const std::string& path, int flags) {
  const bool truncate = (flags & O_TRUNC) != 0;
  const int descriptor = open(path.c_str(), (flags & ~O_TRUNC) | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) return -1;
  struct stat info {};
  // The opened file itself is compared, so a name that changes meanwhile does not matter, and
  // truncation waits until the check has passed. errno is saved because close may change it.
  if (fstat(descriptor, &info) != 0 || RefuseProtected(path, info) || (truncate && ftruncate(descriptor, 0) != 0)) {
    const int error = errno;
    close(descriptor);
    errno = error;
    return -1;
  }
  return descriptor;
}

bool RemoveUnprotected(const std::string& path) {
  if (RefuseProtected(path)) return false;
  // The result is ignored, so true means not refused rather than gone.
  std::remove(path.c_str());
  return true;
}

int CopyToUnprotected(const std::string& from, const std::string& to) {
  // The source is opened first, so a missing one leaves the target untouched.
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return errno ? errno : EIO;
  const int descriptor = OpenForWriting(to, O_WRONLY | O_TRUNC);
  if (descriptor < 0) {
    const int error = errno;
    std::fclose(in);
    return error;
  }
  int error = 0;
  char piece[65536];
  for (;;) {
    const std::size_t n = std::fread(piece, 1, sizeof piece, in);
    for (std::size_t done = 0; done < n && error == 0;) {
      const ssize_t written = write(descriptor, piece + done, n - done);
      if (written < 0 && errno != EINTR) error = errno;
      if (written > 0) done += static_cast<std::size_t>(written);
    }
    if (error != 0 || n < sizeof piece) break;
  }
  if (error == 0 && std::ferror(in)) error = EIO;
  std::fclose(in);
  // close can report a delayed write error, which counts unless an earlier error is already held.
  if (close(descriptor) != 0 && error == 0) error = errno;
  return error;
}

void MarkUnfinished(const std::string& path) {
  static const bool hooked = [] {
    platform::AddExitHook([] {
      // Walks a copy, because RemoveUnfinished erases from the list itself.
      for (const std::string& file : std::vector<std::string>(Set().unfinished)) RemoveUnfinished(file);
    });
    return true;
  }();
  (void)hooked;
  if (path.empty()) return;
  MarkFinished(path);
  Set().unfinished.push_back(Shown(path));
}

void MarkFinished(const std::string& path) {
  std::vector<std::string>& files = Set().unfinished;
  std::erase(files, Shown(path));
}

bool RemoveUnfinished(const std::string& path) {
  const std::string full = Shown(path);
  std::vector<std::string>& files = Set().unfinished;
  if (std::find(files.begin(), files.end(), full) == files.end()) return false;
  // The mark goes even when the removal is then refused, and the result is still true.
  std::erase(files, full);
  RemoveUnprotected(full);
  return true;
}

std::string FileErrorText(int error) {
  if (error == kProtectedFileRefused && !Set().lastRefusal.empty()) return Set().lastRefusal;
  return error != 0 ? std::strerror(error) : "unknown reason";
}

// The reference follows the live set: copy the text to keep it past the next refusal or clear.
const std::string& LastRefusal() { return Set().lastRefusal; }
int FileRefusalCount() { return Set().refusals; }

}  // namespace qz
