/*
 * Checks the splitter that turns a line into typed fields in the global FieldTable, which serves
 * as both input and output. A caller puts text into LineBuffer or names an open unit, calls
 * ReadFreeFormatLine, and then reads the counts, types, values and positions from the table. The
 * command-line and date helpers fill the same table, so each call overwrites the result of the one
 * before. Keyword matching and case conversion work on plain strings and are tested apart from it.
 */
#include "common/text/line_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "tests/common/temp_dir.h"

namespace qz {
namespace {

using namespace std::string_literals;

// The expected content of one table entry. A field typed ' ' is text and keeps both numbers at
// zero.
struct Field {
  char type;         // 'I', 'R' or ' '
  std::string text;  // FieldText
  // Position in the line, counted from 1; the single empty field of a blank line has 0.
  int start;
  // The whole part of the number where it fits an int, cut toward zero (-7.9 gives -7), otherwise
  // 0.
  int integer = 0;
  double real = 0.0;
};

// One line with the arguments of its split and the state expected afterwards.
struct SplitCase {
  std::string line;
  // With 1 the text from a ! or ; onward is dropped before splitting; with 0 those characters are
  // ordinary text.
  int comments = 0;
  // Rule for a sign standing alone before the last field: 1 reads it as the integer 1 or -1, 2
  // keeps it as text, -2 makes it an error.
  int inner = 2;
  // The same rule for a lone sign in the last field. "7 -" fails with inner 2 and last -2, but
  // passes with the two swapped.
  std::optional<int> last;
  // Position of the last character used, 0 for a blank line, or a negative error code: -93 for a
  // forbidden lone sign, -91 when nothing could be read.
  int status;
  std::vector<Field> fields;
  // Where the forbidden sign stands; 0 when there was none.
  int signPosition = 0;
};

void ExpectFields(const std::vector<Field>& fields, const std::string& where) {
  const FieldTableData& t = FieldTable;
  // A wrong count leaves this helper at once, so the loop cannot index past the expected fields.
  // The calling test goes on.
  ASSERT_EQ(t.FieldCount, static_cast<int>(fields.size())) << where;
  for (int i = 1; i <= t.FieldCount; ++i) {
    // The table counts its entries from 1, the vector from 0.
    const Field& f = fields[i - 1];
    SCOPED_TRACE(where + " field " + std::to_string(i));
    EXPECT_EQ(t.FieldType[i], f.type);
    EXPECT_EQ(FieldText(i), f.text);
    EXPECT_EQ(t.FieldLength[i], static_cast<int>(f.text.size()));
    EXPECT_EQ(t.FieldStart[i], f.start);
    EXPECT_EQ(t.FieldInteger[i], f.integer);
    EXPECT_DOUBLE_EQ(t.FieldReal[i], f.real);
  }
}

// FieldTable is global, so it is put back to its initial state on both sides of a test. Otherwise
// changed separators or old values would reach the next one.
class LineReader : public ::testing::Test {
 protected:
  void SetUp() override { FieldTable = FieldTableData{}; }
  void TearDown() override { FieldTable = FieldTableData{}; }
};

TEST_F(LineReader, SplitsAndTypesFieldsAsTheGrammarSays) {
  // An empty field counts as integer 0 with length 0, which tells it from a written 0. Its start
  // is where the closing separator stands, or one past the end: 3 in both "A,,B" and "A,".
  const Field empty3{'I', "", 3};
  const std::vector<Field> a5{{' ', "A", 1}, {'I', "5", 5, 5, 5.0}};
  // Up to nine digits make an integer field. 1234567890 is typed real although it still fits an
  // int, so its integer value is kept; 99999999999 does not fit and leaves 0. A number outside the
  // range of a double, such as 1000E307, stays text.
  const std::vector<SplitCase> cases = {
      {"KEY = 1.5D3 ! comment", 1, 2, {}, 11, {{' ', "KEY", 1}, {'R', "1.5D3", 7, 1500, 1500.0}}},
      {"KEY = 1.5D3 ! comment", 0, 2, {}, 21,
       {{' ', "KEY", 1}, {'R', "1.5D3", 7, 1500, 1500.0}, {' ', "!", 13}, {' ', "comment", 15}}},
      {";only a comment", 1, 2, {}, 0, {{'I', "", 0}}},
      {"", 0, 2, {}, 0, {{'I', "", 0}}},
      {"A,,B", 0, 2, {}, 4, {{' ', "A", 1}, empty3, {' ', "B", 4}}},
      {"A,", 0, 2, {}, 2, {{' ', "A", 1}, empty3}},
      {",A", 0, 2, {}, 2, {{'I', "", 1}, {' ', "A", 2}}},
      {"A = 5", 0, 2, {}, 5, a5},
      {"A=5", 0, 2, {}, 3, {{' ', "A", 1}, {'I', "5", 3, 5, 5.0}}},
      {"A, 5", 0, 2, {}, 4, {{' ', "A", 1}, {'I', "5", 4, 5, 5.0}}},
      {"A 5", 0, 2, {}, 3, {{' ', "A", 1}, {'I', "5", 3, 5, 5.0}}},
      {"A,,5", 0, 2, {}, 4, {{' ', "A", 1}, empty3, {'I', "5", 4, 5, 5.0}}},
      {"A, ,5", 0, 2, {}, 5, {{' ', "A", 1}, {'I', "", 4}, {'I', "5", 5, 5, 5.0}}},
      {"0,", 0, 2, {}, 2, {{'I', "0", 1}, empty3}},  // a written 0 keeps its length
      {"5-", 0, 2, {}, 2, {{' ', "5-", 1}}},
      {"1-E5", 0, 2, {}, 4, {{' ', "1-E5", 1}}},
      {".", 0, 2, {}, 1, {{' ', ".", 1}}},
      {"1.5E", 0, 2, {}, 4, {{' ', "1.5E", 1}}},
      {"1E400", 0, 2, {}, 5, {{' ', "1E400", 1}}},
      {"1E-400", 0, 2, {}, 6, {{' ', "1E-400", 1}}},
      {"1000E307", 0, 2, {}, 8, {{' ', "1000E307", 1}}},  // overflows
      {"1E5.0", 0, 2, {}, 5, {{' ', "1E5.0", 1}}},
      {"E5", 0, 2, {}, 2, {{' ', "E5", 1}}},
      {"1.2.3 1EE5 1+5 A1", 0, 2, {}, 17,
       {{' ', "1.2.3", 1}, {' ', "1EE5", 7}, {' ', "1+5", 12}, {' ', "A1", 16}}},
      {"-5", 0, 2, {}, 2, {{'I', "-5", 1, -5, -5.0}}},
      {"+.5", 0, 2, {}, 3, {{'R', "+.5", 1, 0, 0.5}}},
      {"1E5", 0, 2, {}, 3, {{'R', "1E5", 1, 100000, 1e5}}},
      {"-2.5e-3 1d2 -7.9", 0, 2, {}, 16,
       {{'R', "-2.5e-3", 1, 0, -2.5e-3}, {'R', "1d2", 9, 100, 100.0}, {'R', "-7.9", 13, -7, -7.9}}},
      {"123456789", 0, 2, {}, 9, {{'I', "123456789", 1, 123456789, 123456789.0}}},
      {"-123456789", 0, 2, {}, 10, {{'I', "-123456789", 1, -123456789, -123456789.0}}},
      {"1234567890", 0, 2, {}, 10, {{'R', "1234567890", 1, 1234567890, 1234567890.0}}},
      {"99999999999", 0, 2, {}, 11, {{'R', "99999999999", 1, 0, 99999999999.0}}},
      {"X - 5", 0, -2, {}, -93, {{' ', "X", 1}, {' ', "-", 3}, {'I', "5", 5, 5, 5.0}}, 3},
      {"X - 5", 0, 1, {}, 5, {{' ', "X", 1}, {'I', "-", 3, -1, -1.0}, {'I', "5", 5, 5, 5.0}}},
      {"X - 5", 0, 2, {}, 5, {{' ', "X", 1}, {' ', "-", 3}, {'I', "5", 5, 5, 5.0}}},
      {"X + 5", 0, 1, 2, 5, {{' ', "X", 1}, {'I', "+", 3, 1, 1.0}, {'I', "5", 5, 5, 5.0}}},
      {"- 5", 0, -2, {}, -93, {{' ', "-", 1}, {'I', "5", 3, 5, 5.0}}, 1},
      {"7 -", 0, 2, -2, -93, {{'I', "7", 1, 7, 7.0}, {' ', "-", 3}}, 3},
      {"7 -", 0, -2, 2, 3, {{'I', "7", 1, 7, 7.0}, {' ', "-", 3}}},
      {"1\t2", 0, 2, {}, 3, {{'I', "1", 1, 1, 1.0}, {'I', "2", 3, 2, 2.0}}},
      {"\t\x01 ", 0, 2, {}, 0, {{'I', "", 0}}},
      {"\0abc"s, 0, 2, {}, -91, {}},
      {"\t\0abc"s, 0, 2, {}, -91, {}},
      {"A 1\0 2"s, 0, 2, {}, 3, {{' ', "A", 1}, {'I', "1", 3, 1, 1.0}}},
  };
  for (const SplitCase& c : cases) {
    FieldTable.LineBuffer = c.line;
    // Unit 0 splits what LineBuffer already holds instead of reading a line from a file.
    ReadFreeFormatLine(0, c.comments, c.inner, c.last);
    const std::string where = "line \"" + c.line + "\"";
    EXPECT_EQ(FieldTable.LineStatus, c.status) << where;
    EXPECT_EQ(FieldTable.SignPosition, c.signPosition) << where;
    ExpectFields(c.fields, where);
  }
}

// One split leaves three forms of the line: RawLine as it was read, StrippedLine without the
// comment but with its tab, and LineBuffer with the tab turned into a blank.
TEST_F(LineReader, KeepsTheLineAsReadAndBlanksCommentsAndControlCharacters) {
  FieldTable.LineBuffer = "A\t1 ; note";
  ReadFreeFormatLine(0, 1);
  EXPECT_EQ(FieldTable.RawLine, "A\t1 ; note");
  EXPECT_EQ(FieldTable.RawLength, 10);
  EXPECT_EQ(FieldTable.StrippedLine.substr(0, 4), "A\t1 ");
  // The blank before the semicolon is not counted, so "A", the tab and "1" make 3.
  EXPECT_EQ(FieldTable.StrippedLength, 3);
  EXPECT_EQ(TrimRight(FieldTable.LineBuffer), "A 1");
}

// Long numbers convert in full: cutting the text before conversion would give
// a value wrong by the cut digits.
TEST_F(LineReader, ConvertsNumbersLongerThanFortyCharactersWhole) {
  // The first number has 43 digits before the point. The second has 44 zeros after it, so 12
  // stands for 1.2e-45 and the exponent raises that to 1.2e-42; its first forty characters alone
  // would read as zero.
  FieldTable.LineBuffer = "1234567890123456789012345678901234567890123.5 0." + std::string(44, '0') + "12E+3";
  ReadFreeFormatLine();
  ASSERT_EQ(FieldTable.FieldCount, 2);
  EXPECT_EQ(FieldTable.FieldType[1], 'R');
  EXPECT_DOUBLE_EQ(FieldTable.FieldReal[1], 1234567890123456789012345678901234567890123.5);
  EXPECT_EQ(FieldTable.FieldType[2], 'R');
  EXPECT_DOUBLE_EQ(FieldTable.FieldReal[2], 1.2e-42);
}

TEST_F(LineReader, ACallerMayChangeTheSeparatorsForOneSplit) {
  // Entry 1 holds the comma. With a semicolon in its place the comma in /opt/a,b is an ordinary
  // character.
  FieldTable.SeparatorCharacters[1] = ';';
  FieldTable.LineBuffer = "/usr/bin;/opt/a,b";
  ReadFreeFormatLine();
  // The change lasts until it is undone, so a caller has to restore the comma itself.
  FieldTable.SeparatorCharacters[1] = ',';
  ExpectFields({{' ', "/usr/bin", 1}, {' ', "/opt/a,b", 10}}, "path list");
}

TEST_F(LineReader, ReadsLinesOfAFileUntilEndOfFile) {
  TempDir dir;
  std::string many;
  // 2100 numbers make a line of 4200 characters with more fields than the table has room for.
  for (int i = 0; i < 2100; ++i) many += "7 ";
  // Exactly 8000 characters, the longest line accepted; with a 9 appended further down it is one
  // too long.
  const std::string longLine = std::string(7997, 'A') + " 12";
  {
    // Binary mode keeps the CR-LF pairs and the NUL byte as written on every platform.
    std::ofstream out("in.txt", std::ios::binary);
    out << "KEY = 5 ! note\r\n" << longLine << "\r\n" << "A 1\0 2 3\n"s << many << "\n" << "8\n"
        << longLine << "9\n" << "9\n";
  }
  ASSERT_TRUE(OpenTextUnit(1, "in.txt", UnitMode::Read));

  ReadFreeFormatLine(1, 1, -2);
  // The status is the end of "KEY = 5", not of the line. The CR is gone from the raw line as well.
  EXPECT_EQ(FieldTable.LineStatus, 7);
  EXPECT_EQ(FieldTable.RawLine, "KEY = 5 ! note");
  ExpectFields({{' ', "KEY", 1}, {'I', "5", 7, 5, 5.0}}, "CR-LF line");

  ReadFreeFormatLine(1, 1, -2);
  EXPECT_EQ(FieldTable.RawLength, 8000);
  EXPECT_EQ(FieldTable.LineStatus, 8000);
  ExpectFields({{' ', std::string(7997, 'A'), 1}, {'I', "12", 7999, 12, 12.0}}, "long line");

  ReadFreeFormatLine(1, 1, -2);
  // A NUL ends the part that is split, while the raw line keeps everything behind it.
  EXPECT_EQ(FieldTable.LineStatus, 3);
  EXPECT_EQ(FieldTable.RawLine, "A 1\0 2 3"s);
  ExpectFields({{' ', "A", 1}, {'I', "1", 3, 1, 1.0}}, "NUL line");

  ReadFreeFormatLine(1, 1, -2);
  ASSERT_EQ(FieldTable.FieldCount, kMaxFields);
  // The status still covers the whole line up to its last 7, although the fields beyond the
  // table's capacity are dropped.
  EXPECT_EQ(FieldTable.LineStatus, 4199);
  // Field i starts at 2i - 1, so a start of 3999 belongs to field 2000.
  EXPECT_EQ(FieldTable.FieldStart[kMaxFields], 3999);
  EXPECT_EQ(FieldTable.FieldInteger[kMaxFields], 7);

  // A short line after a long one leaves no values of the long one behind.
  ReadFreeFormatLine(1, 1, -2);
  ExpectFields({{'I', "8", 1, 8, 8.0}}, "short line");
  EXPECT_EQ(FieldTable.FieldType[2], ' ');
  EXPECT_EQ(FieldTable.FieldInteger[kMaxFields], 0);
  EXPECT_EQ(FieldTable.FieldStart[kMaxFields], 0);

  // A line longer than the buffer is a read error, never cut; nothing after
  // it is read.
  for (int read = 1; read <= 2; ++read) {
    ReadFreeFormatLine(1, 1, -2);
    EXPECT_EQ(FieldTable.LineStatus, -91);
    EXPECT_EQ(FieldTable.FieldCount, 0);
  }
  CloseUnit(1);

  // Reading from a closed unit gives the same status as a read error, and no fields.
  ReadFreeFormatLine(1);
  EXPECT_EQ(FieldTable.LineStatus, -91);
  EXPECT_EQ(FieldTable.FieldCount, 0);
}

// Arguments become fields as they are, so the blank in the file name and the = and comma in x=1,2
// do not split. The buffer shows them joined by single blanks, which gives the starts: 11
// characters and a blank put the second argument at 13.
TEST_F(LineReader, CommandLineGivesOneFieldPerArgument) {
  platform::SetProgramArguments({"prog", "my file.dtl", "3", "x=1,2", "-4.5"});
  TokenizeCommandLine();
  EXPECT_EQ(FieldTable.LineBuffer, "my file.dtl 3 x=1,2 -4.5");
  EXPECT_EQ(FieldTable.LineStatus, 24);
  EXPECT_EQ(FieldTable.RawLength, 24);
  EXPECT_EQ(FieldTable.SeparatorCount, 2);
  ExpectFields({{' ', "my file.dtl", 1}, {'I', "3", 13, 3, 3.0}, {' ', "x=1,2", 15}, {'R', "-4.5", 21, -4, -4.5}},
               "command line");

  platform::SetProgramArguments({"prog"});
  TokenizeCommandLine();
  // With only the program name the table looks as it does after a blank line.
  EXPECT_EQ(FieldTable.LineStatus, 0);
  ExpectFields({{'I', "", 0}}, "no arguments");
}

// The word must be a prefix of the keyword, with trailing blanks ignored on both sides. Case
// counts, so a caller converts to capitals first. An empty word passes only because its minimum is
// 0.
TEST(MatchKeyword, AcceptsPrefixesOfAtLeastTheMinimumLength) {
  struct Case {
    const char* word;
    const char* keyword;
    int minimum;
    bool match;
  };
  const Case cases[] = {
      {"FILE", "FILENAME_PREFIX", 4, true},  {"FIL", "FILENAME_PREFIX", 4, false},
      {"FILENAMES", "FILENAME", 4, false},   {"FILENAME", "FILENAME", 4, true},
      {"FILE    ", "FILENAME  ", 4, true},   {"FILX", "FILENAME", 4, false},
      {"file", "FILENAME", 4, false},        {"", "FILENAME", 0, true},
      {"   ", "FILENAME", 1, false},         {"C", "COUNT", 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchKeyword(c.word, c.keyword, c.minimum), c.match) << c.word << " / " << c.keyword;
}

TEST(CaseConversion, ChangesOnlyAsciiLetters) {
  std::string text = "Tape36.t35 = x_1 ";
  UpperCase(text);
  EXPECT_EQ(text, "TAPE36.T35 = X_1 ");
  LowerCase(text);
  EXPECT_EQ(text, "tape36.t35 = x_1 ");
}

// The result is year * 10000 + month * 100 + day from month, day, year. 99 stays 99, but 06 counts
// as 106 so that later dates compare greater: 1060113 is above 991231.
TEST_F(LineReader, DateTextBecomesYearMonthDay) {
  EXPECT_EQ(DateTextToNumber("1-13-2006"), 20060113);
  EXPECT_EQ(DateTextToNumber("12/31/99"), 991231);
  EXPECT_EQ(DateTextToNumber("1/13/06"), 1060113);
  // The adjusted year is also written back into the field table.
  EXPECT_EQ(FieldTable.FieldInteger[3], 106);
  // The date separators are in force only during the call; afterwards the usual two are back.
  EXPECT_EQ(FieldTable.SeparatorCount, 2);
  FieldTable.LineBuffer = "1-2";
  ReadFreeFormatLine();
  EXPECT_EQ(FieldTable.FieldCount, 1);  // "-" is no separator again
  // A date of two fields still writes its year entry; the next split clears it.
  EXPECT_EQ(DateTextToNumber("1/13"), 1000113);
  FieldTable.LineBuffer = "5";
  ReadFreeFormatLine();
  EXPECT_EQ(FieldTable.FieldInteger[3], 0);
}

}  // namespace
}  // namespace qz
