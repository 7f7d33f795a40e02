#include "common/control/control_file_clash.h"

#include "common/run/files.h"
#include "common/run/run_log.h"
#include "common/text/text.h"

namespace qz {

std::string ControlFileClash(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (SameFileOnDisk(name, ControlFile.ControlFullPath)) return Trimmed(name);
  return {};
}

std::string ControlFileClash(std::initializer_list<std::string> names) {
  return ControlFileClash(std::vector<std::string>(names));
}

std::vector<std::string> ControlFileClashLines(std::string_view problem, std::string_view name) {
  return {"Problem " + Trimmed(problem) + ": its file " + Trimmed(name) + " is the control file " +
              Trimmed(ControlFile.ControlFileName) + ".",
          "The control file is kept; the problem is skipped."};
}

}  // namespace qz
