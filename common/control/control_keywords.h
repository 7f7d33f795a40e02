// The keyword layer of the control files of the tuning and construction
// programs: the line grammar, keyword tables matched by minimum abbreviation
// in table order, the display form of a keyword, the value words PREVIOUS and
// REPLACE of a cell column, the title block, and the faults that end the
// program when a control file cannot be read.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/run/indexed.h"

namespace qz {

// One row of a keyword table: the keyword in capitals and the shortest
// abbreviation that still names it.
struct ControlKeyword {
  std::string_view keyword;
  int minimum;
};

// The keyword with its characters after the minimum abbreviation in lower
// case: FREQUENCY (4) shows as FREQuency.
std::string DisplayForm(std::string_view keyword, int minimum);

// The 1-based row of the first keyword (in table order) that the upper-cased
// word names; 0 when none does.
int MatchControlKeyword(std::string_view word, std::span<const ControlKeyword> table);

// Marks of a cell column's value.
inline constexpr int kMarkNone = 0;
inline constexpr int kMarkPrevious = 1;
inline constexpr int kMarkReplace = 2;

// The mark that a value word asks for: "PREVIOUS" 1, "REPLACE" 2 (compared
// whole, after upper-casing), any other word 0.
int ValueWordMark(std::string_view word);

// Reads the next non-blank line of the control file on the stage input unit,
// comments removed and an isolated sign refused. A read failure, an end of
// file or a refused sign is reported by ReportReadError with the file name,
// which ends the program.
void ReadControlLine(std::string_view fileName);

// The value field of a cell-column line (the line in FieldTable). A number is
// stored in value and the mark becomes 0: true. A word: with fewer than two
// fields the insufficient-data fault; after the first START PREVIOUS or
// REPLACE sets the mark: false; before it (problemCount 0) any word, and
// after it any other word, is the nonnumeric-data fault. For the mesh size
// (meshSize set) a number too small for the reader (below the smallest
// normal real) is named as such rather than as nonnumeric data.
bool TakeColumnValue(int problemCount, double& value, int& mark, bool meshSize = false);

// The title block after a TITLES line: lines are read without comment
// handling up to one whose first word names ENDTITLES (so END ends it too);
// the first 80 characters of each non-blank line are kept while fewer than 9
// are; count := the number kept + 1. A line whose first non-blank character
// is "&" or "$" is the GroupMarkInTitle fault.
void ReadTitleBlock(std::string_view fileName, IndexedArray<std::string, 1, 10>& lines, int& count);

// A START beyond the table's capacity: reading ends there, with a warning
// in the run log (when one is open) and the warning box.
void WarnProblemTableFull(int capacity);

// The checks of a problem's START line, shared by the control-file readers:
// the required columns not given (`missing`(c), display form `name`(c)) end
// the program through ReportMissingKeywords; a table that already holds
// `capacity` problems gets WarnProblemTableFull and false, which ends the
// reading.
bool AcceptProblemStart(int columns, const std::function<bool(int)>& missing,
                        const std::function<std::string(int)>& name, int count, int capacity);

// The sequence-number line's value (the line in FieldTable): the whole
// number of its second field (a fraction cut off) limited to lowest..highest,
// a number beyond the integers (2147483647, 1e10) or beyond the reals the
// line reader types (1e308, 1e999) limited like any other. A missing value is
// the insufficient-data fault, a word the nonnumeric-data fault.
int LimitedSequenceNumber(int lowest, int highest);

// A keyword line is taken whole (the line in FieldTable, `most` the values
// its keyword takes). A decimal comma, a "," between digits that together
// read as one number (352,2), is the DecimalComma fault; more fields after
// the keyword than `most` the ValuesTooMany fault; an empty value (a lone ","
// or "=", or the field after a trailing ",") the InsufficientData fault. A
// keyword that takes no value (most 0) is not refused for words after it,
// which change nothing: it gets WarnControlLine.
void TakeLineWhole(int most);

// Field i of the line in FieldTable, where a number belongs: the
// insufficient-data fault when the line has no field i; the nonnumeric-data
// fault for a word, and, as in a cell column, for a number the reader leaves
// as text (beyond the reals, or below the smallest normal real).
double NumberField(int i);

// A warning about the line in FieldTable that does not end the program: the
// heading, the line and where it is go to the run log (when one is open), and
// the same, the line quoted, to the warning box or, with the screen output
// off, to stderr.
void WarnControlLine(const std::string& heading);

// The file-name prefix of the line in FieldTable from field `field`,
// upper-cased. A prefix holding a path separator would send the files out of
// the directory the run writes: it is the PathInPrefix fault.
std::string FileNamePrefix(int field);

// Faults of a single line of the control file.
enum class ControlLineFault {
  InsufficientData,
  NonnumericData,
  UnrecognizedKeyword,
  GroupMarkInTitle,
  MeshSizeTooSmall,
  PathInPrefix,
  DecimalComma,
  ValuesTooMany,
};

// Reports the line in FieldTable: its lines to the run log (when one is
// open), the box text in the error box; then closes the run log and ends the
// program with exit code 1.
[[noreturn]] void ReportControlLineFault(ControlLineFault fault);

// Reports the required keywords (display forms, table order) that did not
// appear before the first START, then ends the program like a line fault.
[[noreturn]] void ReportMissingKeywords(const std::vector<std::string>& displayForms);

}  // namespace qz
