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

#include "common/files/paths.h"

namespace qz {

int (*FileLockCall)(int descriptor, int operation) = ::flock;

namespace {

// The outcome of the last hold, for which directory (its full path), and
// why it is not protected; the held directory itself is held_directory's.
struct DirectoryHoldState {
  DirectoryHold outcome = DirectoryHold::None;
  std::string path;
  std::string reason;  // Unprotected: why
};

DirectoryHoldState& Hold() {
  static DirectoryHoldState hold;
  return hold;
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

DirectoryHoldResult HoldOutputDirectory(const std::string& directory) {
  DirectoryHoldState& hold = Hold();
  const std::string full = ResolvedPath(directory);
  if (HeldDirectoryDescriptor() >= 0 && hold.path == full) return {hold.outcome, {}, {}};
  ReleaseOutputDirectory();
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
    SetHeldDirectory(descriptor, directory, full);
  } else if (descriptor >= 0) {
    close(descriptor);
  }
  hold = {result.outcome, full, result.reason};
  return result;
}

DirectoryHold OutputDirectoryHold() { return Hold().outcome; }
const std::string& OutputDirectory() { return Hold().path; }

std::string OutputDirectoryBusyText(const std::string& directory, const std::string& holder) {
  return "Another run holds the directory " + ResolvedPath(directory) +
         (holder.empty() ? std::string() : " (" + holder + ")") +
         ": two runs there would write over each other's files (the stage files OUTTRE.TXT, OUTOSC.TXT, TAPE36, "
         "TAPE37 and TAPE35.INF have fixed names).  Try again later, or run in another directory.";
}

std::string OutputDirectoryNotice() {
  const DirectoryHoldState& hold = Hold();
  if (hold.outcome != DirectoryHold::Unprotected) return {};
  return "The directory " + hold.path + " is not protected against a second run: " + hold.reason + ".";
}

void ReleaseOutputDirectory() {
  ClearHeldDirectory();
  Hold() = DirectoryHoldState();
}

std::string OtherRunHolding(const std::string& directory) {
  struct stat info {};
  if (stat(directory.empty() ? "." : directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      IsHeldDirectory(info))
    return {};
  if (const pid_t holder = FlockHolder(info); holder > 0) return holder == getpid() ? std::string() : Describe(holder);
  return {};
}

}  // namespace qz
