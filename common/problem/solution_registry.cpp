#include "common/problem/solution_registry.h"

#include <string>
#include <vector>

#include "common/files/file_replacement.h"
#include "common/run/files.h"
#include "common/text/line_reader.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/files/units.h"

namespace qz {

namespace {

constexpr int kRegistryUnit = 55;

struct RegistryEntry {
  const char* key;
  std::string StageFileNamesData::*field;
};

// The order in which the entries are written.
constexpr RegistryEntry kEntries[] = {
    {"QuazelLastGenerated", &StageFileNamesData::QuazelLastGenerated},
    {"TorvelLastGenerated", &StageFileNamesData::TorvelLastGenerated},
    {"LastGenerated", &StageFileNamesData::LastGenerated},
    {"QuazelLastUsed", &StageFileNamesData::QuazelLastUsed},
    {"TorvelLastUsed", &StageFileNamesData::TorvelLastUsed},
    {"LastUsed", &StageFileNamesData::LastUsed},
};

const RegistryEntry* FindEntry(const std::string& upperKey) {
  for (const RegistryEntry& e : kEntries) {
    std::string key = e.key;
    UpperCase(key);
    if (key == upperKey) return &e;
  }
  return nullptr;
}

// The value of the line just split: the raw text after the key, its
// separator ("=" or ",") and the blanks around it, trailing blanks removed.
// Case and inner blanks stay as written.
std::string ValueAfterKey(const std::string& raw) {
  const FieldTableData& t = FieldTable;
  std::size_t p = static_cast<std::size_t>(t.FieldStart[1] - 1 + t.FieldLength[1]);
  auto skipBlanks = [&] {
    while (p < raw.size() && (raw[p] == ' ' || raw[p] == '\t')) ++p;
  };
  skipBlanks();
  if (p < raw.size() && (raw[p] == '=' || raw[p] == ',')) ++p;
  skipBlanks();
  return p < raw.size() ? Trimmed(std::string_view(raw).substr(p)) : std::string();
}

// Reads the registry into the six entries; the lines of other keys go to
// otherLines when it is given. False when the registry exists but was not
// read to its end: it cannot be opened, a read error, a line or a registry
// longer than kStreamReadLimit (a device at its name ends so too).
bool ReadRegistry(int& found, std::vector<std::string>* otherLines) {
  StageFileNamesData& f = StageFileNames;
  for (const RegistryEntry& e : kEntries) (f.*e.field).clear();
  found = 0;
  if (!FileExists(kSolutionRegistryName)) return true;
  found = 1;
  if (!OpenTextUnit(kRegistryUnit, kSolutionRegistryName, UnitMode::Read)) return false;
  // Each line is read whole; the key is looked for in the columns that the
  // line reader splits, so that another program's long line is kept as it
  // stands.
  std::string line;
  int status = 0;
  std::int64_t bytes = 0;
  while ((status = ReadUnitLine(kRegistryUnit, line, kStreamReadLimit)) == 0) {
    bytes += static_cast<std::int64_t>(line.size()) + 1;
    if (bytes > kStreamReadLimit) break;
    // Every carriage return at the end belongs to the line end, so that a
    // rewrite of what a rewrite wrote changes nothing.
    while (!line.empty() && line.back() == '\r') line.pop_back();
    FieldTable.LineBuffer = line.substr(0, kLineLength);
    ReadFreeFormatLine();
    const RegistryEntry* entry = FieldTable.LineStatus > 0 && FieldTable.FieldLength[1] > 0
                                     ? FindEntry(FieldTextUpper(1))
                                     : nullptr;
    if (entry)
      f.*entry->field = ValueAfterKey(line);
    else if (otherLines && !IsBlank(line))
      otherLines->push_back(line);
  }
  CloseUnit(kRegistryUnit);
  return status == -1;
}

}  // namespace

void ReadSolutionRegistry(int& found) { ReadRegistry(found, nullptr); }

void RecordSolutionFile() {
  int found = 0;
  std::vector<std::string> otherLines;
  // A registry not read to its end is left as it stands: a rewrite would
  // lose the lines not read.
  if (!ReadRegistry(found, &otherLines)) return;
  // Replaced whole or not at all: the lines of other programs are never lost
  // to a full disk.
  // One that cannot be written is a warning: the run's own files are named
  // in the run, and the registry only lets a later run find them.
  FileReplacement file;
  if (file.Open(kRegistryUnit, kSolutionRegistryName)) {
    for (const RegistryEntry& e : kEntries)
      WriteUnitLine(kRegistryUnit, std::string(e.key) + "=" + Trimmed(StageFileNames.*e.field));
    for (const std::string& line : otherLines) WriteUnitLine(kRegistryUnit, line);
    if (file.Commit()) return;
  }
  FileWarning("Warning: the solution registry " + std::string(kSolutionRegistryName) +
              " could not be written: " + file.Reason() + ".");
}

}  // namespace qz
