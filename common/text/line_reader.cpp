/*
 * Splits one line of free-format text into the numbered fields of the global FieldTable, typed as
 * integer, real or plain text. ReadFreeFormatLine takes a line from a unit or from LineBuffer, can
 * cut off a comment, copies the rest to a work text with separators turned into blanks and empty
 * fields into "0", and passes the tokens to TypeField. TokenizeCommandLine and DateTextToNumber
 * put their own text into LineBuffer and use the same splitter with changed separators, which they
 * put back. A new split replaces the former, so callers must take what they need, FieldText
 * included, before the next one.
 */
#include "common/text/line_reader.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz {

FieldTableData FieldTable;

namespace {

// Work text of a split: each column gives one character, a separator that
// stands for an empty field gives "0" and a blank; one more "0" may end it.
constexpr int kWorkLength = 2 * kLineLength + 1;
// A longer line is a read error of the unit, never cut.
static_assert(kUnitLineLength == static_cast<std::size_t>(kLineLength));
std::array<char, kWorkLength + 1> work;      // 1-based
std::array<int, kWorkLength + 1> workColumn; // column of LineBuffer of each work character
std::array<char, kLineLength + 1> numberText;  // NUL-terminated copy for the real conversion

// Entries 1..dirtyFields may hold values of an earlier split; clearing only
// those keeps a line of a few fields from touching all 2000 entries.
int dirtyFields = 0;

// Columns outside the text read as blank, so field positions past the end of the line need no test
// of their own.
char ColumnOf(const std::string& text, int column) {
  return column >= 1 && column <= static_cast<int>(text.size()) ? text[column - 1] : ' ';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsExponentLetter(char c) { return c == 'E' || c == 'D'; }
bool IsSign(char c) { return c == '+' || c == '-'; }

void ClearFields() {
  FieldTableData& t = FieldTable;
  const int n = std::clamp(std::max(dirtyFields, t.FieldCount), 0, kMaxFields);
  std::fill_n(t.FieldType.begin() + 1, n, ' ');
  std::fill_n(t.FieldInteger.begin() + 1, n, 0);
  std::fill_n(t.FieldReal.begin() + 1, n, 0.0);
  std::fill_n(t.FieldStart.begin() + 1, n, 0);
  std::fill_n(t.FieldLength.begin() + 1, n, 0);
  t.SignPosition = 0;
  t.FieldCount = 0;
  dirtyFields = 0;
}

// A blank line reads as one empty integer field.
void BlankLineResult() {
  FieldTableData& t = FieldTable;
  t.FieldCount = 1;
  t.FieldType[1] = 'I';
  t.FieldInteger[1] = 0;
  t.FieldReal[1] = 0.0;
  t.FieldStart[1] = 0;
  t.FieldLength[1] = 0;
  t.LineStatus = 0;
  dirtyFields = std::max(dirtyFields, 1);
}

bool IsSeparator(char c) {
  const FieldTableData& t = FieldTable;
  const int count = std::clamp(t.SeparatorCount, 0, kMaxSeparators);
  for (int j = 1; j <= count; ++j)
    if (t.SeparatorCharacters[j] == c) return true;
  return false;
}

// Decimal value of a real's token (the whole token, "D" read as "E"), in the
// C locale. False when it does not convert or overflows.
bool ConvertReal(const char* token, int length, double& value) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  for (int j = 0; j < length; ++j) numberText[j] = Upper(token[j]) == 'D' ? 'E' : token[j];
  numberText[length] = '\0';
  char* end = nullptr;
  errno = 0;
  value = strtod_l(numberText.data(), &end, cLocale);
  if (end != numberText.data() + length) return false;
  if (!std::isfinite(value)) return false;
  if (errno == ERANGE && std::fabs(value) == HUGE_VAL) return false;
  return true;  // an underflow gives a subnormal or zero, as the run masks it
}

// Types field n, whose work text is token[0..length).
void TypeField(int n, const char* token, int length) {
  // Leaving early keeps the blank type set by ClearFields, which marks the field as text.
  FieldTableData& t = FieldTable;
  int digits = 0, points = 0, exponents = 0, signs = 0;
  int point = 0, exponent = 0;  // 1-based positions in the token, 0 when absent
  for (int j = 0; j < length; ++j) {
    const char c = Upper(token[j]);
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.') {
      if (++points > 1) return;
      point = j + 1;
    } else if (IsExponentLetter(c)) {
      if (++exponents > 1) return;
      exponent = j + 1;
    } else if (IsSign(c)) {
      if (j != 0 && !IsExponentLetter(Upper(token[j - 1]))) return;
      ++signs;
    } else {
      return;
    }
  }
  const int others = length - digits - points - signs;
  if (others > 1 || (others == 1 && exponents == 0)) return;
  const char last = Upper(token[length - 1]);
  // A lone "+" or "-" ends here untyped; the last loop of ReadFreeFormatLine deals with it.
  if (IsSign(last) || IsExponentLetter(last)) return;
  if ((points > 0 || exponents > 0) && digits == 0) return;

  // Nine digits fit a 32-bit int. Ten digits go on to the real conversion, so 1234567890 is typed
  // R, though FieldInteger still gets its value.
  if (points == 0 && exponents == 0 && length - signs <= 9) {
    int value = 0;
    for (int j = signs; j < length; ++j) value = value * 10 + (token[j] - '0');
    if (signs == 1 && token[0] == '-') value = -value;
    t.FieldType[n] = 'I';
    t.FieldInteger[n] = value;
    t.FieldReal[n] = value;
    // The "0" of an empty field stands on a separator or beyond the line.
    if (t.FieldLength[n] == 1 && !IsDigit(ColumnOf(t.LineBuffer, t.FieldStart[n]))) t.FieldLength[n] = 0;
    return;
  }

  if (exponent > 0) {
    if (exponent < point) return;
    int j = exponent;  // 0-based index of the character after the letter
    if (j < length && IsSign(token[j])) ++j;
    if (j >= length) return;
    long magnitude = 0;
    for (; j < length; ++j) {
      if (!IsDigit(token[j])) return;
      magnitude = std::min(magnitude * 10 + (token[j] - '0'), 1000000L);
    }
    // The limit ignores the exponent's sign and the mantissa, so "1E308" stays text although a
    // double could hold it.
    if (magnitude > 307) return;
  }
  double value = 0.0;
  if (!ConvertReal(token, length, value)) return;
  t.FieldType[n] = 'R';
  t.FieldReal[n] = value;
  // The fraction is cut toward zero, so 2.9 gives 2; beyond the int range the integer stays 0.
  if (std::fabs(value) < 2147483647.0) t.FieldInteger[n] = static_cast<int>(value);
}

}  // namespace

// A unit of 0 or less splits the text already in LineBuffer. LineStatus ends as the line's trimmed
// length, or as -91 or -92 when there is no line to split and -93 when a lone sign is refused, so
// callers must test it before they use the fields.
void ReadFreeFormatLine(int unit, int commentSwitch, int innerSignMode, std::optional<int> lastSignMode) {
  FieldTableData& t = FieldTable;
  std::string& line = t.LineBuffer;
  const int lastMode = lastSignMode.value_or(innerSignMode);
  const bool resplit = unit <= 0;
  ClearFields();

  if (resplit) {
    if (!line.empty() && line[0] == '\0') {
      t.LineStatus = -91;
      return;
    }
  } else {
    const int rc = ReadUnitLine(unit, line);
    if (rc != 0) {
      line.clear();
      t.LineStatus = rc == -1 ? -92 : -91;
      return;
    }
  }
  if (line.size() > static_cast<std::size_t>(kLineLength)) line.resize(kLineLength);

  t.LineStatus = TrimmedLength(line);
  // RawLine keeps the text with its comment, StrippedLine without it; LineBuffer goes on to lose
  // its control characters too.
  t.RawLine = line;
  t.RawLength = t.LineStatus;
  t.StrippedLine = line;
  t.StrippedLength = t.LineStatus;
  if (t.LineStatus == 0) return BlankLineResult();

  if (commentSwitch != 0) {
    for (int i = 1; i <= t.LineStatus; ++i) {
      if (line[i - 1] != '\0' && t.CommentCharacters.find(line[i - 1]) != std::string::npos) {
        line.resize(i - 1);
        break;
      }
    }
    t.LineStatus = TrimmedLength(line);
    t.StrippedLine = line;
    t.StrippedLength = t.LineStatus;
    if (t.LineStatus == 0) return BlankLineResult();
  }

  int k = 0;
  bool previousWasSeparator = true;  // as if a separator stood before column 1
  int nonBlankCount = 0;
  int nextColumn = t.LineStatus + 1;  // the column after the last one scanned
  for (int i = 1; i <= t.LineStatus; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i - 1]);
    ++k;
    workColumn[k] = i;
    work[k] = ' ';
    if (c == 0) {
      line.resize(i - 1);
      if (resplit && TrimmedLength(line) == 0) {
        t.LineStatus = -91;
        return;
      }
      nextColumn = i;
      break;
    }
    // Control characters such as tabs turn into blanks in LineBuffer as well, so FieldText does
    // not return them.
    if (c < 32) {
      line[i - 1] = ' ';
      continue;
    }
    // Blanks leave previousWasSeparator as it is, so with a comma as separator "4 , 5" has two
    // fields and "4 , , 5" three.
    if (c == ' ') continue;
    ++nonBlankCount;
    const bool separator = IsSeparator(static_cast<char>(c));
    if (!separator) {
      work[k] = static_cast<char>(c);
    } else if (previousWasSeparator) {
      // An empty field becomes "0" and a blank: with a comma as separator, "4,,5" gives the work
      // text "4 0 5". A trailing comma, as in "4,", gets its 0 after the loop.
      work[k] = '0';
      ++k;
      workColumn[k] = i;
      work[k] = ' ';
    }
    previousWasSeparator = separator;
  }
  if (nonBlankCount == 0) previousWasSeparator = false;
  t.LineStatus = TrimmedLength(line);
  if (t.LineStatus == 0) return BlankLineResult();
  if (previousWasSeparator) {
    ++k;
    workColumn[k] = nextColumn;
    work[k] = '0';
  }
  while (k > 0 && work[k] == ' ') --k;

  int n = 0;
  // Tokens past kMaxFields are dropped without a change of LineStatus.
  for (int s = 1; s <= k && n < kMaxFields;) {
    if (work[s] == ' ') {
      ++s;
      continue;
    }
    int e = s;
    while (e < k && work[e + 1] != ' ') ++e;
    ++n;
    // Positions are kept as columns of LineBuffer, since inserted zeros shift the work text.
    t.FieldStart[n] = workColumn[s];
    t.FieldLength[n] = workColumn[e] - workColumn[s] + 1;
    dirtyFields = n;
    TypeField(n, &work[s], e - s + 1);
    s = e + 1;
  }
  t.FieldCount = n;
  if (n == 0) return BlankLineResult();

  for (int i = 1; i <= n; ++i) {
    if (t.FieldLength[i] != 1) continue;
    const char c = ColumnOf(line, std::max(t.FieldStart[i], 1));
    if (!IsSign(c)) continue;
    const int mode = i < n ? innerSignMode : lastMode;
    // TypeField left the lone sign as text. Mode 1 makes it the integer 1 or -1, mode -2 refuses
    // the line and records the column, and other modes leave it as it is.
    if (mode == -2) {
      t.SignPosition = t.FieldStart[i];
      t.LineStatus = -93;
      return;
    }
    if (mode == 1) {
      t.FieldType[i] = 'I';
      t.FieldInteger[i] = c == '+' ? 1 : -1;
      t.FieldReal[i] = c == '+' ? 1.0 : -1.0;
    }
  }
}

// Gives one field per argument, even one with inner blanks or separators, and leaves the joined
// command text in LineBuffer so that FieldText works on it. Argument 0 is skipped.
void TokenizeCommandLine() {
  FieldTableData& t = FieldTable;
  const std::vector<std::string>& arguments = platform::ProgramArguments();
  const int n = arguments.size() > 1 ? std::min(static_cast<int>(arguments.size()) - 1, kMaxFields) : 0;
  if (n == 0) {
    t.LineBuffer.clear();
    ReadFreeFormatLine();
    return;
  }
  const int savedSeparatorCount = t.SeparatorCount;
  t.SeparatorCount = 0;

  struct Argument {
    char type = ' ';
    int integer = 0;
    double real = 0.0;
    int start = 0;
    int length = 0;
  };
  // The results wait here because the split of the next argument clears FieldTable.
  std::vector<Argument> table(n + 1);
  std::string command;
  int pos = 1;
  for (int i = 1; i <= n; ++i) {
    const std::string_view argument = std::string_view(arguments[i]).substr(0, kArgumentLength);
    t.LineBuffer.assign(argument);
    if (pos <= kCommandTextLength) {
      const std::size_t end = std::min<std::size_t>(pos - 1 + argument.size(), kCommandTextLength);
      if (command.size() < end) command.resize(end, ' ');
      std::copy_n(argument.begin(), end - (pos - 1), command.begin() + (pos - 1));
    }
    table[i].start = pos;
    table[i].length = TrimmedLength(argument);
    ReadFreeFormatLine();
    // An argument with inner blanks splits into several fields and stays text; an empty one reads
    // as integer 0.
    if (t.FieldCount == 1 && t.FieldType[1] != ' ') {
      table[i].type = t.FieldType[1];
      table[i].integer = t.FieldInteger[1];
      table[i].real = t.FieldReal[1];
    }
    pos = TrimmedLength(command) + 2;
  }

  // LineBuffer held single arguments until now, so the joined text goes in after the last split.
  // ClearFields must precede the copy below, as it resets the entries and FieldCount.
  t.LineBuffer = command;
  t.LineStatus = TrimmedLength(command);
  t.RawLine = command;
  t.RawLength = t.LineStatus;
  t.StrippedLine = command;
  t.StrippedLength = t.LineStatus;
  ClearFields();
  for (int i = 1; i <= n; ++i) {
    t.FieldStart[i] = table[i].start;
    t.FieldLength[i] = table[i].length;
    t.FieldType[i] = table[i].type;
    t.FieldInteger[i] = table[i].integer;
    t.FieldReal[i] = table[i].real;
  }
  t.FieldCount = n;
  dirtyFields = n;
  t.SeparatorCount = savedSeparatorCount;
}

std::string FieldText(int i) {
  const FieldTableData& t = FieldTable;
  if (i < 1 || i > kMaxFields || t.FieldLength[i] <= 0) return {};
  const int start = std::max(t.FieldStart[i], 1);
  std::string text(t.FieldLength[i], ' ');
  for (int j = 0; j < t.FieldLength[i]; ++j) text[j] = ColumnOf(t.LineBuffer, start + j);
  return text;
}

std::string FieldTextUpper(int i) {
  std::string text = FieldText(i);
  UpperCase(text);
  return text;
}

// True when word is a beginning of keyword, case included, and at least minimumLength long. With a
// minimum of 3, "QUI" matches "QUIT", while "QU" and "QUITS" do not.
bool MatchKeyword(std::string_view word, std::string_view keyword, int minimumLength) {
  const std::string_view w = TrimRight(word);
  const std::string_view key = TrimRight(keyword);
  if (static_cast<int>(std::min(w.size(), key.size())) < minimumLength) return false;
  return w.size() <= key.size() && key.substr(0, w.size()) == w;
}

void UpperCase(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void LowerCase(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Adds "-" and "/" to the separators for one split, which overwrites LineBuffer and FieldTable.
// "12/31/24" gives fields 12, 31 and 24; 24 is below 90 and becomes 124, so the result is 124 x
// 10000 + 12 x 100 + 31 = 1241231.
int DateTextToNumber(std::string_view text) {
  FieldTableData& t = FieldTable;
  const auto savedCharacters = t.SeparatorCharacters;
  const int savedCount = t.SeparatorCount;
  // Keeps two places for the added separators; if the table is full, its last two entries give way
  // for this call.
  const int count = std::clamp(savedCount, 0, kMaxSeparators - 2);
  t.SeparatorCharacters[count + 1] = '-';
  t.SeparatorCharacters[count + 2] = '/';
  t.SeparatorCount = count + 2;
  t.LineBuffer.assign(text.substr(0, kLineLength));
  ReadFreeFormatLine();
  if (t.FieldInteger[3] < 90) t.FieldInteger[3] += 100;
  dirtyFields = std::max(dirtyFields, 3);  // entry 3 is written even when the text has fewer fields
  const std::int64_t date = std::int64_t{t.FieldInteger[3]} * 10000 + std::int64_t{t.FieldInteger[1]} * 100 +
                            t.FieldInteger[2];
  t.SeparatorCharacters = savedCharacters;
  t.SeparatorCount = savedCount;
  return static_cast<int>(date);
}

}  // namespace qz
