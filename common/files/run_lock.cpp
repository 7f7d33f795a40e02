#include "common/files/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/files/file_checks.h"

namespace qz {

int (*FileLockCall)(int descriptor, int operation) = ::flock;

namespace {

struct HeldDirectory {
  int descriptor = -1;
  DirectoryHold outcome = DirectoryHold::None;
  std::string path;   // as the system resolves it
  std::string given;  // as given, made absolute (a ".." in it kept)
  std::string reason;  // Unprotected: why
};

HeldDirectory& Held() {
  static HeldDirectory held;
  return held;
}

// At most this much of a file under /proc is read.
constexpr std::size_t kProcReadLimit = 4096;

std::string ProcText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(kProcReadLimit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The process that holds an flock on the file, from the kernel's list of
// locks; 0 when none is found.
pid_t FlockHolder(const struct stat& info) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    char kind[16] = {}, access[16] = {};
    int pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF" (waiters are
    // "1: -> FLOCK ..." and do not match).
    if (std::sscanf(line.c_str(), "%*d: %15s %*s %15s %d %x:%x:%lu", kind, access, &pid, &major, &minor, &inode) ==
            6 &&
        std::strcmp(kind, "FLOCK") == 0 && std::strcmp(access, "WRITE") == 0 && major == major(info.st_dev) &&
        minor == minor(info.st_dev) && inode == info.st_ino && pid > 0)
      return pid;
  }
  return 0;
}

// "DTLoscen tank01.DTL, process 1234": the program and the file it was
// started on (its name only: it lies in the held directory); the file is
// left out when the run chose it at a prompt.
std::string Describe(pid_t pid) {
  std::string program = ProcText("/proc/" + std::to_string(pid) + "/comm");
  while (!program.empty() && (program.back() == '\n' || program.back() == '\0')) program.pop_back();
  const std::string command = ProcText("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> words;
  for (std::size_t start = 0; start < command.size();) {
    const std::size_t end = std::min(command.find('\0', start), command.size());
    words.push_back(command.substr(start, end - start));
    start = end + 1;
  }
  std::string file;
  bool options = true;
  for (std::size_t k = 1; k < words.size() && file.empty(); ++k) {
    if (options && words[k] == "--") {
      options = false;
    } else if (!options || words[k].empty() || words[k][0] != '-') {
      file = std::filesystem::path(words[k]).filename().string();
    }
  }
  std::string text = program;
  if (!file.empty()) text += (text.empty() ? "" : " ") + file;
  return text + (text.empty() ? "" : ", ") + "process " + std::to_string(pid);
}

std::string WithoutTrailingSlashes(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// A directory's name made absolute as it stands, without folding "." or
// "..": the text the run's names are built from.
std::string AbsoluteText(const std::string& directory) {
  const std::string name = directory.empty() ? std::string(".") : directory;
  if (name.front() == '/') return WithoutTrailingSlashes(name);
  char* here = getcwd(nullptr, 0);
  if (here == nullptr) return WithoutTrailingSlashes(name);
  std::string text = here;
  std::free(here);
  return WithoutTrailingSlashes(text + (text == "/" ? "" : "/") + name);
}

// A directory's full path as the system resolves it (every link followed,
// a ".." taken after the link before it); the name made absolute where it
// cannot be resolved.
std::string FullPath(const std::string& directory) {
  char resolved[PATH_MAX];
  if (realpath(directory.empty() ? "." : directory.c_str(), resolved) != nullptr) return resolved;
  return AbsoluteText(directory);
}

// True when a directory is the held one, by its descriptor.
bool IsHeld(const HeldDirectory& held, const struct stat& info) {
  struct stat own {};
  return fstat(held.descriptor, &own) == 0 && own.st_dev == info.st_dev && own.st_ino == info.st_ino;
}

// True when a directory name is the held directory: its text, made
// absolute, is the name the hold was given or its resolved path (whatever
// directory has that name now), or the name leads to the held directory
// (its new name after a rename).
bool IsHeldDirectory(const HeldDirectory& held, const std::string& directory) {
  if (held.descriptor < 0 || directory.empty()) return false;
  const std::string text = AbsoluteText(directory);
  if (text == held.given || text == held.path) return true;
  struct stat info {};
  return stat(directory.c_str(), &info) == 0 && IsHeld(held, info);
}

// Takes the hold's lock (exclusive, without waiting) on the open
// directory: Held, Busy (the holder told where it can be), or Unprotected
// with the reason (no file locks there; a lock refused on a descriptor open
// for reading, as some network file systems do).
DirectoryHoldResult LockHeld(int descriptor) {
  DirectoryHoldResult result;
  if (FileLockCall(descriptor, LOCK_EX | LOCK_NB) == 0) {
    result.outcome = DirectoryHold::Held;
  } else if (errno == EWOULDBLOCK) {
    result.outcome = DirectoryHold::Busy;
    struct stat info {};
    if (fstat(descriptor, &info) == 0)
      if (const pid_t holder = FlockHolder(info); holder > 0) result.holder = Describe(holder);
  } else {
    result.outcome = DirectoryHold::Unprotected;
    const int error = errno;
    const int access = fcntl(descriptor, F_GETFL);
    result.reason = error == ENOLCK ? std::string("file locks are not available there")
                    : error == EBADF && access >= 0 && (access & O_ACCMODE) == O_RDONLY
                        ? std::string("the file system there refuses a lock on a file open for reading")
                        : std::string("it cannot be locked (") + std::strerror(error) + ")";
  }
  return result;
}

}  // namespace

DirectoryHoldResult HoldChainDirectory(const std::string& directory) {
  HeldDirectory& held = Held();
  const std::string full = FullPath(directory);
  if (held.descriptor >= 0 && held.path == full) return {held.outcome, {}, {}};
  ReleaseChainDirectory();
  DirectoryHoldResult result;
  // Opened as given: the directory the run's files are opened in (a ".."
  // after a link in the name is not folded away).
  const int descriptor = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    result.outcome = DirectoryHold::Unprotected;
    result.reason = std::string("the directory cannot be opened (") + std::strerror(errno) + ")";
  } else {
    result = LockHeld(descriptor);
  }
  if (result.outcome == DirectoryHold::Held) {
    held.descriptor = descriptor;
    held.given = AbsoluteText(directory);
  } else if (descriptor >= 0) {
    close(descriptor);
  }
  held.path = full;
  held.outcome = result.outcome;
  held.reason = result.reason;
  return result;
}

DirectoryHold ChainDirectoryHold() { return Held().outcome; }
const std::string& ChainDirectory() { return Held().path; }

std::string ChainDirectoryBusyText(const std::string& directory, const std::string& holder) {
  return "Another run holds the directory " + FullPath(directory) +
         (holder.empty() ? std::string() : " (" + holder + ")") +
         ": two runs there would write over each other's files (the stage files OUTTRE.TXT, OUTOSC.TXT, TAPE36, "
         "TAPE37 and TAPE35.INF have fixed names).  Try again later, or run in another directory.";
}

std::string ChainDirectoryNotice() {
  const HeldDirectory& held = Held();
  if (held.outcome != DirectoryHold::Unprotected) return {};
  return "The directory " + held.path + " is not protected against a second run: " + held.reason + ".";
}

void ReleaseChainDirectory() {
  HeldDirectory& held = Held();
  if (held.descriptor >= 0) close(held.descriptor);
  held = HeldDirectory();
}

HeldName NameInRun(const std::string& path) {
  const HeldDirectory& held = Held();
  if (held.descriptor < 0 || path.empty()) return {AT_FDCWD, path};
  if (IsHeldDirectory(held, path)) return {held.descriptor, "."};
  const PathParts parts = SplitPath(path);
  if (parts.name.empty() || parts.name == "." || parts.name == "..") return {AT_FDCWD, path};
  // A bare name lies in the current directory: the held one once the run
  // has entered it, whatever its path says now.
  if (parts.directory.empty()) {
    struct stat here {};
    return {stat(".", &here) == 0 && IsHeld(held, here) ? held.descriptor : AT_FDCWD, path};
  }
  if (!IsHeldDirectory(held, parts.directory)) return {AT_FDCWD, path};
  return {held.descriptor, parts.name};
}

std::string HeldFullName(const std::string& path) {
  const HeldName at = NameInRun(path);
  if (at.directory == AT_FDCWD) return {};
  const std::string& directory = Held().path;
  if (at.name == ".") return directory;
  return directory + (directory == "/" ? "" : "/") + at.name;
}

int EnterDirectory(const std::string& path) {
  const HeldDirectory& held = Held();
  const int result = IsHeldDirectory(held, path) ? fchdir(held.descriptor) : chdir(path.c_str());
  return result == 0 ? 0 : errno;
}

}  // namespace qz
