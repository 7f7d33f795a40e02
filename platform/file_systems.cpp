// File-system queries for the choice of a scratch directory: the kind of
// file system a directory lies on, its free space and the memory the system
// can still give without swapping.
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace qz::platform {

namespace {

// Magic numbers of statfs's f_type.
constexpr unsigned long kTmpfs = 0x01021994UL;
constexpr unsigned long kRamfs = 0x858458f6UL;
constexpr unsigned long kNfs = 0x6969UL;
constexpr unsigned long kSmb = 0x517bUL;
constexpr unsigned long kCifs = 0xff534d42UL;
constexpr unsigned long kSmb2 = 0xfe534d42UL;

}  // namespace

// The checks run in order and the first match decides, so a read-only network mount is reported as
// Remote, not ReadOnly.
DirectoryKind QueryDirectoryKind(const std::string& path) {
  struct stat st {};
  if (path.empty()) return DirectoryKind::Missing;
  // ENOENT and ENOTDIR prove that the path does not exist; another failure, such as a parent that
  // may not be searched, leaves the question open.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? DirectoryKind::Missing
                                                                                 : DirectoryKind::Unknown;
  if (!S_ISDIR(st.st_mode)) return DirectoryKind::Missing;
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return DirectoryKind::Unknown;
  // The type of f_type varies by platform. Where it is signed, a value with the top bit set, such
  // as kCifs, could be sign-extended and match nothing, so only the low 32 bits are compared.
  const auto type = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
  if (type == kTmpfs || type == kRamfs) return DirectoryKind::Memory;
  if (type == kNfs || type == kSmb || type == kCifs || type == kSmb2) return DirectoryKind::Remote;
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return DirectoryKind::Unknown;
  // Creating a file needs both write and search permission on the directory, so a writable mount
  // without them also counts as ReadOnly.
  if ((vfs.f_flag & ST_RDONLY) != 0 || ::access(path.c_str(), W_OK | X_OK) != 0) return DirectoryKind::ReadOnly;
  return DirectoryKind::Local;
}

std::int64_t DirectoryFreeKB(const std::string& path) {
  struct statvfs vfs {};
  if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) return -1;
  // f_bavail counts units of f_frsize: 1000 units of 4096 bytes give 4096000 bytes, or 4000 KB.
  const auto bytes = static_cast<unsigned long long>(vfs.f_bavail) * static_cast<unsigned long long>(vfs.f_frsize);
  return static_cast<std::int64_t>(bytes / 1024ULL);
}

std::int64_t AvailableMemoryKB() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    // 13 is the length of "MemAvailable:"; the extraction skips the padding before the number.
    std::istringstream fields(line.substr(13));
    long long kb = -1;
    fields >> kb;
    return fields ? static_cast<std::int64_t>(kb) : -1;
  }
  return -1;
}

}  // namespace qz::platform
