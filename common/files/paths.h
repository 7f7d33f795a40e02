// Names of files as text: the parts of a path, and a name made absolute,
// each rule in one place. Only SystemPath and ResolvedPath ask the system
// (they resolve what exists); the rest is text.
#pragma once

#include <string>

namespace qz {

// The directory part of a path and its last name: "a/b/c" gives "a/b" and
// "c", "/c" gives "/" and "c", a bare name "" and itself.
struct PathParts {
  std::string directory;
  std::string name;
};
PathParts SplitPath(const std::string& path);
// The directory part with its closing "/" ("" for a bare name): the prefix
// of a name beside the path.
std::string DirectoryPrefix(const std::string& path);
// A directory's name without its trailing "/" characters (down to one
// character: "/" stays).
std::string WithoutTrailingSlashes(std::string text);
// A directory and a name in it, without doubling the "/".
std::string JoinPath(const std::string& directory, const std::string& name);

// A name made absolute as it stands, relative to the current directory,
// without folding "." or "..": the text the system would be given.
std::string AbsoluteText(const std::string& name);
// A name made absolute as the system resolves it: "." steps and doubled
// slashes dropped, and a ".." taken where the system takes it (after a link
// before it, where that link leads), never folded away as text: after a
// directory that does not exist, the rest is kept as it stands. The last
// name is kept as it is (a link there is not followed).
std::string SystemPath(const std::string& path);
// A name's full path with every link in it followed (the last one too);
// where it cannot be resolved, the name made absolute as it stands.
std::string ResolvedPath(const std::string& name);

}  // namespace qz
