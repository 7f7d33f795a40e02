// The shared free-format line reader. Every text input (control files, the
// settings file, the mesh input, the boundary-point file, the command line)
// is split here into fields at blanks, "," and "=", with ";" and "!"
// comments, empty fields between separators, and each field typed as an
// integer, a real or text. Callers work from the run-wide FieldTable.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

inline constexpr int kLineLength = 8000;          // columns of the line buffers
inline constexpr int kMaxFields = 2000;           // fields kept per line
inline constexpr int kMaxSeparators = 8;          // capacity of the separator table
inline constexpr int kCommandTextLength = 1600;   // joined command-line text
inline constexpr int kArgumentLength = 800;       // one command-line argument

namespace detail {
constexpr std::array<char, kMaxFields + 1> BlankFieldTypes() {
  std::array<char, kMaxFields + 1> types{};
  types.fill(' ');
  return types;
}
}  // namespace detail

// The current line and its fields. Per-field arrays are 1-based (index 0
// unused). The line buffers are fixed-length texts of kLineLength columns
// held as strings: columns beyond a string's length are blanks.
struct FieldTableData {
  std::string LineBuffer;    // current line; comments, control characters and
                             // everything from a NUL on are blanked by a split
  std::string RawLine;       // the line as read
  int RawLength = 0;
  std::string StrippedLine;  // the line after comment removal
  int StrippedLength = 0;
  // >0 trimmed length of LineBuffer, 0 blank line, -91 read error,
  // -92 end of file, -93 isolated sign refused by the sign mode.
  int LineStatus = 0;
  int FieldCount = 0;
  std::array<int, kMaxFields + 1> FieldStart{};   // column in LineBuffer
  std::array<int, kMaxFields + 1> FieldLength{};  // 0 for an empty field
  std::array<char, kMaxFields + 1> FieldType = detail::BlankFieldTypes();  // 'I', 'R' or ' '
  std::array<int, kMaxFields + 1> FieldInteger{};
  std::array<double, kMaxFields + 1> FieldReal{};
  int SignPosition = 0;  // column of the sign that caused -93
  std::string CommentCharacters = ";!";
  std::array<char, kMaxSeparators + 1> SeparatorCharacters{' ', ',', '=', ' ', ' ', ' ', ' ', ' ', ' '};
  int SeparatorCount = 2;
};

extern FieldTableData FieldTable;

// Reads the next line of the text unit into FieldTable and splits it; a unit
// of 0 or less splits the text already in LineBuffer again. A line longer
// than kLineLength is a read error (-91), as is the end of the bytes a device
// or FIFO may give (ReadUnitLine). commentSwitch
// non-zero removes comments. Sign modes say what an isolated "+" or "-" is:
// -2 refuses it (LineStatus -93), 1 makes it the integer +1/-1, any other
// mode leaves it a text field. The last field uses lastSignMode (default:
// innerSignMode).
void ReadFreeFormatLine(int unit = 0, int commentSwitch = 0, int innerSignMode = 2,
                        std::optional<int> lastSignMode = {});

// Fills FieldTable with one field per program argument (blanks inside an
// argument kept); a field is typed only when its argument is one number.
void TokenizeCommandLine();

// Text of field i (LineBuffer from FieldStart over FieldLength); empty for an
// empty field.
std::string FieldText(int i);
std::string FieldTextUpper(int i);

// True when the trimmed word is a prefix of the trimmed keyword at least
// minimumLength long. Exact comparison: upper-case the word first.
bool MatchKeyword(std::string_view word, std::string_view keyword, int minimumLength);

// ASCII letters converted in place; other characters unchanged.
void UpperCase(std::string& text);
void LowerCase(std::string& text);

// A month-day-year text ("1-13-2006", "1/13/06") as year*10000 + month*100 +
// day, with 100 added to a year below 90. Splits the text in LineBuffer.
int DateTextToNumber(std::string_view text);

}  // namespace qz
