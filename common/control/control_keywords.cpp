#include "common/control/control_keywords.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/run/errors.h"
#include "common/run/run_log.h"
#include "common/text/line_reader.h"
#include "common/text/number_format.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz {

namespace {

constexpr int kTitleLineLength = 80;
constexpr int kTitleLinesKept = 9;

// A block of run-log lines between two rules. Blocks that fit the twelve
// message lines go through them; a longer one is written in the same form.
void WriteLogBlock(const std::vector<std::string>& lines) {
  if (!UnitOpen(kRunLogUnit)) return;
  const int count = static_cast<int>(lines.size());
  if (count <= 12) {
    for (int i = 1; i <= 12; ++i) Messages.MessageLines(i).clear();
    for (int i = 1; i <= count; ++i) SetMessageLine(i, lines[static_cast<std::size_t>(i - 1)]);
    WriteMessageBlock(count);
    return;
  }
  int longest = 0;
  for (const auto& line : lines) longest = std::max(longest, TrimmedLength(line.substr(0, kMessageLineLength)));
  const std::string rule(static_cast<std::size_t>(longest), '-');
  WriteUnitLine(kRunLogUnit, rule);
  for (const auto& line : lines) WriteUnitLine(kRunLogUnit, TrimRight(std::string_view(line).substr(0, kMessageLineLength)));
  WriteUnitLine(kRunLogUnit, rule);
}

[[noreturn]] void EndOnFault(const std::vector<std::string>& logLines, const std::string& boxText) {
  WriteLogBlock(logLines);
  SetMessageText(boxText);
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
  CloseRunLog();
  // A fault in the control file is a failure of the run.
  platform::ExitProgram(1);
}

}  // namespace

std::string DisplayForm(std::string_view keyword, int minimum) {
  std::string text = Trimmed(keyword);
  const std::size_t from = static_cast<std::size_t>(std::max(minimum, 0));
  for (std::size_t i = from; i < text.size(); ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  return text;
}

int MatchControlKeyword(std::string_view word, std::span<const ControlKeyword> table) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (MatchKeyword(word, table[i].keyword, table[i].minimum)) return static_cast<int>(i) + 1;
  return 0;
}

int ValueWordMark(std::string_view word) {
  std::string w = Trimmed(word);
  UpperCase(w);
  if (w == "PREVIOUS") return kMarkPrevious;
  if (w == "REPLACE") return kMarkReplace;
  return kMarkNone;
}

void ReadControlLine(std::string_view fileName) {
  for (;;) {
    ReadFreeFormatLine(kStageInputUnit, 1, -2);
    if (FieldTable.LineStatus < -90) ReportReadError(fileName);
    ++ControlFile.LinesRead;
    if (FieldTable.LineStatus != 0) return;
  }
}

namespace {

// The value of a word written as a decimal number ("D" read as "E" for the
// exponent) of any size, such as the line reader leaves as text for an
// exponent beyond 307: false for every other word ("INF" and hexadecimal
// among them). A value beyond the reals is infinite, one below them 0.
bool DecimalValue(std::string_view word, double& value) {
  std::string text = Trimmed(word);
  const auto digits = [&](std::size_t& i) {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits(i);
  if (i < text.size() && text[i] == '.') mantissa += digits(++i);
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    text[i] = 'E';
    if (++i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits(i) == 0) return false;
  }
  if (i != text.size()) return false;
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

// A decimal number below the smallest normal real: the line reader takes no
// exponent beyond 307, so it leaves such a number as text.
bool TooSmallNumber(std::string_view word) {
  double value = 0.0;
  return DecimalValue(word, value) && std::fabs(value) < DBL_MIN;
}

// A "," with a run of digits before it and digits, perhaps with an exponent,
// after it: with a point in its place the two would be one number.
bool HasDecimalComma(std::string_view line) {
  const auto separator = [](char c) { return c == ' ' || c == ',' || c == '='; };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t comma = line.find(','); comma != std::string_view::npos; comma = line.find(',', comma + 1)) {
    std::size_t from = comma;
    while (from > 0 && !separator(line[from - 1])) --from;
    std::size_t to = comma + 1;
    while (to < line.size() && !separator(line[to])) ++to;
    std::string_view before = line.substr(from, comma - from);
    const std::string_view after = line.substr(comma + 1, to - comma - 1);
    if (!before.empty() && (before[0] == '+' || before[0] == '-')) before.remove_prefix(1);
    if (before.empty() || !std::all_of(before.begin(), before.end(), isDigit)) continue;
    if (after.empty() || !isDigit(after[0])) continue;
    double ignored = 0.0;
    if (after.find('.') == std::string_view::npos && DecimalValue(after, ignored)) return true;
  }
  return false;
}

// Where the line in FieldTable is: "line 12 of tank01.DTL".
std::string LineWhere() {
  return "line " + std::to_string(ControlFile.LinesRead) + " of " +
         std::filesystem::path(Trimmed(ControlFile.ControlFullPath)).filename().string();
}

std::string QuotedLine() { return Trimmed(std::string_view(FieldTable.RawLine).substr(0, kMessageLineLength)); }

}  // namespace

bool TakeColumnValue(int problemCount, double& value, int& mark, bool meshSize) {
  const FieldTableData& t = FieldTable;
  if (t.FieldType[2] == ' ') {
    if (t.FieldCount < 2) ReportControlLineFault(ControlLineFault::InsufficientData);
    if (meshSize && TooSmallNumber(FieldText(2))) ReportControlLineFault(ControlLineFault::MeshSizeTooSmall);
    // Only PREVIOUS and REPLACE mean something, and only after the first
    // START: any other word (a typo) would leave the value silently untouched.
    const int asked = problemCount == 0 ? kMarkNone : ValueWordMark(FieldText(2));
    if (asked == kMarkNone) ReportControlLineFault(ControlLineFault::NonnumericData);
    mark = asked;
    return false;
  }
  value = t.FieldReal[2];
  mark = kMarkNone;
  return true;
}

int LimitedSequenceNumber(int lowest, int highest) {
  const FieldTableData& t = FieldTable;
  if (t.FieldCount < 2) ReportControlLineFault(ControlLineFault::InsufficientData);
  // The real value holds every number the reader types; its integer stays 0
  // for one beyond the integers. One beyond the reals it types is limited
  // like any other large number.
  double value = t.FieldReal[2];
  if (t.FieldType[2] == ' ' && !DecimalValue(FieldText(2), value))
    ReportControlLineFault(ControlLineFault::NonnumericData);
  const double whole = std::trunc(value);
  return static_cast<int>(std::clamp(whole, static_cast<double>(lowest), static_cast<double>(highest)));
}

void TakeLineWhole(int most) {
  const int values = FieldTable.FieldCount - 1;
  if (most == 0) {
    if (values > 0)
      WarnControlLine("Warning: The following line holds words that its keyword does not take; they are ignored:");
    return;
  }
  if (HasDecimalComma(FieldTable.LineBuffer)) ReportControlLineFault(ControlLineFault::DecimalComma);
  if (values > most) ReportControlLineFault(ControlLineFault::ValuesTooMany);
  // The reader makes an empty field 0: a value left out must not read as one.
  for (int i = 2; i <= FieldTable.FieldCount; ++i)
    if (FieldTable.FieldLength[i] == 0) ReportControlLineFault(ControlLineFault::InsufficientData);
}

double NumberField(int i) {
  const FieldTableData& t = FieldTable;
  if (t.FieldCount < i) ReportControlLineFault(ControlLineFault::InsufficientData);
  if (t.FieldType[i] == ' ') ReportControlLineFault(ControlLineFault::NonnumericData);
  return t.FieldReal[i];
}

void WarnControlLine(const std::string& heading) {
  const std::string line = QuotedLine();
  const std::string where = LineWhere();
  WriteLogBlock({heading, line, "This is " + where + "."});
  SetMessageText(heading + "  \"" + line + "\" (" + where + ")");
  if (RunSettings.NoScreenMode == 0) {
    WarningBox(Messages.MessageText, RunSettings.MessageTime, std::string("Warning"));
    return;
  }
  std::fprintf(stderr, "%s: %s\n", Trimmed(RunState.TuningProgramName).c_str(), Trimmed(Messages.MessageText).c_str());
  std::fflush(stderr);
}

std::string FileNamePrefix(int field) {
  std::string prefix = FieldTextUpper(field);
  if (prefix.find('/') != std::string::npos) ReportControlLineFault(ControlLineFault::PathInPrefix);
  return prefix;
}

void ReadTitleBlock(std::string_view fileName, IndexedArray<std::string, 1, 10>& lines, int& count) {
  int kept = 0;
  for (;;) {
    ReadFreeFormatLine(kStageInputUnit);
    if (FieldTable.LineStatus < -90) ReportReadError(fileName);
    ++ControlFile.LinesRead;
    if (FieldTable.LineStatus == 0) continue;
    if (MatchKeyword(FieldTextUpper(1), "ENDTITLES", 3)) break;
    // Titles head the mesh-generator inputs, where a line that starts with
    // a group mark would be read as a namelist group.
    const std::size_t first = FieldTable.RawLine.find_first_not_of(' ');
    if (first != std::string::npos && (FieldTable.RawLine[first] == '&' || FieldTable.RawLine[first] == '$'))
      ReportControlLineFault(ControlLineFault::GroupMarkInTitle);
    if (kept < kTitleLinesKept) {
      ++kept;
      lines(kept) = Trimmed(std::string_view(FieldTable.RawLine).substr(0, kTitleLineLength));
    }
  }
  for (int i = kept + 1; i <= 10; ++i) lines(i).clear();
  count = kept + 1;
}

void WarnProblemTableFull(int capacity) {
  const std::string most = IntegerTextTrimmed(capacity);
  WriteLogBlock({"Warning: The control file holds more than " + most + " problems.",
                 "Only the first " + most + " are read; the rest of the file is ignored."});
  SetMessageText("The control file holds more than " + most + " problems.  Only the first " + most +
                 " are read; the rest of the file is ignored.");
  WarningBox(Messages.MessageText, RunSettings.MessageTime, std::string("Warning"));
}

bool AcceptProblemStart(int columns, const std::function<bool(int)>& missing,
                        const std::function<std::string(int)>& name, int count, int capacity) {
  std::vector<std::string> absent;
  for (int c = 1; c <= columns; ++c)
    if (missing(c)) absent.push_back(name(c));
  if (!absent.empty()) ReportMissingKeywords(absent);
  if (count >= capacity) {
    // The table is full: say so rather than drop the rest of the file unseen.
    WarnProblemTableFull(capacity);
    return false;
  }
  return true;
}

void ReportControlLineFault(ControlLineFault fault) {
  std::string heading;
  switch (fault) {
    case ControlLineFault::InsufficientData:
      heading = "The following line contains insufficient data:";
      break;
    case ControlLineFault::NonnumericData:
      heading = "The following line contains nonnumeric data:";
      break;
    case ControlLineFault::UnrecognizedKeyword:
      heading = "The following line contains an unrecognized keyword:";
      break;
    case ControlLineFault::MeshSizeTooSmall:
      heading = "The following line contains a mesh size too small for the mesh generator:";
      break;
    case ControlLineFault::GroupMarkInTitle:
      heading = "The following title line may not begin with & or $ (the mark of a namelist group):";
      break;
    case ControlLineFault::PathInPrefix:
      heading = "The following line contains a file-name prefix with a path separator (/):";
      break;
    case ControlLineFault::DecimalComma:
      heading = "The following line contains a decimal comma (write a point, or a blank after a comma between values):";
      break;
    case ControlLineFault::ValuesTooMany:
      heading = "The following line contains more values than its keyword takes:";
      break;
  }
  const std::string line = QuotedLine();
  // Where the line is: in the run log, or on stderr for a program without one.
  const std::string where = LineWhere();
  if (!UnitOpen(kRunLogUnit))
    std::fprintf(stderr, "%s: the line refused is %s.\n", Trimmed(RunState.TuningProgramName).c_str(), where.c_str());
  EndOnFault({heading, line, "This is " + where + "."}, heading + "  \"" + line + "\"");
}

void ReportMissingKeywords(const std::vector<std::string>& displayForms) {
  const std::string first = "The following keyword(s) did not appear before";
  const std::string second = "the first START line in the control file:";
  const std::string closing = "The shortest abbreviation is capitalized.";
  std::vector<std::string> log{first, second};
  std::string box = first + " " + second;
  for (const auto& name : displayForms) {
    log.push_back(name);
    box += " " + name + ",";
  }
  if (!displayForms.empty()) box.back() = '.';
  log.push_back(closing);
  EndOnFault(log, box + " " + closing);
}

}  // namespace qz
