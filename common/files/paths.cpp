#include "common/files/paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace qz {

PathParts SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {{}, path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

std::string DirectoryPrefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithoutTrailingSlashes(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory + (directory.back() == '/' ? "" : "/") + name;
}

std::string AbsoluteText(const std::string& name) {
  const std::string text = name.empty() ? std::string(".") : name;
  if (text.front() == '/') return WithoutTrailingSlashes(text);
  char* here = getcwd(nullptr, 0);
  if (here == nullptr) return WithoutTrailingSlashes(text);
  const std::string current = here;
  std::free(here);
  return WithoutTrailingSlashes(JoinPath(current, text));
}

std::string SystemPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::vector<std::string> steps;
  bool up = false;
  for (const auto& step : absolute.relative_path()) {
    if (step.empty() || step == ".") continue;
    steps.push_back(step.string());
    up = up || step == "..";
  }
  // Without a "..", the text alone names the file as the system finds it.
  if (!up) return absolute.lexically_normal().string();
  // Each directory is resolved by the system in turn, as far as it exists;
  // the last name is kept (unless it is ".."), and so is everything after a
  // directory that is not there: the system would go no further.
  std::string resolved = "/";
  std::size_t taken = 0;
  for (; taken < steps.size(); ++taken) {
    if (taken + 1 == steps.size() && steps[taken] != "..") break;
    char full[PATH_MAX];
    if (realpath(JoinPath(resolved, steps[taken]).c_str(), full) == nullptr) break;
    resolved = full;
  }
  for (std::size_t k = taken; k < steps.size(); ++k) resolved = JoinPath(resolved, steps[k]);
  return resolved;
}

std::string ResolvedPath(const std::string& name) {
  char resolved[PATH_MAX];
  if (realpath(name.empty() ? "." : name.c_str(), resolved) != nullptr) return resolved;
  return AbsoluteText(name);
}

}  // namespace qz
