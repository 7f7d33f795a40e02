#include "common/run/preferences.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/files/file_replacement.h"
#include "common/files/paths.h"
#include "common/run/files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz {

PreferenceFileData PreferenceFile;

namespace {

constexpr int kPreferenceUnit = 95;
constexpr std::size_t kNameLength = 256;
// Four integer arrays and the names, with no padding.
constexpr std::size_t kRecordLength = 4 * kPreferenceSlots * 4 + kPreferenceSlots * kNameLength;
static_assert(kRecordLength == 10336);

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? Trimmed(value) : std::string();
}

std::string WithSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

std::string CurrentDirectory() {
  std::error_code ec;
  std::string c = std::filesystem::current_path(ec).string();
  return ec ? std::string() : c;
}

std::int32_t Int32At(const std::vector<std::uint8_t>& data, std::size_t offset) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(data[offset + i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

// Takes the slots from a record; false when it is too short to hold them.
bool TakeRecord(const std::vector<std::uint8_t>& data) {
  if (data.size() < kRecordLength) return false;
  PreferenceFileData& p = PreferenceFile;
  std::size_t offset = 0;
  for (auto* array : {&p.WindowX, &p.WindowY, &p.WindowWidth, &p.WindowHeight})
    for (int slot = 1; slot <= kPreferenceSlots; ++slot, offset += 4) (*array)(slot) = Int32At(data, offset);
  for (int slot = 1; slot <= kPreferenceSlots; ++slot, offset += kNameLength)
    p.LastFile(slot) = Trimmed(std::string_view(reinterpret_cast<const char*>(data.data()) + offset, kNameLength));
  return true;
}

std::vector<std::uint8_t> MakeRecord() {
  const PreferenceFileData& p = PreferenceFile;
  RecordBuilder record;
  for (const auto* array : {&p.WindowX, &p.WindowY, &p.WindowWidth, &p.WindowHeight})
    for (int slot = 1; slot <= kPreferenceSlots; ++slot) record.Int32((*array)(slot));
  for (int slot = 1; slot <= kPreferenceSlots; ++slot) record.Text(p.LastFile(slot), kNameLength);
  return record.Data();
}

// Where SavePreferences writes: the file read or written last while it
// exists; else in QZDIR; else the first preference file along PATH; else
// beside the first settings file along PATH. Blank when none applies.
std::string SaveTarget() {
  const PreferenceFileData& p = PreferenceFile;
  if (!IsBlank(p.PreferenceFilePath) && FileExists(p.PreferenceFilePath)) return p.PreferenceFilePath;
  const std::string qzdir = Environment("QZDIR");
  if (!qzdir.empty()) return WithSlash(qzdir) + p.PreferenceFileName;
  std::string found;
  SearchPathDirectories(p.PreferenceFileName, found);
  if (!found.empty()) return found;
  SearchPathDirectories("QZ.INI", found);
  if (!found.empty()) return found.substr(0, found.size() - 6) + p.PreferenceFileName;
  return {};
}

}  // namespace

void ReadPreferences() {
  PreferenceFileData& p = PreferenceFile;
  p.PreferenceFileName = "QZ95.PRF";
  p.PreferenceFilePath.clear();
  for (auto* array : {&p.WindowX, &p.WindowY, &p.WindowWidth, &p.WindowHeight}) array->Fill(-1);
  p.LastFile.Fill(std::string());

  std::string path;
  const std::string qzdir = Environment("QZDIR");
  if (!qzdir.empty()) path = WithSlash(qzdir) + p.PreferenceFileName;
  if (path.empty() || !FileExists(path)) SearchPathDirectories(p.PreferenceFileName, path);
  if (path.empty()) return;

  bool opened = false;
  for (int attempt = 1; attempt <= 3 && !opened; ++attempt)
    opened = OpenBinaryUnit(kPreferenceUnit, path, UnitMode::Read);
  if (!opened) return;
  std::vector<std::uint8_t> data;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (ReadRecord(kPreferenceUnit, data, kRecordLength) == 0 && TakeRecord(data)) {
      p.PreferenceFilePath = path;
      break;
    }
    RewindUnit(kPreferenceUnit);
  }
  CloseUnit(kPreferenceUnit);
}

void SavePreferences(std::string_view fileName, int slot, std::optional<std::string_view> categoryFile,
                     std::optional<std::string_view> categoryKeyword) {
  PreferenceFileData& p = PreferenceFile;
  p.PreferenceFileName = "QZ95.PRF";
  if (slot < 1 || slot > kPreferenceSlots) return;

  // The full name: an absolute name as given, else from the current directory.
  const std::string_view name = TrimRight(fileName);
  std::string fullName;
  if (!name.empty() && name.front() == '/')
    fullName = std::string(name);
  else if (!name.empty())
    RelativePath(fullName, {}, name);
  p.LastFile(slot) = fullName;

  // Category slots.
  const std::string keyword = categoryKeyword ? Trimmed(*categoryKeyword) : std::string();
  if (keyword == "NEWRF" && categoryFile) p.LastFile(36) = Trimmed(*categoryFile);
  if (keyword == "NEWSTATIC" && categoryFile) p.LastFile(37) = Trimmed(*categoryFile);
  if (keyword == "RF" || keyword == "STATIC") {
    p.LastFile(keyword == "RF" ? 33 : 34) = fullName;
    p.LastFile(38) = fullName;
    p.LastFile(35) = fullName;
  }
  if (categoryFile) p.LastFile(35) = Trimmed(*categoryFile);

  // The main window's geometry, when one is known.
  const platform::WindowGeometry window = platform::MainWindowGeometry();
  if (window.width != -1) {
    p.WindowX(slot) = window.x;
    p.WindowY(slot) = window.y;
    p.WindowWidth(slot) = window.width;
    p.WindowHeight(slot) = window.height;
  }

  const std::string target = SaveTarget();
  if (target.empty()) return;
  // A new file replaces the old one only when it was written whole.
  // One that cannot be saved is a warning: the run's results do not depend
  // on it.
  FileReplacement file;
  if (file.Open(kPreferenceUnit, target, true)) {
    WriteRecord(kPreferenceUnit, MakeRecord());
    if (file.Commit()) {
      p.PreferenceFilePath = target;
      return;
    }
  }
  FileWarning("Warning: the preference file " + target + " could not be saved: " + file.Reason() + ".");
}

void ChangeToFileDirectory(std::string_view fileName, std::string& directory, std::string& file) {
  directory.clear();
  file.clear();
  const std::string name = Trimmed(fileName);
  if (name.empty() || name.front() != '/') return;

  const std::string current = CurrentDirectory();
  // The directory part keeps its closing "/"; the file's name follows it.
  std::string part = DirectoryPrefix(name);
  const std::string fileOnly = SplitPath(name).name;

  const std::string partWithoutSlash = WithoutTrailingSlashes(part);
  if (partWithoutSlash != current) {
    std::error_code ec;
    if (!std::filesystem::is_directory(part, ec)) {
      // Up to the nearest existing parent (the root at the latest).
      part = partWithoutSlash;
      do {
        part = SplitPath(part).directory;
      } while (part != "/" && !std::filesystem::is_directory(part, ec));
    }
    if (chdir(part.c_str()) != 0) return;
  }
  directory = part;
  if (FileExists(fileOnly)) file = fileOnly;
}

}  // namespace qz
