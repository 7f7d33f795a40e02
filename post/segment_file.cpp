/*
 * Reads the keyword lines and data tables of the post-processing input into the shared problem
 * data. ReadPostInput holds keyword values in a Staging object, and Finalise copies them to
 * ProblemVariables once reading has ended without an error. Table rows and their counts go
 * straight into the shared tables as they are read, so a read that fails late leaves those changed
 * and the staged values unused. ReadTransitFilesAskedFor scans a file by the same keyword and
 * table rules but only returns a short answer. Both work through FieldTable, which holds the
 * current line, so a line must be used or reported before the next ReadFreeFormatLine.
 */
#include "post/segment_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/files/file_checks.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/text/line_reader.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "post/post_data.h"

namespace qz {

namespace {

using V = ProblemVariablesData;

// Means "not given" for an integer keyword or an implied option. A file that gives exactly -99 for
// an integer keyword is therefore treated as if the line were absent.
constexpr int kUnsetInteger = -99;
// MarkGiven sets this marker on a constant's dictionary entry while lines are read; Finalise looks
// for it afterwards.
constexpr char kSegmentFileMarker = 'K';
// Separates lines within message box text. Listing lines need no break, since each is its own
// element of the vector.
constexpr const char* kBreak = "\r";
constexpr int kExact = 0;  // a long name matched only whole

// The option that a keyword implies for NORM, IRTYPE or KMETHOD.
enum class Option { None, Norm, Irtype, Kmethod };

// One row of the keyword table. Exactly one of real and integer is non-null, and that choice
// decides how field 2 of the line is read and where it is staged. BETA and BETAD point to the same
// member, so the later of the two lines wins.
struct PostKeyword {
  std::string_view shortName;  // matched whole
  std::string_view longName;   // matched down to minimum letters (kExact: whole)
  // Shortest accepted abbreviation of longName. With RSOPTION and 5, RSOPT is enough; the value
  // kExact switches abbreviation off.
  int minimum;
  double V::*real;
  int V::*integer;
  // Lets a value select its own option: a line for RS implies IRTYPE 2 with no IRTYPE line. With
  // Option::None the optionValue is ignored.
  Option option;
  int optionValue;
};

// In matching order: short name before long name, first match wins.
constexpr PostKeyword kKeywords[] = {
    {"ALPHAT", "RESISTANCECOEFFICIENT", 14, &V::ALPHAT, nullptr, Option::Irtype, 0},
    {"BETA", "PARTICLEVELOCITY", 9, &V::BETA, nullptr, Option::Kmethod, 1},
    {"BETAD", "DESIGNBETA", 7, &V::BETA, nullptr, Option::Kmethod, 1},
    {"BETA1", "STARTINGBETA", 8, &V::BETA1, nullptr, Option::None, 0},
    {"BETA2", "ENDINGBETA", 7, &V::BETA2, nullptr, Option::None, 0},
    {"CCLDELK", "COUPLINGINCREMENT", 11, &V::CCLDELK, nullptr, Option::None, 0},
    {"CCLMAXK", "COUPLINGMAXIMUM", 11, &V::CCLMAXK, nullptr, Option::None, 0},
    {"CCLMINK", "COUPLINGMINIMUM", 11, &V::CCLMINK, nullptr, Option::None, 0},
    {"CLENGTH", "CAVITYLENGTH", 7, &V::CLENGTH, nullptr, Option::None, 0},
    {"DBETA", "BETAINCREMENT", 7, &V::DBETA, nullptr, Option::None, 0},
    {"DPHI", "GEOMETRYPHASELENGTH", 12, &V::DPHI, nullptr, Option::Kmethod, 0},
    {"ENORM", "EN", kExact, &V::ENORM, nullptr, Option::Norm, 4},
    {"EZERO", "E0", kExact, &V::EZERO, nullptr, Option::Norm, 0},
    {"EZEROT", "E0T", kExact, &V::EZEROT, nullptr, Option::Norm, 1},
    {"FREQD", "DESIGNFREQUENCY", 7, &V::FREQD, nullptr, Option::None, 0},
    {"HPHI", "SEGMENTH", kExact, &V::HPHI, nullptr, Option::Norm, 2},
    {"IBETA", "TRANSITTIMETABLE", 11, nullptr, &V::IBETA, Option::None, 0},
    {"ICCP", "MATERIALPOWERCODE", 8, nullptr, &V::ICCP, Option::None, 0},
    {"ICORNER1", "FIRSTCORNERARCSEGMENT", 11, nullptr, &V::ICORNER1, Option::None, 0},
    {"ICORNER2", "LASTCORNERARCSEGMENT", 10, nullptr, &V::ICORNER2, Option::None, 0},
    {"IOBSEG", "OUTERBOUNDARYSEGMENT", 10, nullptr, &V::IOBSEG, Option::None, 0},
    {"IRTYPE", "RSOPTION", 5, nullptr, &V::IRTYPE, Option::None, 0},
    {"ISLOT", "SLOTPOWERCODE", 9, nullptr, &V::ISLOT, Option::None, 0},
    {"ITFILE", "TPLOTCODE", 5, nullptr, &V::ITFILE, Option::None, 0},
    {"KMETHOD", "WAVENUMBERCODE", 7, nullptr, &V::KMETHOD, Option::None, 0},
    {"LINT", "LOGICALROW", 8, nullptr, &V::LINT, Option::None, 0},
    {"NHSTEM", "NUMBEROFHALFSTEMS", 9, nullptr, &V::NHSTEM, Option::None, 0},
    {"NORM", "NORMALIZATIONCODE", 14, nullptr, &V::NORM, Option::None, 0},
    {"NRMSEG", "NORMALIZATIONSEGMENT", 14, nullptr, &V::NRMSEG, Option::None, 0},
    {"PLCELL", "MULTICELLPHASELENGTH", 14, &V::PLCELL, nullptr, Option::None, 0},
    {"RESIDR", "RESIDUALRESISTANCE", 8, &V::RESIDR, nullptr, Option::Irtype, 1},
    {"RFMU", "PERMEABILITY", kExact, &V::RFMU, nullptr, Option::None, 0},
    {"RHO", "RESISTIVITY", kExact, &V::RHO, nullptr, Option::Irtype, 3},
    {"RHOR", "REFERENCERESISTIVITY", 10, &V::RHOR, nullptr, Option::Irtype, 0},
    {"RMASS", "RESTMASSENERGY", 9, &V::RMASS, nullptr, Option::None, 0},
    {"RS", "SURFACERESISTANCE", 9, &V::RS, nullptr, Option::Irtype, 2},
    {"RSTEM", "STEMRADIUS", 5, &V::RSTEM, nullptr, Option::None, 0},
    {"SLOSS", "SLOTPOWERINCREASE", 12, &V::SLOSS, nullptr, Option::None, 0},
    {"TC", "SCCRITICALTEMPERATURE", 11, &V::TC, nullptr, Option::Irtype, 1},
    {"TEMPC", "TEMPERATURE", 4, &V::TEMPC, nullptr, Option::Irtype, 0},
    {"TEMPK", "SCTEMPERATURE", 1, &V::TEMPK, nullptr, Option::Irtype, 1},
    {"TEMPR", "REFERENCETEMPERATURE", 10, &V::TEMPR, nullptr, Option::Irtype, 0},
    {"XNORM1", "XSTART", kExact, &V::XNORM1, nullptr, Option::None, 0},
    {"XNORM2", "XEND", kExact, &V::XNORM2, nullptr, Option::None, 0},
    {"YNORM1", "YSTART", kExact, &V::YNORM1, nullptr, Option::None, 0},
    {"YNORM2", "YEND", kExact, &V::YNORM2, nullptr, Option::None, 0},
    {"ZCTR", "ZCENTERLOCATION", 7, &V::ZCTR, nullptr, Option::None, 0},
    {"ASCALE", "SCALINGFACTOR", 8, &V::ASCALE, nullptr, Option::Norm, 3},
};

// None has two uses: the word opens no table, and, in the scan of ReadTransitFilesAskedFor, the
// current line lies outside a table.
enum class Table { None, Cells, Stems, FieldSegments, Resistance };

// Opener names are compared whole, unlike the closing ENDDATA, which may be abbreviated.
struct TableOpener {
  std::string_view name;
  Table table;
};
constexpr TableOpener kTableOpeners[] = {
    {"CELLDATA", Table::Cells},
    {"STEMDATA", Table::Stems},
    {"FIELDSEGMENTS", Table::FieldSegments},
    {"RESISTANCESEGMENTS", Table::Resistance},
};

// The keyword values read so far: a copy of the problem variables whose
// keyword variables start unset, and the options the keywords imply.
struct Staging {
  // Only the members named in kKeywords are reset and read back; do not rely on any other member
  // of this object.
  V values;
  // The three implied options keep the last keyword that set them. An explicit NORM, IRTYPE or
  // KMETHOD line beats them wherever it stands in the file.
  int impliedNorm = kUnsetInteger;
  int impliedIrtype = kUnsetInteger;
  int impliedKmethod = kUnsetInteger;
};

std::string Number(int n) { return IntegerTextTrimmed(n); }

std::string SegmentFileName() { return Trimmed(StageFileNames.StageInputShortName); }

// The text of the line read last; it must be fetched before another line is read.
std::string LineAsRead() { return Trimmed(FieldTable.RawLine); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A numbered error whose listing lines follow the error line directly.
void RaiseErrorWithoutBlankLine(int number, const std::vector<std::string>& lines, std::string_view box) {
  // Does by hand what RaiseError does elsewhere, so it must set the error number itself. The
  // listing part is skipped when the listing unit is closed, but the box is still raised.
  Messages.ErrorNumber = number;
  if (UnitOpen(kListingUnit)) {
    WriteUnitLine(kListingUnit, "Error" + fortran::I(number, 4));
    for (const std::string& line : lines) WriteUnitLine(kListingUnit, line);
  }
  // The box shows Messages.MessageText, so the text has to be set before ErrorBox is called.
  SetMessageText(box);
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
}

// Errors that quote the line: the sentence, a blank line and the line.
void RaiseLineError(int number, const std::string& sentence, bool quoteInListing) {
  // The box quotes the line in every case; quoteInListing affects the listing only.
  const std::string line = LineAsRead();
  RaiseError(number, {sentence, "", quoteInListing ? Quoted(line) : line},
             sentence + kBreak + kBreak + Quoted(line));
}

// The word must already be in upper case, as the callers' FieldTextUpper delivers it. The kExact
// test comes before MatchKeyword so that 0 is not passed on as a minimum length.
bool Matches(const PostKeyword& k, std::string_view word) {
  if (word == k.shortName) return true;
  if (k.minimum == kExact) return word == k.longName;
  return MatchKeyword(word, k.longName, k.minimum);
}

// Returns a pointer into the constant table, valid for the whole run, or null when the word is no
// keyword. Callers then try the table openers and the end line.
const PostKeyword* FindKeyword(std::string_view word) {
  for (const PostKeyword& k : kKeywords)
    if (Matches(k, word)) return &k;
  return nullptr;
}

Table FindTableOpener(std::string_view word) {
  for (const TableOpener& t : kTableOpeners)
    if (word == t.name) return t.table;
  return Table::None;
}

// The end word is END in full, or ENDFILE cut to no fewer than four letters, such as ENDF.
bool IsEndLine(std::string_view word) { return word == "END" || MatchKeyword(word, "ENDFILE", 4); }

// The RF dictionary's binding of the keyword's variable.
const ConstantBinding* BindingOf(const PostKeyword& k) {
  // The null tests matter: without them, the null real of an integer keyword would equal the null
  // Real of a binding that has none, and the wrong constant would be returned.
  for (const ConstantBinding& b : RfConstantBindings())
    if ((k.real && b.Real == k.real) || (k.integer && b.Integer == k.integer)) return &b;
  return nullptr;
}

// Marks the keyword's constant as given in the segment file, when the active
// dictionary holds that constant (a static problem names some slots apart).
void MarkGiven(const PostKeyword& k) {
  // A keyword without a dictionary binding is left unmarked, which is no error.
  const ConstantBinding* b = BindingOf(k);
  if (b == nullptr) return;
  std::string& entry = ProblemConstantTable.ActiveConstantDictionary(b->Slot);
  if (SameText(EntryName(entry), b->Name)) SetEntryMarker(entry, kSegmentFileMarker);
}

// Must run before the first StageKeyword, because the initialisers in Staging cover only the
// implied options. Members shared by two keywords are simply reset twice.
void ResetStaging(Staging& s) {
  for (const PostKeyword& k : kKeywords) {
    if (k.real) s.values.*k.real = kUnsetReal;
    if (k.integer) s.values.*k.integer = kUnsetInteger;
  }
  s.impliedNorm = s.impliedIrtype = s.impliedKmethod = kUnsetInteger;
}

// A numeric field whose integer value is its number: a real beyond the
// 32-bit range has none (the line reader leaves 0 there).
bool FitsInteger(int i) {
  // The comparison is strict, so a real field of 2147483647.0 is refused while 2147483646.0
  // passes. Fields of a type other than 'R' pass without a test.
  return FieldTable.FieldType[static_cast<std::size_t>(i)] != 'R' ||
         std::fabs(FieldTable.FieldReal[static_cast<std::size_t>(i)]) < 2147483647.0;
}

// A keyword line: its value into staging, its implied option and its mark.
// False (error 611) when the line gives no number for the keyword.
bool StageKeyword(const PostKeyword& k, Staging& s) {
  // Field 1 is the keyword and field 2 its value; further fields are ignored. A type of ' ' marks
  // a field that is not a number, the same test as in RowIsNumeric.
  const bool number = FieldTable.FieldCount >= 2 && FieldTable.FieldLength[2] > 0 && FieldTable.FieldType[2] != ' ';
  // An integer keyword whose value lies outside the 32-bit range would be
  // taken as 0.
  const bool inRange = !number || !k.integer || FitsInteger(2);
  // Both failures end here with number 611 and differ only in wording. Nothing has been staged or
  // marked at this point.
  if (!number || !inRange) {
    const std::string sentence = "The following line in file " + SegmentFileName() +
                                 (number ? " gives a value out of range for its keyword:"
                                         : " gives no numerical value for its keyword:");
    const std::string line = LineAsRead();
    RaiseErrorWithoutBlankLine(611, {sentence, "", line}, sentence + kBreak + kBreak + Quoted(line));
    return false;
  }
  // A repeated keyword overwrites the earlier value, so the last line counts.
  if (k.real) s.values.*k.real = FieldTable.FieldReal[2];
  if (k.integer) s.values.*k.integer = FieldTable.FieldInteger[2];
  // The last implying keyword wins. RS followed by RHO leaves impliedIrtype at 3, and without an
  // IRTYPE line Finalise then takes RHO and drops RS.
  switch (k.option) {
    case Option::Norm: s.impliedNorm = k.optionValue; break;
    case Option::Irtype: s.impliedIrtype = k.optionValue; break;
    case Option::Kmethod: s.impliedKmethod = k.optionValue; break;
    case Option::None: break;
  }
  MarkGiven(k);
  return true;
}

// Looks at each field on the line, including those beyond the columns a table uses, so a trailing
// word also fails the row.
bool RowIsNumeric() {
  for (int i = 1; i <= FieldTable.FieldCount; ++i)
    if (FieldTable.FieldType[static_cast<std::size_t>(i)] == ' ') return false;
  return true;
}

// Real and Integer take field numbers from 1 and do not ask whether the line had that field; use
// Present where an absent field must be told apart.
double Real(int i) { return FieldTable.FieldReal[static_cast<std::size_t>(i)]; }
int Integer(int i) { return FieldTable.FieldInteger[static_cast<std::size_t>(i)]; }
bool Present(int i) { return i <= FieldTable.FieldCount && FieldTable.FieldLength[static_cast<std::size_t>(i)] > 0; }

// Stores one row as cell n and checks it. NCELL is raised first, so n is the 1-based index of the
// new cell. False means the error has been raised and reading must stop.
bool StoreCellRow() {
  ProblemVariablesData& v = ProblemVariables;
  CellGeometryTableData& c = CellGeometryTable;
  const int n = ++v.NCELL;
  if (n > kMaxCells) {
    const std::string limit = Number(kMaxCells);
    RaiseError(613,
               {"Too many entries in the CellData table.  The number of cells exceeds",
                "program dimensions of " + limit + "."},
               "There are too many entries in the CellData table.  The number of cells exceeds the program "
               "dimensions of " + limit + ".");
    return false;
  }
  // CONV scales the three positions from file units to stored units; the phase is stored as read.
  // The error message divides by CONV again so that the user sees the numbers as entered.
  c.Zstart(n) = Real(1) * v.CONV;
  c.Zcenter(n) = Real(2) * v.CONV;
  c.Zend(n) = Real(3) * v.CONV;
  c.Phase(n) = Real(4);
  // A cell may not start before the one above it: the cells' phase is later
  // taken over Zend(NCELL) - Zstart(1).
  const bool ordered = n == 1 || c.Zstart(n) >= c.Zstart(n - 1);
  // The centre may equal the start but not the end: 0, 0, 4 passes and 0, 4, 4 fails. Between
  // cells only the starts are compared, so gaps are allowed, and a cell from 3 to 7 after one from
  // 0 to 4 passes.
  if (c.Zstart(n) <= c.Zcenter(n) && c.Zcenter(n) < c.Zend(n) && ordered) return true;
  auto shown = [&](double z) { return FormatReal(z / v.CONV, 0, 6); };
  RaiseError(614,
             {"The CellData table contains bad geometry for cell" + Number(n) + ":", "ZSTART  = " + shown(c.Zstart(n)),
              "ZCENTER = " + shown(c.Zcenter(n)), "ZSTOP   = " + shown(c.Zend(n))},
             "An error has been detected in the CellData table.  File " + Trimmed(UnitPath(kListingUnit)) +
                 " has more details.");
  return false;
}

// Works like StoreCellRow, but checks only the number of stems; all three columns are lengths and
// are scaled by CONV.
bool StoreStemRow() {
  ProblemVariablesData& v = ProblemVariables;
  const int n = ++v.NSTEM;
  if (n > kMaxStems) {
    const std::string limit = Number(kMaxStems);
    RaiseError(616,
               {"Too many entries in the StemData table.  The number of stems",
                "exceeds program dimensions of " + limit + "."},
               "There are too many entries in the StemData table.  The number of stems exceeds the program "
               "dimensions of " + limit + ".");
    return false;
  }
  StemPostTable.Z(n) = Real(1) * v.CONV;
  StemPostTable.LengthValue(n) = Real(2) * v.CONV;
  StemPostTable.RadiusValue(n) = Real(3) * v.CONV;
  return true;
}

// Here a line may hold several entries, and NPEG counts entries across all lines of the list. The
// lines "3 5" and "7" give NPEG = 3 with the entries 3, 5 and 7 in that order.
bool StoreFieldSegments() {
  ProblemVariablesData& v = ProblemVariables;
  const std::string segments = "This problem contains only " + Number(v.NSEG) + " segments.";
  for (int i = 1; i <= FieldTable.FieldCount; ++i) {
    const int n = ++v.NPEG;
    // The list may hold at most NSEG entries, and a repeated segment uses up a place each time.
    if (n > v.NSEG) {
      RaiseError(618, {"Too many entries in the FieldSegments list.", segments},
                 "There are too many entries in the FieldSegments list.  " + segments);
      return false;
    }
    const int e = Integer(i);
    FieldSegmentList.isegment(n) = e;
    // An entry beyond the 32-bit range is out of range too, named as written.
    if (e > v.NSEG || !FitsInteger(i)) {
      // For a number beyond 32 bits, e holds 0 and not what the user wrote, so the field's own
      // text is shown.
      const std::string shown = e > v.NSEG ? Number(e) : FieldText(i);
      RaiseError(619, {"Cannot calculate fields on segment " + shown + ".  " + segments},
                 "Segment " + shown + " in the FieldSegment list is outside the valid range.  " + segments);
      return false;
    }
    // Has to follow the range test: an entry beyond 32 bits also arrives as 0 and would otherwise
    // be reported as a zero entry.
    if (e == 0) {
      const std::string check = "A zero segment number has been entered in the FieldSegments list.  Check entry number " +
                                Number(n) + ".";
      std::vector<std::string> lines{check};
      std::string box = check;
      // Only a second or later entry has a predecessor to name. A negative entry passes the tests
      // above, so its sign is dropped for the message.
      if (n > 1) {
        const int previous = FieldSegmentList.isegment(n - 1);
        const std::string last = "The last valid segment number was " + Number(previous < 0 ? -previous : previous) + ".";
        lines.push_back(last);
        box += "  " + last;
      }
      RaiseError(620, lines, box);
      return false;
    }
  }
  return true;
}

// Mixes two indices: iresist is filled by row, while the option and its parameters are filled by
// segment number. A segment listed twice takes two rows, its later option wins, and parameters
// absent from the later row keep the earlier values.
bool StoreResistanceRow() {
  ProblemVariablesData& v = ProblemVariables;
  ResistanceSegmentTableData& r = ResistanceSegmentTable;
  const std::string segments = "This problem contains only " + Number(v.NSEG) + " segments.";
  const int row = ++v.NRESIST;
  // The limit on rows is the number of segments, so repeated segments count towards it.
  if (row > v.NSEG) {
    RaiseError(623, {"Too many entries in the ResistanceSegments table.  " + segments},
               "There are too many entries in the ResistanceSegments table.  " + segments);
    return false;
  }
  const int s = Integer(1);
  // The segment number is the index into the parameter arrays below, so both bounds, this one and
  // the test for less than 1, must hold before anything is stored under it.
  if (s > v.NSEG) {
    RaiseError(624,
               {"Bad entry in the ResistanceSegments table.  Cannot calculate power on",
                "segment " + Number(s) + ".  " + segments},
               "The ResistanceSegments table contains a bad entry.  Cannot calculate fields on segment " + Number(s) +
                   ".  " + segments);
    return false;
  }
  if (s < 1) {
    RaiseError(625, {"Bad entry in the ResistanceSegments table.  Segment " + Number(s) + " is not a valid segment number."},
               "The ResistanceSegments table contains a bad entry. Segment " + Number(s) +
                   " is not a valid segment number.");
    return false;
  }
  r.iresist(row) = s;
  const int t = Integer(2);
  // The option is also the index into kParameters, which has four lists, so it must lie in 0 to 3
  // before the loop below.
  if (t < 0 || t > 3) {
    const std::string first = "Line " + Number(row) + " in the ResistanceSegments table contains an invalid option number";
    const std::string second = "IRTYPE = " + Number(t) + ".  The only valid entries are 0, 1, 2, or 3.";
    RaiseErrorWithoutBlankLine(626, {first, second}, first + " " + second);
    return false;
  }
  r.irtypes(s) = t;
  // The parameters of the option, fields 3 on; an absent field leaves its element.
  using Parameter = IndexedVector<double> ResistanceSegmentTableData::*;
  // Indexed by option; each list follows the order of the fields on the line, so reordering it
  // changes the meaning of input files. The row "4 3 1.7 1" gives segment 4 option 3, with rhos(4)
  // = 1.7 and rfmus(4) = 1.
  static const std::vector<Parameter> kParameters[4] = {
      {&ResistanceSegmentTableData::tempcs, &ResistanceSegmentTableData::rhors, &ResistanceSegmentTableData::temprs,
       &ResistanceSegmentTableData::alphats, &ResistanceSegmentTableData::rfmus},
      {&ResistanceSegmentTableData::tempks, &ResistanceSegmentTableData::tcs, &ResistanceSegmentTableData::residrs},
      {&ResistanceSegmentTableData::rss},
      {&ResistanceSegmentTableData::rhos, &ResistanceSegmentTableData::rfmus},
  };
  // Advances for absent fields too, so a parameter keeps its column: with option 1, field 5 goes
  // to residrs even when fields 3 and 4 are empty.
  int field = 3;
  for (Parameter p : kParameters[t]) {
    if (Present(field)) (r.*p)(s) = Real(field);
    ++field;
  }
  return true;
}

// Closed lets ReadPostInput go on with the next line, EndOfFile ends the input normally, and
// Failed means the error has already been raised and Finalise must not run.
enum class TableEnd { Closed, EndOfFile, Failed };

// The default branch serves the resistance table. A new kind of table needs its own case here and
// in NonnumericError, or its errors will name the wrong table.
const char* NonnumericSentence(Table table) {
  switch (table) {
    case Table::Cells: return "The following line in the CellData table contains nonnumeric data:";
    case Table::Stems: return "The following line in the StemData table contains nonnumeric data:";
    case Table::FieldSegments: return "The following line in the FieldSegments list contains nonnumeric data:";
    default: return "The following line in the ResistanceSegments table contains nonnumeric data:";
  }
}

int NonnumericError(Table table) {
  switch (table) {
    case Table::Cells: return 612;
    case Table::Stems: return 615;
    case Table::FieldSegments: return 617;
    default: return 622;
  }
}

// Rows of one table up to its ENDDATA line. The opener sets the table's count
// to 0, so that a later table of the same kind replaces an earlier one.
TableEnd ReadTable(Table table) {
  // Expects a table other than None; with None the numeric rows would be read and dropped.
  ProblemVariablesData& v = ProblemVariables;
  switch (table) {
    case Table::Cells: v.NCELL = 0; break;
    case Table::Stems: v.NSTEM = 0; break;
    case Table::FieldSegments: v.NPEG = 0; break;
    case Table::Resistance:
      v.NRESIST = 0;
      // Resetting the count is not enough here: parameters are kept by segment, and a row with
      // absent fields would pick up values from an earlier table.
      ClearResistanceTable();
      break;
    case Table::None: break;
  }
  for (;;) {
    ReadFreeFormatLine(kStageInputUnit, 1, -2);
    const int status = FieldTable.LineStatus;
    // A table cut off by the end of the file is accepted with the rows read so far. Of the
    // failures, -93 is an isolated invalid character and -91 a failed read.
    if (status == -92) return TableEnd::EndOfFile;
    if (status == -91 || status == -93) {
      ReportInputError();
      return TableEnd::Failed;
    }
    if (status == 0) continue;
    // Tested before the numeric check, which would reject the closing word as nonnumeric data.
    if (MatchKeyword(FieldTextUpper(1), "ENDDATA", 4)) return TableEnd::Closed;
    if (!RowIsNumeric()) {
      RaiseLineError(NonnumericError(table), NonnumericSentence(table), true);
      return TableEnd::Failed;
    }
    bool stored = true;
    switch (table) {
      case Table::Cells: stored = StoreCellRow(); break;
      case Table::Stems: stored = StoreStemRow(); break;
      case Table::FieldSegments: stored = StoreFieldSegments(); break;
      case Table::Resistance: stored = StoreResistanceRow(); break;
      case Table::None: break;
    }
    // The store functions raise their own errors, so nothing is reported again here.
    if (!stored) return TableEnd::Failed;
  }
}

// Takes the staged values into the problem variables: the normalisation, the
// surface-resistance option and the wave-number method each choose which of
// their values count, then every other keyword given.
void Finalise(const Staging& s) {
  // Each option must be settled before its values, because the switches below test the final code
  // in ProblemVariables, which may be one that was there before this file was read.
  ProblemVariablesData& v = ProblemVariables;
  const V& staged = s.values;
  // A value that was not given leaves the problem variable as it was, so earlier settings survive.
  auto takeReal = [&](double V::*m) {
    if (!IsUnset(staged.*m)) v.*m = staged.*m;
  };
  auto takeInteger = [&](int V::*m) {
    if (staged.*m != kUnsetInteger) v.*m = staged.*m;
  };
  // An explicit code comes first, then the implied one, then the existing value. A line EZEROT 2.0
  // alone sets NORM to 1 and EZEROT to 2.0; with NORM 0 also in the file, NORM is 0 and the EZEROT
  // value is not taken.
  auto takeOption = [&](int V::*m, int implied) {
    if (staged.*m != kUnsetInteger)
      v.*m = staged.*m;
    else if (implied != kUnsetInteger)
      v.*m = implied;
  };

  takeOption(&V::NORM, s.impliedNorm);
  switch (v.NORM) {
    case 1: takeReal(&V::EZEROT); break;
    case 2:
      takeReal(&V::HPHI);
      // NRMSEG implies no option by itself, so it counts only when NORM ends up as 2.
      takeInteger(&V::NRMSEG);
      break;
    case 3: takeReal(&V::ASCALE); break;
    case 4: takeReal(&V::ENORM); break;
    default: takeReal(&V::EZERO); break;
  }
  // A code outside 0..4 normalises by E0, whose value was taken above.
  if (v.NORM < 0 || v.NORM > 4) v.NORM = 0;

  takeOption(&V::IRTYPE, s.impliedIrtype);
  switch (v.IRTYPE) {
    case 1:
      takeReal(&V::RESIDR);
      takeReal(&V::TC);
      takeReal(&V::TEMPK);
      break;
    case 2: takeReal(&V::RS); break;
    case 3: takeReal(&V::RHO); break;
    // Unlike NORM, an IRTYPE outside the listed codes keeps its number here, but takes the same
    // values as option 0.
    default:
      takeReal(&V::TEMPR);
      takeReal(&V::RHOR);
      takeReal(&V::ALPHAT);
      takeReal(&V::TEMPC);
      break;
  }

  takeOption(&V::KMETHOD, s.impliedKmethod);
  // Only one of the two is taken: BETA for method 1, DPHI for any other code.
  takeReal(v.KMETHOD == 1 ? &V::BETA : &V::DPHI);

  // These keywords count whatever the options are. A keyword added to kKeywords must also be taken
  // here or in one of the choices above; otherwise its value is staged and never reaches the
  // problem variables.
  for (double V::*m : {&V::BETA1, &V::BETA2, &V::CCLDELK, &V::CCLMAXK, &V::CCLMINK, &V::CLENGTH, &V::DBETA, &V::FREQD,
                       &V::PLCELL, &V::RMASS, &V::RFMU, &V::RSTEM, &V::SLOSS, &V::XNORM1, &V::XNORM2, &V::YNORM1,
                       &V::YNORM2, &V::ZCTR})
    takeReal(m);
  for (int V::*m : {&V::IBETA, &V::ICCP, &V::ICORNER1, &V::ICORNER2, &V::IOBSEG, &V::ISLOT, &V::ITFILE, &V::LINT,
                    &V::NHSTEM})
    takeInteger(m);

  // Constants the file gave are listed among the given ones, not the results.
  for (int k = 1; k <= kConstantSlots; ++k) {
    std::string& entry = ProblemConstantTable.ActiveConstantDictionary(k);
    if (EntryMarker(entry) == kSegmentFileMarker && ListLevel(entry) == 4) SetListLevel(entry, ' ');
  }
}

}  // namespace

// Returns 0 for an unknown name; the dictionary loop in Finalise counts slots from 1, so 0 is free
// to mean "none".
int RfConstantSlot(std::string_view name) {
  for (const ConstantBinding& b : RfConstantBindings())
    if (SameText(b.Name, name)) return b.Slot;
  return 0;
}

// Works from the status and text that the last read left in FieldTable, so call it before reading
// again.
void ReportInputError() {
  const std::string name = SegmentFileName();
  if (FieldTable.LineStatus == -93) {
    // The position counts from 1. One outside the buffer shows a blank as the character instead of
    // indexing beyond the text.
    const int p = FieldTable.SignPosition;
    const std::string c(1, p >= 1 && p <= static_cast<int>(FieldTable.LineBuffer.size())
                               ? FieldTable.LineBuffer[static_cast<std::size_t>(p - 1)]
                               : ' ');
    const std::string first = "An error has occurred reading the following line in file " + name + ":";
    // The message shows at most the first 60 characters of the line; a shorter line is used whole.
    const std::string line = Trimmed(std::string_view(FieldTable.RawLine).substr(0, 60));
    const std::string where = Quoted(c) + " at position " + Number(p) + " is not a valid entry.";
    RaiseErrorWithoutBlankLine(611, {first, "", Quoted(line), "", "Isolated character " + where},
                               first + kBreak + line + kBreak + "The isolated character " + where);
    return;
  }
  RaiseErrorWithoutBlankLine(610, {"Unable to read file " + name + "."},
                             "An error has occurred reading file " + name + ".");
}

// Looks ahead in a file without staging or storing anything in the problem variables and without
// raising an error of its own. A file that cannot be opened or followed to its end gives the empty
// result.
TransitFilesAskedFor ReadTransitFilesAskedFor(const std::string& path) {
  struct stat info {};
  // An open stage input unit means a read is in progress elsewhere; leaving at once keeps this
  // scan from moving or closing it.
  if (StatInRun(path, info) != 0 || !S_ISREG(info.st_mode) || UnitOpen(kStageInputUnit) ||
      !OpenTextUnit(kStageInputUnit, path, UnitMode::Read))
    return {};
  // The last value given counts, as in ReadPostInput; a CellData table
  // starts the count again.
  int ibeta = 0, itfile = 0, cells = 0;
  // The start value 0 lies outside the accepted range, so a velocity the file never gives makes
  // the transit answer false.
  double beta1 = 0.0, beta2 = 0.0;
  Table table = Table::None;
  // Becomes true only at the end of the file or at an end line. A read error, a keyword without a
  // number or an unknown word leaves it false and discards what was gathered.
  bool whole = false;
  for (;;) {
    ReadFreeFormatLine(kStageInputUnit, 1, -2);
    const int status = FieldTable.LineStatus;
    if (status == -92) {
      whole = true;
      break;
    }
    if (status == -91 || status == -93) break;
    if (status == 0) continue;
    const std::string word = FieldTextUpper(1).substr(0, 256);
    // Lines inside a table must be handled before the keyword search, since they are rows. They
    // are only counted, and only for CellData; their contents are not checked.
    if (table != Table::None) {
      if (MatchKeyword(word, "ENDDATA", 4))
        table = Table::None;
      else if (table == Table::Cells)
        ++cells;
      continue;
    }
    if (const PostKeyword* k = FindKeyword(word)) {
      if (FieldTable.FieldCount < 2 || FieldTable.FieldLength[2] <= 0 || FieldTable.FieldType[2] == ' ') break;
      if (k->integer == &V::IBETA) ibeta = FieldTable.FieldInteger[2];
      if (k->integer == &V::ITFILE) itfile = FieldTable.FieldInteger[2];
      if (k->real == &V::BETA1) beta1 = FieldTable.FieldReal[2];
      if (k->real == &V::BETA2) beta2 = FieldTable.FieldReal[2];
      continue;
    }
    table = FindTableOpener(word);
    // Only a new CellData table restarts the count; other tables leave it alone.
    if (table == Table::Cells) cells = 0;
    if (table != Table::None) continue;
    whole = IsEndLine(word);
    break;
  }
  // Each way out of the loop passes here, so the unit is free again for the real read.
  CloseUnit(kStageInputUnit);
  if (!whole) return {};
  const auto inRange = [](double beta) { return beta > 0.0 && beta <= 1.0; };
  // The two velocities must differ as well as lie above 0 and up to 1: with IBETA 1, 0.04 and 0.08
  // give true, while 0.05 twice gives false. The cell count is capped at kMaxCells, the most that
  // StoreCellRow accepts.
  return {ibeta > 0 && std::abs(beta1 - beta2) > 1e-10 && inRange(beta1) && inRange(beta2),
          std::min(cells, kMaxCells), itfile == 1};
}

// Needs the stage input unit open already and positioned at the first line to read; it neither
// opens nor closes the unit. On any error it returns early and the staged values are lost with the
// local object.
void ReadPostInput() {
  platform::StatusBar(2, "Reading QZO input file...");
  PollUserEvents("");
  Staging staging;
  ResetStaging(staging);
  for (;;) {
    ReadFreeFormatLine(kStageInputUnit, 1, -2);
    const int status = FieldTable.LineStatus;
    // The end of the file serves as well as an END line, so the end line is optional.
    if (status == -92) break;
    if (status == -91 || status == -93) {
      ReportInputError();
      return;
    }
    if (status == 0) continue;
    const std::string word = FieldTextUpper(1).substr(0, 256);
    // The first word is tried as a keyword, then as a table opener, then as an end word; whatever
    // is left is error 638.
    if (const PostKeyword* k = FindKeyword(word)) {
      if (!StageKeyword(*k, staging)) return;
      continue;
    }
    if (const Table table = FindTableOpener(word); table != Table::None) {
      const TableEnd end = ReadTable(table);
      if (end == TableEnd::Failed) return;
      if (end == TableEnd::EndOfFile) break;
      continue;
    }
    if (IsEndLine(word)) break;
    RaiseLineError(638, "The following line contains an unrecognized keyword:", false);
    return;
  }
  // Reached only by a break: end of file, an end line, or a table that ran to the end of the file.
  Finalise(staging);
}

}  // namespace qz
