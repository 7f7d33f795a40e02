#include "common/solution_registry.h"

#include <string>
#include <vector>

#include "common/files.h"
#include "common/line_reader.h"
#include "common/stage_files.h"
#include "common/text.h"
#include "common/units.h"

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
std::string ValueAfterKey() {
  const FieldTableData& t = FieldTable;
  const std::string& raw = t.RawLine;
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
// otherLines when it is given.
void ReadRegistry(int& found, std::vector<std::string>* otherLines) {
  StageFileNamesData& f = StageFileNames;
  for (const RegistryEntry& e : kEntries) (f.*e.field).clear();
  found = 0;
  if (!FileExists(kSolutionRegistryName)) return;
  found = 1;
  if (!OpenTextUnit(kRegistryUnit, kSolutionRegistryName, UnitMode::Read)) return;
  for (;;) {
    ReadFreeFormatLine(kRegistryUnit);
    if (FieldTable.LineStatus == -91 || FieldTable.LineStatus == -92) break;
    const RegistryEntry* entry =
        FieldTable.FieldCount >= 1 && FieldTable.FieldLength[1] > 0 ? FindEntry(FieldTextUpper(1)) : nullptr;
    if (entry)
      f.*entry->field = ValueAfterKey();
    else if (otherLines && !IsBlank(FieldTable.RawLine))
      otherLines->push_back(FieldTable.RawLine);
  }
  CloseUnit(kRegistryUnit);
}

}  // namespace

void ReadSolutionRegistry(int& found) { ReadRegistry(found, nullptr); }

void RecordSolutionFile() {
  int found = 0;
  std::vector<std::string> otherLines;
  ReadRegistry(found, &otherLines);
  if (!OpenTextUnit(kRegistryUnit, kSolutionRegistryName, UnitMode::Write)) return;
  for (const RegistryEntry& e : kEntries)
    WriteUnitLine(kRegistryUnit, std::string(e.key) + "=" + Trimmed(StageFileNames.*e.field));
  for (const std::string& line : otherLines) WriteUnitLine(kRegistryUnit, line);
  CloseUnit(kRegistryUnit);
}

}  // namespace qz
