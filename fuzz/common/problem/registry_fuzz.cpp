// The solution registry on any TAPE35.INF: a read, then a rewrite. The
// rewrite holds the six entries first, then every line of another key whole
// (whatever its length), and a second rewrite changes nothing.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "common/text/line_reader.h"
#include "common/problem/solution_registry.h"
#include "common/run/stage_files.h"
#include "fuzz/fuzz_support.h"

namespace {

// The key of a line as the registry's reader splits it: the first field of
// its first 8000 columns (control characters count as blanks, a NUL ends the
// line, ",", "=" and blanks separate), upper-cased; empty when the line
// starts with a separator.
std::string KeyOf(std::string_view line) {
  line = line.substr(0, std::min(line.size(), static_cast<std::size_t>(qz::kLineLength)));
  line = line.substr(0, line.find('\0'));
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t start = 0;
  while (start < line.size() && blank(line[start])) ++start;
  std::string key;
  for (std::size_t i = start; i < line.size() && !blank(line[i]) && line[i] != ',' && line[i] != '='; ++i)
    key += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
  return key;
}

bool OwnKey(const std::string& key) {
  static const std::array<std::string, 6> keys = {"QUAZELLASTGENERATED", "TORVELLASTGENERATED", "LASTGENERATED",
                                                  "QUAZELLASTUSED",      "TORVELLASTUSED",      "LASTUSED"};
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  fuzz::FreshRun();
  const std::string_view input = fuzz::Text(data, size);
  fuzz::WriteInput(kSolutionRegistryName, input);
  int found = 0;
  ReadSolutionRegistry(found);
  QZ_FUZZ_CHECK(found == 1);
  const StageFileNamesData read = StageFileNames;
  RecordSolutionFile();
  QZ_FUZZ_CHECK(StageFileNames.LastUsed == read.LastUsed);
  const std::string once = qz::testing::ReadText(kSolutionRegistryName);
  QZ_FUZZ_CHECK(once.rfind("QuazelLastGenerated=", 0) == 0);

  // Every other program's line is there whole (its line-end returns aside).
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    const bool blank = line.find_first_not_of(' ') == std::string_view::npos;
    if (blank || OwnKey(KeyOf(line))) continue;
    QZ_FUZZ_CHECK(once.find("\n" + std::string(line) + "\n") != std::string::npos);
  }

  RecordSolutionFile();
  QZ_FUZZ_CHECK(qz::testing::ReadText(kSolutionRegistryName) == once);
  CloseAllUnits();
  return 0;
}
