/*
 * Finds files by name and gives their full path, time and size, and splits names into their parts.
 * FileDateStamp builds on LocateFile, which looks for a bare name in the current directory and
 * then through SearchPathDirectories, and for any other name in its own directory. Both leave the
 * joining of a path that was found to RelativePath. CheckDirectory enters the directory it is
 * given, which changes where later relative names start.
 */
#include "common/run/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/files/file_checks.h"
#include "common/text/fortran_format.h"
#include "common/text/text.h"

namespace qz {

namespace {

std::string CurrentDirectory() {
  // With an error code the call does not throw when the current directory cannot be read, as after
  // its removal; the result is then blank.
  std::error_code ec;
  std::string c = std::filesystem::current_path(ec).string();
  return ec ? std::string() : c;
}

}  // namespace

bool FileExists(std::string_view name) {
  const std::string_view n = TrimRight(name);
  if (n.empty()) return false;
  struct stat info;
  if (StatInRun(std::string(n), info) != 0) return false;
  // Devices and pipes count as files here; only a directory is turned down.
  return !S_ISDIR(info.st_mode);
}

bool SameFileOnDisk(std::string_view a, std::string_view b) {
  const std::string first = Trimmed(a), second = Trimmed(b);
  if (first.empty() || second.empty()) return false;
  struct stat one, two;
  if (StatInRun(first, one) != 0 || StatInRun(second, two) != 0) return false;
  // An inode number is unique only within its device, so both must agree.
  return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

void FileDateStamp(std::string_view name, std::string& fullPath, std::string& stamp, int& size) {
  stamp.clear();
  size = 0;
  LocateFile(name, fullPath);
  if (fullPath.empty()) return;
  struct stat info;
  if (StatInRun(fullPath, info) != 0) return;
  // The low 32 bits are read as signed: 5 GiB gives 1073741824, 3 GiB gives -1073741824.
  size = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(info.st_size)));
  std::tm t{};
  const std::time_t modified = info.st_mtime;
  if (!localtime_r(&modified, &t)) return;
  // Month and hour blank-padded, the rest zero-padded.
  stamp = fortran::I(t.tm_mon + 1, 2) + "-" + fortran::I(t.tm_mday, 2, 2) + "-" + fortran::I(t.tm_year + 1900, 4, 4) +
          "  " + fortran::I(t.tm_hour, 2) + ":" + fortran::I(t.tm_min, 2, 2) + ":" + fortran::I(t.tm_sec, 2, 2);
  stamp.resize(24, ' ');
}

// The name must not be a view into fullPath, which is emptied before the name is read.
void LocateFile(std::string_view name, std::string& fullPath) {
  fullPath.clear();
  const std::string_view n = TrimRight(name);
  if (n.empty()) return;
  const PathParts parts = SplitPath(std::string(n));
  if (parts.directory.empty()) {
    // A bare name: the current directory first, then PATH.
    if (FileExists(n))
      RelativePath(fullPath, {}, n);
    else
      SearchPathDirectories(n, fullPath);
    return;
  }
  // A name with a directory is looked for there only.
  if (!FileExists(n)) return;
  RelativePath(fullPath, parts.directory, parts.name);
}

void SearchPathDirectories(std::string_view name, std::string& fullPath) {
  fullPath.clear();
  const std::string_view n = TrimRight(name);
  const char* value = std::getenv("PATH");
  if (n.empty() || value == nullptr || IsBlank(value)) return;
  const std::string_view path(value);
  std::size_t start = 0;
  while (true) {
    // With PATH "/bin::/opt" the entries are "/bin", "" and "/opt". The last one has no ":" after
    // it, so end is npos and the search stops once it has been tried.
    const std::size_t end = path.find(':', start);
    const std::string_view entry = path.substr(start, end == std::string_view::npos ? end : end - start);
    // An empty entry stands for the current directory.
    if (FileExists(entry.empty() ? std::string(n) : JoinPath(std::string(entry), std::string(n)))) {
      RelativePath(fullPath, entry, n);
      return;
    }
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

std::string SplitExtension(std::string_view name, int& rootLength, std::string& extension) {
  extension.clear();
  std::string_view n = TrimRight(name);
  rootLength = static_cast<int>(n.size());
  // Searches backwards for the last point after the last "/". "data/run.v2.txt" gives extension
  // "txt", rootLength 11 and the name "run.v2"; "a.b/c" stops at the slash, with no extension and
  // rootLength 5.
  for (std::size_t p = n.size(); p-- > 0;) {
    if (n[p] == '/') break;
    if (n[p] == '.') {
      extension = Trimmed(n.substr(p + 1));
      rootLength = static_cast<int>(p);
      n = n.substr(0, p);
      break;
    }
  }
  return SplitPath(std::string(n)).name;
}

void RelativePath(std::string& fullPath, std::string_view directory, std::string_view name) {
  const std::string_view d = TrimRight(directory);
  const std::string_view n = TrimRight(name);
  // Built apart from fullPath, so that the directory or the name may be a view into it.
  std::string joined;
  if (d.empty())
    joined = JoinPath(CurrentDirectory(), std::string(n));
  else if (d.front() == '/')
    joined = JoinPath(WithoutTrailingSlashes(std::string(d)), std::string(n));
  else
    joined = JoinPath(JoinPath(CurrentDirectory(), WithoutTrailingSlashes(std::string(d))), std::string(n));
  // Resolves "." and ".." steps as the system does (a ".." after a link
  // where the link leads), by the text alone where nothing is there (never
  // above the root).
  fullPath = SystemPath(joined);
}

void DriveDirectory(std::string_view, std::string& directory) { directory = CurrentDirectory(); }

void CheckDirectory(std::string_view directory, int& status) {
  const std::string d(TrimRight(directory));
  struct stat info;
  if (d.empty()) {
    status = 1;
    return;
  }
  if (stat(d.c_str(), &info) != 0) {
    status = errno == EACCES ? 13 : 1;
    return;
  }
  // stat follows links, so a link to a directory passes, while a plain file gives 1.
  if (!S_ISDIR(info.st_mode)) {
    status = 1;
    return;
  }
  // The held directory is entered through its own descriptor, whatever its
  // name leads to now.
  if (const int error = EnterDirectory(d); error == 0)
    status = 0;
  else
    status = error == EACCES ? 13 : 1;
}

}  // namespace qz
