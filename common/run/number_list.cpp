/*
 * Fills an array with numbers from successive lines of the current input unit. ReadNumberList
 * walks the fields of the shared FieldTable and calls ReadNextNumberLine whenever they run out,
 * which reads and splits a line or raises an error for a failed read. The last line stays in
 * FieldTable after the return, and faults are told through Messages.ErrorNumber.
 */
#include "common/run/number_list.h"

#include <algorithm>
#include <string>

#include "common/run/errors.h"
#include "common/text/line_reader.h"
#include "common/text/number_format.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"

namespace qz {

namespace {

bool IsListKeyword(std::string_view word) {
  return MatchKeyword(word, "COUNT", 1) || MatchKeyword(word, "REGION", 1);
}

bool IsEndLine() { return SameText(FieldTable.LineBuffer, "END"); }

std::string InputName() {
  std::string name = Trimmed(UnitPath(RunState.CurrentInputUnit));
  UpperCase(name);  // shown only, never opened
  return name;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string SignText() {
  int column = FieldTable.SignPosition;
  const std::string& line = FieldTable.LineBuffer;
  // SignPosition counts from 1; a position outside the line is shown as a blank.
  char sign = column >= 1 && column <= static_cast<int>(line.size()) ? line[column - 1] : ' ';
  return "The isolated character " + Quoted(std::string(1, sign)) + " at position " +
         Trimmed(IntegerText(column)) + " is not a valid entry.";
}

void ReportLineFailure() {
  std::string name = InputName();
  std::string raw = Trimmed(FieldTable.RawLine);
  switch (FieldTable.LineStatus) {
    case -93:
      RaiseError(193,
                 {"File " + name + " has a bad entry on the line below.", "", raw, std::string(13, ' ') + SignText()},
                 "File " + name + " has a bad entry on the line " + Quoted(raw) + ". " + SignText());
      break;
    case -92:
      RaiseError(192, {"Unexpected end of file " + name + "."},
                 "The program reached the end of file " + name + " unexpectedly.");
      break;
    default:
      RaiseError(191, {"Reading file " + name + "."}, "An error has occurred reading file " + name + ".");
      break;
  }
}

// Splits off a keyword (a prefix of COUNT or REGION) glued to the line's end.
void SplitGluedKeyword() {
  std::string& line = FieldTable.LineBuffer;
  int last = TrimmedLength(line);
  // Six columns suffice for REGION, the longer keyword, and the longest tail is tried first. In
  // "2.5COUNT" the tail "5COUNT" fails at column 3 and "COUNT" matches at column 4, giving "2.5
  // COUNT". The line is then split again, as its fields have moved.
  for (int p = std::max(last - 5, 1); p <= last; ++p) {
    std::string tail = line.substr(static_cast<std::size_t>(p - 1), std::min(last - p + 1, 8));
    UpperCase(tail);
    if (IsListKeyword(tail)) {
      line.insert(static_cast<std::size_t>(p - 1), 1, ' ');
      ReadFreeFormatLine();
      return;
    }
  }
}

}  // namespace

void ReadNextNumberLine() {
  for (;;) {
    ReadFreeFormatLine(RunState.CurrentInputUnit, 1, -2, -2);
    if (FieldTable.LineStatus <= -91) {
      ReportLineFailure();
      return;
    }
    UpperCase(FieldTable.LineBuffer);
    if (IsEndLine()) return;
    if (!IsBlank(FieldTable.LineBuffer)) break;
    // Within a number list blank lines are skipped; elsewhere a blank line is handed back as it
    // is.
    if (RunState.InNumberList == 0) return;
  }
  SplitGluedKeyword();
}

void ReadNumberList(std::span<double> values, int& n) {
  // Never more values than the array holds; nothing wanted, nothing read.
  const int wanted = std::min(n, static_cast<int>(values.size()));
  if (wanted <= 0) return;
  std::fill(values.begin(), values.begin() + wanted, 0.0);
  RunState.InNumberList = 1;
  // Forces a new line at the first pass, so fields left over from an earlier line are not taken.
  FieldTable.FieldCount = 0;
  int k = 0;
  int read = 0;
  for (;;) {
    if (++k > FieldTable.FieldCount) {
      ReadNextNumberLine();
      k = 1;
      // On a fault or END n keeps its value, and the elements not reached stay 0.
      if (Messages.ErrorNumber > 0 || IsEndLine()) return;
    }
    // An empty field is looked at through its one column (its separator).
    int start = std::max(FieldTable.FieldStart[k], 1);
    int length = std::max(FieldTable.FieldLength[k], 1);
    std::string word = FieldTable.LineBuffer.substr(
        std::min(static_cast<std::size_t>(start - 1), FieldTable.LineBuffer.size()), static_cast<std::size_t>(length));
    UpperCase(word);
    // Tested before the field type, so that a keyword ends the list and is not reported as
    // nonnumeric. With n = 10, "1 2 3 COUNT" sets n to 3.
    if (IsListKeyword(word)) {
      n = read;
      return;
    }
    if (FieldTable.FieldType[k] == ' ') {
      std::string name = InputName();
      std::string raw = Trimmed(FieldTable.RawLine);
      RaiseError(190, {"The following line in file " + name + " contains nonnumeric data:", "", raw, ""},
                 "The line " + Quoted(raw) + " in file " + name + " contains nonnumeric data.");
      return;
    }
    values[static_cast<std::size_t>(read)] = FieldTable.FieldReal[k];
    // With n = 5 and the lines "1 2 3" and "4 5 6", k starts again at 1 on the second line while
    // read goes on to 5; the 6 is not stored.
    if (++read == wanted) return;
  }
}

}  // namespace qz
