/*
 * Looks each of a problem's file names up among the protected files and words the refusal for one
 * that clashes. The search returns only the name, so the wording step looks it up again to learn
 * what it is.
 */
#include "common/control/control_file_clash.h"

#include "common/run/run_log.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"

namespace qz {

namespace {

constexpr std::string_view kControlFileRole = "the control file ";

}  // namespace

std::string ControlFileClash(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (!ProtectedFileNamed(Trimmed(name)).empty()) return Trimmed(name);
  return {};
}

std::string ControlFileClash(std::initializer_list<std::string> names) {
  // The explicit vector selects the other overload; passing the list itself would call this one
  // without end.
  return ControlFileClash(std::vector<std::string>(names));
}

std::vector<std::string> ControlFileClashLines(std::string_view problem, std::string_view name) {
  const std::string kept = ProtectedFileNamed(Trimmed(name));
  // An empty lookup also takes the control-file wording, so two lines always come back.
  if (kept.empty() || kept.starts_with(kControlFileRole))
    return {"Problem " + Trimmed(problem) + ": its file " + Trimmed(name) + " is the control file " +
                Trimmed(ControlFile.ControlFileName) + ".",
            "The control file is kept; the problem is skipped."};
  return {"Problem " + Trimmed(problem) + ": its file " + Trimmed(name) + " is " + kept + ".",
          "That file is kept; the problem is skipped."};
}

}  // namespace qz
