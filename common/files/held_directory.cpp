/*
 * Keeps one open directory for the whole process and turns paths into a descriptor and name for
 * system calls. SetHeldDirectory fills the shared state; IsHeldDirectory tests a path against it,
 * first as text, then by device and inode, and the other lookups build on that answer. While none
 * is held, paths pass through unchanged.
 */
#include "common/files/held_directory.h"

#include <unistd.h>

#include <cerrno>

#include "common/files/paths.h"

namespace qz {

namespace {

struct HeldDirectory {
  int descriptor = -1;
  std::string path;   // as the system resolves it
  std::string given;  // as given, made absolute (a ".." in it kept)
};

HeldDirectory& Held() {
  static HeldDirectory held;
  return held;
}

}  // namespace

void SetHeldDirectory(int descriptor, const std::string& given, const std::string& path) {
  ClearHeldDirectory();
  // A relative name is completed from the current directory at this moment, so a later change of
  // directory does not alter it.
  Held() = {descriptor, path, AbsoluteText(given)};
}

void ClearHeldDirectory() {
  HeldDirectory& held = Held();
  if (held.descriptor >= 0) close(held.descriptor);
  held = HeldDirectory();
}

int HeldDirectoryDescriptor() { return Held().descriptor; }
const std::string& HeldDirectoryPath() { return Held().path; }

bool IsHeldDirectory(const struct stat& info) {
  struct stat own {};
  return Held().descriptor >= 0 && fstat(Held().descriptor, &own) == 0 && own.st_dev == info.st_dev &&
         own.st_ino == info.st_ino;
}

bool IsHeldDirectory(const std::string& directory) {
  const HeldDirectory& held = Held();
  if (held.descriptor < 0 || directory.empty()) return false;
  const std::string text = AbsoluteText(directory);
  if (text == held.given || text == held.path) return true;
  struct stat info {};
  return stat(directory.c_str(), &info) == 0 && IsHeldDirectory(info);
}

HeldName NameInRun(const std::string& path) {
  const HeldDirectory& held = Held();
  if (held.descriptor < 0 || path.empty()) return {AT_FDCWD, path};
  // Tested before the split, which would look only at the parent: "/a/run" would give "/a" and
  // miss the held "/a/run".
  if (IsHeldDirectory(path)) return {held.descriptor, "."};
  const PathParts parts = SplitPath(path);
  if (parts.name.empty() || parts.name == "." || parts.name == "..") return {AT_FDCWD, path};
  // A bare name lies in the current directory: the held one once the run
  // has entered it, whatever its path says now.
  if (parts.directory.empty()) {
    struct stat here {};
    return {stat(".", &here) == 0 && IsHeldDirectory(here) ? held.descriptor : AT_FDCWD, path};
  }
  // Only direct entries match: with "/a/run" held, "/a/run/x" becomes "x", while "/a/run/sub/x"
  // stays whole.
  if (!IsHeldDirectory(parts.directory)) return {AT_FDCWD, path};
  return {held.descriptor, parts.name};
}

std::string HeldFullName(const std::string& path) {
  const HeldName at = NameInRun(path);
  if (at.directory == AT_FDCWD) return {};
  if (at.name == ".") return Held().path;
  return JoinPath(Held().path, at.name);
}

int EnterDirectory(const std::string& path) {
  // fchdir still reaches the held directory after its path was renamed.
  const int result = IsHeldDirectory(path) ? fchdir(Held().descriptor) : chdir(path.c_str());
  return result == 0 ? 0 : errno;
}

}  // namespace qz
