// The shared line reader on any text: every line of a file split under the
// sign and comment modes the first byte picks, the same bytes as command-line
// arguments (one per line), and the date converter on the first line. Each
// split must leave a field table that describes its own line.
#include <algorithm>
#include <string>
#include <vector>

#include "common/text/line_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

// Every field lies inside the line buffer's columns (an empty field stands on
// its separator, or on the column after the line), and its text can be taken.
void CheckFields() {
  using namespace qz;
  const FieldTableData& t = FieldTable;
  QZ_FUZZ_CHECK(t.FieldCount >= 0 && t.FieldCount <= kMaxFields);
  QZ_FUZZ_CHECK(t.LineBuffer.size() <= static_cast<std::size_t>(std::max(kLineLength, kCommandTextLength)));
  for (int i = 1; i <= t.FieldCount; ++i) {
    QZ_FUZZ_CHECK(t.FieldLength[i] >= 0);
    QZ_FUZZ_CHECK(t.FieldType[i] == 'I' || t.FieldType[i] == 'R' || t.FieldType[i] == ' ');
    QZ_FUZZ_CHECK(t.FieldStart[i] >= 0 && t.FieldStart[i] + t.FieldLength[i] - 1 <= kLineLength + 1);
    QZ_FUZZ_CHECK(FieldText(i).size() == static_cast<std::size_t>(t.FieldLength[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  if (size == 0) return 0;
  fuzz::FreshRun();
  const int modes[] = {-2, 1, 2};
  const int commentSwitch = data[0] & 1;
  const int innerMode = modes[(data[0] >> 1) % 3];
  const int lastMode = modes[(data[0] >> 3) % 3];
  const std::string_view text = fuzz::Text(data + 1, size - 1);

  constexpr int kUnit = 40;
  fuzz::WriteInput("lines.txt", text);
  if (!OpenTextUnit(kUnit, "lines.txt", UnitMode::Read)) std::abort();
  std::string first;
  bool firstSeen = false;
  for (;;) {
    ReadFreeFormatLine(kUnit, commentSwitch, innerMode, lastMode);
    if (FieldTable.LineStatus == -91 || FieldTable.LineStatus == -92) break;
    QZ_FUZZ_CHECK(FieldTable.LineStatus >= -93);
    if (FieldTable.LineStatus == -93) {
      QZ_FUZZ_CHECK(innerMode == -2 || lastMode == -2);
      continue;
    }
    CheckFields();
    if (!firstSeen) first = FieldTable.RawLine;
    firstSeen = true;
    // A re-split of the same buffer gives the same fields (an empty field
    // after a blanked control character may stand one column further left).
    const FieldTableData once = FieldTable;
    ReadFreeFormatLine(0, commentSwitch, innerMode, lastMode);
    QZ_FUZZ_CHECK(FieldTable.FieldCount == once.FieldCount);
    for (int i = 1; i <= once.FieldCount; ++i) {
      QZ_FUZZ_CHECK(FieldTable.FieldType[i] == once.FieldType[i]);
      QZ_FUZZ_CHECK(FieldTable.FieldLength[i] == once.FieldLength[i]);
      QZ_FUZZ_CHECK(FieldTable.FieldLength[i] == 0 || FieldTable.FieldStart[i] == once.FieldStart[i]);
    }
  }
  CloseUnit(kUnit);

  std::vector<std::string> arguments{"prog"};
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    arguments.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  platform::SetProgramArguments(arguments);
  TokenizeCommandLine();
  QZ_FUZZ_CHECK(FieldTable.FieldCount == std::min(static_cast<int>(arguments.size()) - 1, kMaxFields));
  for (int i = 1; i <= FieldTable.FieldCount; ++i) (void)FieldText(i);

  (void)DateTextToNumber(first);
  CloseAllUnits();
  return 0;
}
