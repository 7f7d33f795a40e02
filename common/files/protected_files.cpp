#include "common/files/protected_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/files/file_checks.h"
#include "common/files/run_lock.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz {

std::function<int(std::string_view directory)> DirectorySyncFault;

namespace {

struct ProtectedEntry {
  dev_t device;
  ino_t inode;
  std::string path;
  std::string role;
  // Kept open while the entry lives, so that the inode is not given to a new
  // file once the name is replaced by a rename (as editors save).
  int holder = -1;
};

struct RunFileEntry {
  int token = 0;
  std::string path;  // full, a link in it followed
  std::string what;
  bool known = false;  // device and inode are set
  std::string name;    // a file the run made: the name it made it under (full)
  dev_t device = 0;
  ino_t inode = 0;
};

struct ProtectedSet {
  std::vector<ProtectedEntry> files;
  std::vector<std::string> unfinished;  // full paths
  std::string lastRefusal;
  std::string lastRefusedRole;  // of a protected file; blank for another file of the run
  int refusals = 0;
};

ProtectedSet& Set() {
  static ProtectedSet set;
  return set;
}

// The run files outlive ClearProtectedFiles: units stay open across it.
std::vector<RunFileEntry>& RunFiles() {
  static std::vector<RunFileEntry> files;
  return files;
}

std::string Shown(const std::string& path) {
  const std::string held = HeldFullName(path);
  return held.empty() ? SystemPath(path) : held;
}

// The full path of a name with every link in it followed as far as it
// exists: two spellings of one file give one string.
std::string Canonical(const std::string& path) {
  struct stat link {};
  if (const std::string held = HeldFullName(path);
      !held.empty() && !(StatInRun(path, link, false) == 0 && S_ISLNK(link.st_mode)))
    return held;
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? Shown(path) : full.string();
}

// A device (the run log linked to /dev/null) is shared by every output that
// names it: it is no file a run could write over.
bool Shared(const struct stat& info) { return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode); }

// Takes over `holder` (a descriptor of the file, or -1).
void Add(const struct stat& info, const std::string& path, std::string_view role, int holder) {
  bool known = Shared(info);
  for (const ProtectedEntry& e : Set().files) known = known || (e.device == info.st_dev && e.inode == info.st_ino);
  if (known) {
    if (holder >= 0) close(holder);
    return;
  }
  Set().files.push_back({info.st_dev, info.st_ino, Shown(path), std::string(role), holder});
}

bool SameIdentity(const struct stat& a, dev_t device, ino_t inode) { return a.st_dev == device && a.st_ino == inode; }

}  // namespace

void ProtectFile(const std::string& path, std::string_view role) {
  if (path.empty()) return;
  struct stat info {};
  const int holder = OpenInRun(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (holder >= 0 && fstat(holder, &info) == 0) return Add(info, path, role, holder);
  if (holder >= 0) close(holder);
  if (StatInRun(path, info) == 0) Add(info, path, role, -1);
}

void ProtectOpenFile(int descriptor, const std::string& path, std::string_view role) {
  struct stat info {};
  if (fstat(descriptor, &info) == 0) Add(info, path, role, fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
}

void ClearProtectedFiles() {
  for (const ProtectedEntry& e : Set().files)
    if (e.holder >= 0) close(e.holder);
  Set() = ProtectedSet();
  std::erase_if(RunFiles(), [](const RunFileEntry& e) { return !e.name.empty(); });
}

void RecordMadeFile(const std::string& name, const std::string& path) {
  const std::string full = Canonical(path);
  std::erase_if(RunFiles(), [&full](const RunFileEntry& e) { return !e.name.empty() && e.path == full; });
  const int token = AddRunFile(path, "the file " + name + " that the run wrote");
  for (RunFileEntry& e : RunFiles())
    if (e.token == token) e.name = Shown(name);
}

// A protected file is the file it was when it was added and the file its
// path names now: a control file replaced by a rename (as editors save) is
// still the control file.
namespace {

const ProtectedEntry* ProtectedEntryOf(const struct stat& info) {
  if (Shared(info)) return nullptr;
  for (const ProtectedEntry& e : Set().files) {
    if (SameIdentity(info, e.device, e.inode)) return &e;
    struct stat now {};
    if (StatInRun(e.path, now) == 0 && SameIdentity(info, now.st_dev, now.st_ino)) return &e;
  }
  return nullptr;
}

const ProtectedEntry* ProtectedEntryNamed(const std::string& path) {
  if (path.empty()) return nullptr;
  struct stat info {};
  if (StatInRun(path, info) == 0) return ProtectedEntryOf(info);
  // A name that is no file yet may still be a protected path.
  const std::string full = Canonical(path);
  for (const ProtectedEntry& e : Set().files)
    if (Canonical(e.path) == full) return &e;
  return nullptr;
}

std::string Described(const ProtectedEntry* e) { return e == nullptr ? std::string() : "the " + e->role + " " + e->path; }

}  // namespace

std::string ProtectedFileOf(const struct stat& info) { return Described(ProtectedEntryOf(info)); }

std::string ProtectedFileNamed(const std::string& path) { return Described(ProtectedEntryNamed(path)); }

int AddRunFile(const std::string& path, std::string_view what) {
  static int next = 0;
  RunFileEntry entry;
  entry.token = ++next;
  entry.path = Canonical(path);
  entry.what = std::string(what);
  struct stat info {};
  if (StatInRun(path, info) == 0) {
    entry.known = true;
    entry.device = info.st_dev;
    entry.inode = info.st_ino;
  }
  RunFiles().push_back(entry);
  return entry.token;
}

void SetRunFileIdentity(int token, const struct stat& info) {
  for (RunFileEntry& e : RunFiles())
    if (e.token == token) {
      e.known = true;
      e.device = info.st_dev;
      e.inode = info.st_ino;
    }
}

void RemoveRunFile(int token) {
  std::erase_if(RunFiles(), [token](const RunFileEntry& e) { return e.token == token; });
}

std::string RunFileNamed(const std::string& path, const struct stat* info, int self, const std::string& output) {
  if (path.empty()) return {};
  struct stat own {};
  if (info == nullptr && StatInRun(path, own) == 0) info = &own;
  // Character devices (/dev/null) are shared by every output that names them.
  if (info != nullptr && (S_ISCHR(info->st_mode) || S_ISBLK(info->st_mode))) return {};
  const std::string full = Canonical(path);
  const std::string given = output.empty() ? std::string() : Shown(output);
  for (const RunFileEntry& e : RunFiles()) {
    if (e.token == self) continue;
    // A file the run made may be written again under the name it was made
    // under, not reached through another one (a link from a later output).
    if (!e.name.empty()) {
      if (given.empty() || given == e.name) continue;
      // Compared with the file at its path now: a file removed since (its
      // inode free for another) is no longer the run's.
      struct stat now {};
      if (e.path == full ||
          (info != nullptr && StatInRun(e.path, now) == 0 && SameIdentity(*info, now.st_dev, now.st_ino)))
        return e.what;
      continue;
    }
    if (e.path == full || (info != nullptr && e.known && SameIdentity(*info, e.device, e.inode)))
      return e.what;
  }
  return {};
}

void RecordRefusal(const std::string& path, const std::string& kept, std::string_view role) {
  ProtectedSet& set = Set();
  // The output as the user would write it, and the file it would overwrite.
  set.lastRefusal = path + " is " + kept + ", which the run does not write over";
  set.lastRefusedRole = std::string(role);
  ++set.refusals;
  errno = EPERM;
}

namespace {

bool RefuseAsProtected(const std::string& path, const ProtectedEntry* kept) {
  if (kept == nullptr) return false;
  RecordRefusal(path, Described(kept), kept->role);
  return true;
}

}  // namespace

bool RefuseProtected(const std::string& path, const struct stat& info) {
  return RefuseAsProtected(path, ProtectedEntryOf(info));
}

bool RefuseProtected(const std::string& path) { return RefuseAsProtected(path, ProtectedEntryNamed(path)); }

bool RefuseRunFile(const std::string& output, const std::string& path, const struct stat* info, int self) {
  struct stat own {};
  if (info == nullptr && StatInRun(path, own) == 0) info = &own;
  if (RefuseAsProtected(output, info != nullptr ? ProtectedEntryOf(*info) : ProtectedEntryNamed(path))) return true;
  const std::string kept = RunFileNamed(path, info, self, output);
  if (kept.empty()) return false;
  RecordRefusal(output, kept);
  return true;
}

std::string OutputNameClash(const std::vector<NamedOutput>& files) {
  struct Seen {
    const NamedOutput* file;
    std::string full;
    bool known;
    struct stat info;
  };
  std::vector<Seen> seen;
  for (const NamedOutput& file : files) {
    if (file.name.empty()) continue;
    Seen s{&file, Canonical(file.name), false, {}};
    const bool exists = StatInRun(file.name, s.info) == 0;
    if (exists && Shared(s.info)) continue;  // /dev/null takes every output
    s.known = exists && S_ISREG(s.info.st_mode);
    for (const Seen& other : seen)
      if (other.full == s.full || (s.known && other.known && SameIdentity(s.info, other.info.st_dev, other.info.st_ino)))
        return "the " + file.role + " " + Shown(file.name) + " would write over the " + other.file->role + " " +
               Shown(other.file->name);
    seen.push_back(s);
  }
  return {};
}

void (*HeldElsewhereHook)(const std::string& refusal) = nullptr;

bool RefuseLinkedOutput(const std::string& output, const std::string& real) {
  // A device or a pipe has rules of its own; only a file a write would make
  // or replace is looked at.
  struct stat info {};
  if (stat(real.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
  const std::string directory = SplitPath(real).directory;
  struct stat place {};
  if (directory.empty() || stat(directory.c_str(), &place) != 0 || IsHeldDirectory(place)) return false;
  if (const std::string holder = OtherRunHolding(directory); !holder.empty()) {
    ProtectedSet& set = Set();
    set.lastRefusal = output + " is a link to " + real + ", in the directory " + directory +
                      " that another run holds (" + holder +
                      "): no run writes where another one runs.  Remove the link, or try again once that run has "
                      "ended.";
    set.lastRefusedRole.clear();
    ++set.refusals;
    if (HeldElsewhereHook) HeldElsewhereHook(set.lastRefusal);
    errno = EPERM;
    return true;
  }
  // Said once for each file: a result that lands outside the directory the
  // run holds is no surprise to its user.
  static std::vector<std::string> said;
  if (HeldDirectoryDescriptor() >= 0 && std::find(said.begin(), said.end(), real) == said.end()) {
    said.push_back(real);
    FileWarning("Note: " + output + " is a link: the run writes it to " + real + ", outside the directory " +
                HeldDirectoryPath() + " that it holds.");
  }
  return false;
}

int OpenForWriting(const std::string& path, int flags, std::error_code* error) {
  const auto failed = [error](std::error_code why) {
    if (error) *error = why;
    errno = NearestErrno(why);
    return -1;
  };
  const bool truncate = (flags & O_TRUNC) != 0;
  // The name is looked at first: a FIFO must not block the open, a
  // directory is no output, and a file of the run is refused before it is
  // even opened.
  struct stat before {};
  if (StatInRun(path, before, false) == 0 && S_ISLNK(before.st_mode)) {
    std::string real;
    if (FollowLinks(path, real) == 0 && RefuseLinkedOutput(path, real)) return failed(FileRefusal::kProtectedFile);
  }
  const bool exists = StatInRun(path, before) == 0;
  if (exists && S_ISDIR(before.st_mode)) return failed(SystemError(EISDIR));
  if (RefuseRunFile(path, path, exists ? &before : nullptr)) return failed(FileRefusal::kProtectedFile);
  const bool fifo = exists && S_ISFIFO(before.st_mode);
  const int descriptor = OpenInRun(path, (flags & ~O_TRUNC) | O_CREAT | O_CLOEXEC | (fifo ? O_NONBLOCK : 0), 0666);
  if (descriptor < 0) {
    // A FIFO without a reader is refused at once, not waited for.
    return failed(fifo && errno == ENXIO ? std::error_code(FileRefusal::kPipeWithoutReader) : SystemError(errno));
  }
  struct stat info {};
  std::error_code why;
  if (fstat(descriptor, &info) != 0) {
    why = SystemError(errno);
  } else if (S_ISDIR(info.st_mode)) {
    why = SystemError(EISDIR);
  } else if (RefuseRunFile(path, path, &info)) {
    why = FileRefusal::kProtectedFile;
  } else if (const int refusal = S_ISREG(info.st_mode) ? WriteRefusal(path, info) : 0; refusal != 0) {
    // A read-only file is kept, also where the open itself would pass it
    // (a run as root).
    why = SystemError(refusal);
  } else if (S_ISFIFO(info.st_mode)) {
    // A reader is there: the writes may wait for it as a pipe's do.
    const int mode = fcntl(descriptor, F_GETFL);
    if (mode >= 0) fcntl(descriptor, F_SETFL, mode & ~O_NONBLOCK);
  } else if (truncate && S_ISREG(info.st_mode) && ftruncate(descriptor, 0) != 0) {
    // Only a regular file is truncated: a device is written as it is.
    why = SystemError(errno);
  }
  if (why) {
    close(descriptor);
    return failed(why);
  }
  return descriptor;
}

std::error_code ReadBackFault(const std::string& path) {
  struct stat info {};
  if (StatInRun(path, info) != 0) return {};
  return NotRegularFault(info, FileRefusal::kNotReadBack);
}

bool RemoveUnprotected(const std::string& path, bool regularOnly) {
  struct stat info {};
  if (StatInRun(path, info, false) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (regularOnly && !S_ISREG(info.st_mode)) return true;
  if (RefuseRunFile(path, path, nullptr)) return false;
  const std::string full = Canonical(path);
  std::erase_if(RunFiles(), [&full](const RunFileEntry& e) { return !e.name.empty() && e.path == full; });
  if (UnlinkInRun(path) != 0 && errno != ENOENT) return false;
  return true;
}

unsigned NewFileMode() {
  // umask can only be read by setting it: it is set back at once.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

int SyncDirectoryOf(const std::string& path) {
  const std::string part = SplitPath(path).directory;
  const std::string directory = part.empty() ? "." : part;
  if (DirectorySyncFault) return DirectorySyncFault(directory);
  const int fd = OpenInRun(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != EBADF) error = errno;
  close(fd);
  return error;
}

void (*TemporaryMadeHook)(const std::string& temporary) = nullptr;

namespace {

constexpr std::string_view kTemporaryMark = ".qztmp-";
// The second name of a file kept while a pair of files is replaced.
constexpr std::string_view kKeptMark = ".qzkept-";
constexpr std::size_t kRandomTail = 6;

// Six characters for a new name, different at every call, in any thread:
// a counter shared by all, mixed with the time and the process.
std::string RandomTail() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned long long> calls{0};
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long bits = (calls.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ULL +
                            static_cast<unsigned long long>(now.tv_nsec) +
                            (static_cast<unsigned long long>(getpid()) << 32);
  bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ULL;
  bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBULL;
  bits ^= bits >> 31;
  std::string tail;
  for (std::size_t k = 0; k < kRandomTail; ++k, bits /= 62) tail += kLetters[bits % 62];
  return tail;
}

// True when the name still is the file of this status.
bool SameFileNamed(const std::string& path, const struct stat& info) {
  struct stat now {};
  return StatInRun(path, now, false) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino;
}

// True for the file this process writes its standard output or error to:
// named like a temporary, it is still no killed run's.
bool OwnStream(const struct stat& info) {
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat own {};
    if (fstat(stream, &own) == 0 && own.st_dev == info.st_dev && own.st_ino == info.st_ino) return true;
  }
  return false;
}

// True for a name of one of the layer's marks, of any target
// (".<name><mark>XXXXXX").
bool IsMarkedName(const std::string& name, std::string_view mark) {
  const std::size_t tail = mark.size() + kRandomTail;
  return name.size() > tail + 1 && name.front() == '.' &&
         std::string_view(name).substr(name.size() - tail, mark.size()) == mark;
}

// Removes the temporaries of a target (blank: of every target) in a
// directory ("" or ending in "/") that no live process holds locked. A
// temporary whose lock is held is a live run's; without file locks (ENOLCK)
// none can be told from a live one, so none is removed. A kept earlier file
// of a killed run is removed only while it is still a second name of its
// file (the target not replaced yet): else it holds the only copy of the
// earlier contents, and stays.
void RemoveStaleTemporaries(const std::string& directory, const std::string& base) {
  DIR* dir = OpenDirectoryInRun(directory);
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const bool kept = base.empty() && IsMarkedName(name, kKeptMark);
    if (!kept && (base.empty() ? !IsMarkedName(name, kTemporaryMark) : !IsTemporaryOf(name, base))) continue;
    const std::string path = directory + name;
    int lockError = 0;
    const int fd = OpenLockedTemporary(path, lockError);
    if (fd < 0) continue;
    struct stat info {};
    // Removed while locked, so that a run that makes a temporary of this
    // name and locks it after this open sees it gone and makes another.
    if (lockError == 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        (!kept || info.st_nlink > 1) && !OwnStream(info) && SameFileNamed(path, info))
      UnlinkInRun(path);
    close(fd);
  }
  closedir(dir);
}

}  // namespace

int LockTemporary(int descriptor) { return FileLockCall(descriptor, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

int OpenLockedTemporary(const std::string& path, int& lockError) {
  const int fd = OpenInRun(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  lockError = fd < 0 ? errno : LockTemporary(fd);
  return fd;
}

bool IsTemporaryOf(const std::string& name, const std::string& base) {
  const std::string prefix = "." + base + std::string(kTemporaryMark);
  return name.size() == prefix.size() + kRandomTail && name.starts_with(prefix);
}

void SweepKilledTemporaries(const std::string& directory) {
  if (directory.empty()) return RemoveStaleTemporaries({}, {});
  RemoveStaleTemporaries(directory.back() == '/' ? directory : directory + "/", {});
}

int MakeTemporaryBeside(const std::string& target, unsigned mode, std::string& temporary) {
  const std::string directory = DirectoryPrefix(target);
  const std::string base = SplitPath(target).name;
  RemoveStaleTemporaries(directory, base);
  // Another run's sweep may take a temporary in the moment before it is
  // locked, and hold it locked for an instant while it removes it: that
  // temporary is given up and another one made.
  for (int attempt = 0, taken = 0; attempt < 8;) {
    std::string pattern = directory + "." + base + std::string(kTemporaryMark) + RandomTail();
    const int fd = OpenInRun(pattern, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST && ++taken < 100) continue;
      return -1;
    }
    ++attempt;
    if (TemporaryMadeHook) TemporaryMadeHook(pattern);
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0) {
      error = errno;
    } else if (const int lockError = LockTemporary(fd); lockError != 0) {
      if (lockError == EWOULDBLOCK) {
        if (SameFileNamed(pattern, info)) UnlinkInRun(pattern);
        close(fd);
        continue;
      }
      if (lockError != ENOLCK) error = lockError;  // no locks here: the file is still written
    }
    if (error == 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
    if (error != 0) {
      close(fd);
      UnlinkInRun(pattern);
      errno = error;
      return -1;
    }
    if (!SameFileNamed(pattern, info)) {
      close(fd);
      continue;
    }
    temporary = pattern;
    return fd;
  }
  errno = EAGAIN;
  return -1;
}

int KeepSecondName(const std::string& target, std::string& kept) {
  // Locked before it has the second name, so that a sweep does not find
  // that name unheld. The descriptor is only for the lock: a file its owner
  // may write but not read is opened for writing (never truncated).
  int fd = OpenInRun(target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = OpenInRun(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  int error = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
  if (error == 0) {
    // Without locks no sweep takes any name. A file another process holds
    // locked already is kept all the same: its name is safe from a sweep
    // while that process holds the lock, not after.
    if (const int lockError = LockTemporary(fd); lockError != 0 && lockError != ENOLCK && lockError != EWOULDBLOCK)
      error = lockError;
  }
  for (int taken = 0; error == 0; ++taken) {
    const std::string name = DirectoryPrefix(target) + "." + SplitPath(target).name + std::string(kKeptMark) + RandomTail();
    if (LinkInRun(target, name) != 0) {
      if (errno == EEXIST && taken < 100) continue;
      error = errno;
      break;
    }
    if (TemporaryMadeHook) TemporaryMadeHook(name);
    // The name must be the locked file (the target replaced in between
    // gives another).
    if (!SameFileNamed(name, info)) {
      UnlinkInRun(name);
      error = EAGAIN;
      break;
    }
    kept = name;
    return fd;
  }
  close(fd);
  errno = error;
  return -1;
}

int MakeUnnamedScratch(std::string& pathTemplate, int (*create)(char* pathTemplate)) {
  std::vector<char> path(pathTemplate.begin(), pathTemplate.end());
  path.push_back('\0');
  const int fd = create(path.data());
  if (fd < 0) return -1;
  pathTemplate.assign(path.data());
  fchmod(fd, S_IRUSR | S_IWUSR);
  if (unlink(path.data()) != 0) {
    const int error = errno;
    close(fd);
    unlink(path.data());
    errno = error;
    return -1;
  }
  return fd;
}

bool ProbeNewFile(const std::string& path) {
  const int fd = OpenInRun(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  UnlinkInRun(path);
  return true;
}

bool NothingAt(const std::string& path) {
  // A name that cannot be looked at (no search permission) counts as free:
  // a write there fails and says so, and a search for a free name ends.
  struct stat info {};
  return StatInRun(path, info, false) != 0;
}

void EndOutput() {
  CloseAllUnits();
  for (const std::string& file : std::vector<std::string>(Set().unfinished)) RemoveUnfinished(file);
}

void HookOutputEnd() {
  static const bool hooked = [] {
    platform::AddExitHook(EndOutput);
    return true;
  }();
  (void)hooked;
}

void MarkUnfinished(const std::string& path) {
  HookOutputEnd();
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
  std::erase(files, full);
  // Only a regular file the run made is removed, never a device or a pipe
  // put at its name.
  RemoveUnprotected(full, true);
  return true;
}

const std::string& LastRefusal() { return Set().lastRefusal; }
const std::string& LastRefusedRole() { return Set().lastRefusedRole; }
int FileRefusalCount() { return Set().refusals; }

}  // namespace qz
