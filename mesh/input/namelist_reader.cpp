/*
 * Reads the title lines of the generator's input and then one namelist group per call, storing
 * each number where the name before it says. ReadTitleLines rewinds the unit and steps back onto
 * the first group header, so it has to run before the first ReadNamelist. ReadNamelist splits a
 * line into FieldTable, looks names up in the dictionary and passes numbers to StoreValue. The
 * current slot, element and run are kept in NamelistReaderState, not passed as arguments, and the
 * message routines take the group, name and line they quote from there.
 */
#include "mesh/input/namelist_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "common/run/errors.h"
#include "common/text/line_reader.h"
#include "common/text/number_format.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/input/namelist_dictionary.h"

namespace qz {

MeshGeneratorSizesData MeshGeneratorSizes;
LogicalMeshWorkData LogicalMeshWork;
RegionPassStateData RegionPassState;
NamelistValuesData NamelistValues;
NamelistConstantValuesData NamelistConstantValues;
// One mark per constant slot: 'R' after an RF-only name, 'E' after a static-only name. The last
// such name read for a slot decides, and CheckProblemVariables compares the mark with the
// problem's kind.
ConstantMarksData ConstantMarks;
NamelistReaderStateData NamelistReaderState;

namespace {

using enum NamelistDestination;
using NV = NamelistValuesData;

// The position is the group code, so the order must agree with kRegGroup to kPoaGroup. The names
// are padded to the four characters that RequestedGroupName has.
constexpr std::string_view kGroupNames[] = {"REG ", "PO  ", "MT  ", "POA "};
constexpr std::string_view kClosingPointer = "  File OUTTRE.TXT has more details.";
constexpr std::string_view kNoDescription = "No description";

// Scalar fields by the field numbers of the dictionary (entry 0 unused).
constexpr double NV::*kRegionReals[] = {nullptr, &NV::CUR, &NV::DEN, &NV::DX, &NV::DY,
                                        &NV::RX, &NV::RY, &NV::STACKING, &NV::BNDMULT};
constexpr int NV::*kRegionIntegers[] = {nullptr,     &NV::IREG,   &NV::MAT,    &NV::ITRI,
                                        &NV::IBOUND, &NV::LINES,  &NV::LINESX, &NV::LINESY,
                                        &NV::MTID,   &NV::MSHAPE, &NV::MODT36};
constexpr int NV::*kProblemTypeFlags[] = {nullptr, &NV::DTL, &NV::CCL, &NV::RFQ, &NV::CCDTL, &NV::SCCAV};
constexpr int NV::*kObsoleteIntegers[] = {nullptr, &NV::NDRIVE, &NV::NPOINT, &NV::IPDIAG};
// Unlike the other tables, this one points into ProblemVariables: XMIN to YMAX are written
// straight into the problem's extents and do not pass through NamelistValues.
constexpr double ProblemVariablesData::*kExtents[] = {nullptr, &ProblemVariablesData::XMING,
                                                      &ProblemVariablesData::XMAXG, &ProblemVariablesData::YMING,
                                                      &ProblemVariablesData::YMAXG};
constexpr double NV::*kPointReals[] = {nullptr, &NV::X0, &NV::Y0, &NV::X,     &NV::Y,    &NV::RADIUS,
                                       &NV::R,  &NV::A,  &NV::B,  &NV::THETA, &NV::AOVRB};
constexpr int NV::*kPointIntegers[] = {nullptr, &NV::NT, &NV::NEW};
constexpr double NV::*kSinglePointReals[] = {nullptr, &NV::XA, &NV::YA, &NV::ASET, &NV::ASETI};
constexpr double NV::*kMaterialReals[] = {nullptr,     &NV::AEASY, &NV::GAMPER, &NV::GAMMA, &NV::HCEPT,
                                          &NV::BCEPT,  &NV::X0A,   &NV::Y0A,    &NV::PHIA,  &NV::MULTA};

// Returns -1 for a name that is no group. ReadNamelist turns that into 0 for a requested group, so
// an unknown request is handled as REG.
int GroupCodeOf(std::string_view name) {
  for (int code = 0; code < 4; ++code)
    if (SameText(name, kGroupNames[code])) return code;
  return -1;
}

std::string NumberText(int n) { return IntegerTextTrimmed(n); }

bool IsSeparatorCharacter(char c) {
  const FieldTableData& t = FieldTable;
  // The count is limited to the size of the table, so a bad SeparatorCount cannot lead the loop
  // past its end. Entries are counted from 1.
  const int count = std::clamp(t.SeparatorCount, 0, kMaxSeparators);
  for (int j = 1; j <= count; ++j)
    if (t.SeparatorCharacters[j] == c) return true;
  return false;
}

// ---- Messages ---------------------------------------------------------

std::string HeaderGroup() { return Trimmed(NamelistReaderState.HeaderGroupName); }

std::string BadEntry() { return "The Trellan input file contains a bad " + HeaderGroup() + " namelist entry."; }

// An error about an entry: its listing text, then the offending line as read
// between two blank lines.
void EntryError(int number, std::vector<std::string> lines, std::string_view box) {
  lines.emplace_back();
  lines.push_back(Trimmed(NamelistReaderState.LineCopy));
  lines.emplace_back();
  RaiseError(number, lines, box);
}

void ReadFault() {
  const NamelistReaderStateData& r = NamelistReaderState;
  const std::string group = Trimmed(r.RequestedGroupName);
  const std::string first = "An unknown error has occurred trying to read " + group + " namelist data.";
  // The group messages add the group code to a base number, so each base covers four consecutive
  // errors: a read failure in MT, code 2, is error 106, and a missing value there is 112 + 2 =
  // 114. A new base must leave room for all four codes.
  RaiseError(104 + r.GroupCode, {first, "Check for a damaged file."}, first + "  Check for a damaged file.");
}

void LoneSignError(int code) {
  const FieldTableData& t = FieldTable;
  const int column = t.SignPosition;
  // SignPosition counts from 1. A column outside the line is shown as a blank instead of being
  // read from the buffer.
  const char sign = column >= 1 && column <= static_cast<int>(t.LineBuffer.size()) ? t.LineBuffer[column - 1] : ' ';
  const std::string where = "\"" + std::string(1, sign) + "\" at position " + NumberText(column);
  EntryError(108 + code,
             {"Bad " + HeaderGroup() + " namelist entry on the line below.  The isolated",
              "character " + where + " is not a valid entry."},
             BadEntry() + " The isolated character " + where +
                 " is not a valid entry.  See file OUTTRE.TXT for the line containing this error.");
}

void NoValueError(bool firstOfLine) {
  const NamelistReaderStateData& r = NamelistReaderState;
  std::vector<std::string> lines = {
      "Bad " + HeaderGroup() + " namelist entry on the line below.  No data (or an invalid",
      "numerical entry) has been supplied for namelist variable " + r.LastName + "."};
  // When the offending field opens its line, the name still waiting for a value was given on an
  // earlier line, hence the extra hint.
  if (firstOfLine) lines.emplace_back("The error may on the line before this line.");
  EntryError(112 + r.GroupCode, lines,
             BadEntry() + " No data (or an invalid numerical entry) has been supplied for " + r.LastName + "." +
                 std::string(kClosingPointer));
}

void TooManyValuesError() {
  const NamelistReaderStateData& r = NamelistReaderState;
  // A number that comes before any name leaves no variable to quote, so only the line itself is
  // shown.
  if (r.LastName.empty()) {
    EntryError(116 + r.GroupCode, {}, BadEntry() + std::string(kClosingPointer));
    return;
  }
  EntryError(116 + r.GroupCode,
             {"Bad " + HeaderGroup() + " namelist entry on the line below.  There are too many",
              "numerical entries for " + r.LastName + "."},
             BadEntry() + " There are too many numerical entries for " + r.LastName + "." +
                 std::string(kClosingPointer));
}

void FirstRegOnlyError(const std::string& name) {
  const std::string first = "Variable " + name + " can only appear in the first REG namelist.";
  RaiseError(120,
             {first + "  The following line is",
              "in REG namelist " + NumberText(RegionPassState.RegGroupCount + 1) + ".", "",
              Trimmed(NamelistReaderState.LineCopy)},
             first + "  File OUTTRE.TXT contains more details.");
}

void UnknownNameError(const std::string& name) {
  const NamelistReaderStateData& r = NamelistReaderState;
  const std::string group = HeaderGroup();
  // A bare sign is taken for a damaged header or end mark. During a run of values an unknown word
  // may equally be a mistyped number, such as 2.O after XREG, so the message there offers both
  // readings. Only outside a run is it called simply an unknown name.
  if (name == "&" || name == "$") {
    EntryError(147 + r.GroupCode, {"The " + group + " namelist line below appears to have an incorrect format."},
               BadEntry() + " A line appears to have an incorrect format." + std::string(kClosingPointer));
  } else if (r.RunActive) {
    EntryError(151 + r.GroupCode,
               {"Bad " + group + " namelist entry on the line below.  " + name + " is either an",
                "invalid numerical entry or an unrecognized " + group + " namelist variable."},
               BadEntry() + " " + name + " is either an invalid numerical entry or an unrecognized " + group +
                   " namelist variable." + std::string(kClosingPointer));
  } else {
    EntryError(155 + r.GroupCode,
               {"Bad " + group + " namelist entry on the line below.  " + name + " is not a " + group +
                " namelist variable."},
               BadEntry() + " " + name + " is not a " + group + " namelist variable." + std::string(kClosingPointer));
  }
}

// 160 (xreg) and 170 (yreg): a run longer than the capacity.
void LineRegionCountError(int number, std::string_view name, int capacity) {
  const std::string group = HeaderGroup();
  const std::string address = std::string(kSupportAddress) + ".";
  EntryError(number,
             {"The line below has exceeded the maximum of " + NumberText(capacity) + " entries for ",
              group + " namelist variable " + std::string(name) + ".  The code failed to determine the",
              "correct number by examining the input file.  Please report", "this error and send the input file to",
              address},
             "When examining the input file, the code failed to determine the number of entries supplied for " +
                 group + " namelist variable " + std::string(name) +
                 ".  Please report this error and send the input file to " + address);
}

// 161 (kreg) and 171 (lreg).
void LogicalCoordinateCountError(int number, std::string_view name, std::string_view lines) {
  const std::string group = HeaderGroup();
  const std::string n(name);
  EntryError(number,
             {"The line below has too many entries for " + group + " namelist variable " + n + ".",
              "There can be no more " + n + " values than the number of " + std::string(lines) + " entries",
              "plus the leading value that indicates whether the remaining values",
              "are intervals or actual logical coordinates."},
             "There are too many entries for " + group + " namelist variable " + n + "." +
                 std::string(kClosingPointer));
}

// 162 (linex) and 172 (liney).
void LineCountError(int number, std::string_view name, std::string_view lines) {
  const std::string group = HeaderGroup();
  const std::string n(name);
  EntryError(number,
             {"The line below has too many entries for " + group + " namelist variable " + n + ".",
              "There can be no more " + n + " values than the number of " + std::string(lines) + " entries."},
             "There are too many entries for " + group + " namelist variable " + n + "." +
                 std::string(kClosingPointer));
}

// 176-178 (two values at most) and 130-132 (400 values at most).
void RunLengthError(int number, std::string_view name, int maximum) {
  const std::string n(name);
  const std::string most = "The maximum allowed is " + NumberText(maximum) + ".";
  EntryError(number,
             {"Bad " + HeaderGroup() + " namelist entry on the line below.  There are too many",
              "numerical entries for " + n + ".  " + most},
             BadEntry() + " There are too many numerical entries for " + n + ". " + most);
}

// ---- Storing values ---------------------------------------------------

// The element a name addresses, with XREG8, YREG8, KMAX and LMAX taken from
// the current capacities.
int TargetOf(const NamelistSlot& slot) {
  if (slot.Target != kCapacityPlusOne) return slot.Target;
  // Only XREG8, KMAX, YREG8 and LMAX carry the special target, so whatever is not X here is Y.
  // With an X capacity of 12, XREG8 and KMAX both address element 13.
  const bool x = slot.Destination == XReg || slot.Destination == KReg;
  return (x ? MeshGeneratorSizes.XLineCapacity : MeshGeneratorSizes.YLineCapacity) + 1;
}

// Index e fits an array of bounds lo..high and, during a run, the run's limit.
bool Fits(int e, int lo, int high, int runLimit) {
  if (e < lo || e > high) return false;
  // The array bounds hold for every value, the run limit only for list names. With an X capacity
  // of 12, the thirteenth value after XREG is refused, while XREG8 may still address element 13 if
  // the array has it.
  return !NamelistReaderState.RunActive || e <= runLimit;
}

void MarkConstant(int slot, bool rf, bool stat, char mark) {
  FixedConstantDictionariesData& d = FixedConstantDictionaries;
  if (rf) {
    SetEntryMarker(d.RfConstantDictionary(slot), kNamelistEntryMarker);
    SetListLevel(d.RfConstantDictionary(slot), ' ');
  }
  if (stat) {
    SetEntryMarker(d.StaticConstantDictionary(slot), kNamelistEntryMarker);
    SetListLevel(d.StaticConstantDictionary(slot), ' ');
  }
  // A blank mark means a name common to both kinds. It leaves the slot's earlier mark standing
  // instead of clearing it.
  if (mark != ' ') ConstantMarks.Mark(slot) = mark;
}

// Stores the number of field i where the current name says. False after an
// error (reported).
bool StoreValue(int i) {
  NamelistReaderStateData& r = NamelistReaderState;
  const FieldTableData& t = FieldTable;
  const NamelistSlot& slot = NamelistDictionary()[static_cast<std::size_t>(r.CurrentSlot)];
  const int e = r.ElementIndex;
  // Real destinations use this for integer fields too, as in CUR=5, so the line reader has to fill
  // FieldReal for both number types.
  const double real = t.FieldReal[i];
  NV& v = NamelistValues;
  LogicalMeshWorkData& w = LogicalMeshWork;
  const int nx = MeshGeneratorSizes.XLineCapacity;
  const int ny = MeshGeneratorSizes.YLineCapacity;

  // The integer value: an integer field as it is, a real field rounded to
  // the nearest integer; a real beyond the 32-bit range is no valid entry.
  int integer = t.FieldInteger[i];
  if (t.FieldType[i] == 'R') {
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const double rounded = std::round(real);
    const bool fits = rounded >= static_cast<double>(INT_MIN) && rounded <= static_cast<double>(INT_MAX);
    // The range is tested on the double because converting a value that does not fit into an int
    // is undefined. NaN fails both comparisons and therefore counts as not fitting.
    integer = fits ? static_cast<int>(rounded) : 0;
    if (!fits) {
      // Only destinations that would use the integer refuse the field. CUR=5E9 is stored as a
      // real, while IREG=5E9 is reported as an invalid entry.
      switch (slot.Destination) {
        case RegionInteger: case KReg: case LReg: case LineX: case LineY: case CommonInteger:
        case RfInteger: case StaticInteger: case ProblemTypeFlag: case ObsoleteInteger: case PointInteger:
        case MaterialInteger:
          NoValueError(i == 1);
          return false;
        default:
          break;
      }
    }
  }

  switch (slot.Destination) {
    case Empty:
      break;
    case Dropped:
      // Only the fact that the name was given is kept: NCELL=4 sets entry 2 to 1, and the 4 is
      // lost.
      if (slot.Target > 0) v.DroppedNameGiven(slot.Target) = 1;
      break;
    case RegionReal: v.*kRegionReals[slot.Target] = real; break;
    case RegionInteger: v.*kRegionIntegers[slot.Target] = integer; break;
    case XReg:
      // The index is checked before the store. The comma expression reports the error and then
      // returns false, which makes ReadNamelist stop.
      if (!Fits(e, 0, w.xreg.High(), nx)) return LineRegionCountError(160, "XREG", nx), false;
      w.xreg(e) = real;
      break;
    case YReg:
      if (!Fits(e, 0, w.yreg.High(), ny)) return LineRegionCountError(170, "YREG", ny), false;
      w.yreg(e) = real;
      break;
    case KReg:
      // A KREG run starts at element 0, not 1, and its limit is one higher than that of XREG.
      if (!Fits(e, 0, w.kreg.High(), nx + 1)) return LogicalCoordinateCountError(161, "KREG", "XREG"), false;
      w.kreg(e) = integer;
      break;
    case LReg:
      if (!Fits(e, 0, w.lreg.High(), ny + 1)) return LogicalCoordinateCountError(171, "LREG", "YREG"), false;
      w.lreg(e) = integer;
      break;
    case LineX:
      if (!Fits(e, 1, w.linex.High(), nx)) return LineCountError(162, "LINEX", "XREG"), false;
      w.linex(e) = integer;
      break;
    case LineY:
      if (!Fits(e, 1, w.liney.High(), ny)) return LineCountError(172, "LINEY", "YREG"), false;
      w.liney(e) = integer;
      break;
    case CommonInteger:
      NamelistConstantValues.ConstantInteger(slot.Target) = integer;
      MarkConstant(slot.Target, true, true, ' ');
      break;
    case CommonReal:
      NamelistConstantValues.ConstantReal(slot.Target) = real;
      MarkConstant(slot.Target, true, true, ' ');
      break;
    case RfInteger:
      // RF-only and static-only names may share a slot: IRTYPE and KTYPE both write integer slot
      // 46, and the later one replaces the number as well as the mark.
      NamelistConstantValues.ConstantInteger(slot.Target) = integer;
      MarkConstant(slot.Target, true, false, 'R');
      break;
    case RfReal:
      NamelistConstantValues.ConstantReal(slot.Target) = real;
      MarkConstant(slot.Target, true, false, 'R');
      break;
    case StaticInteger:
      NamelistConstantValues.ConstantInteger(slot.Target) = integer;
      MarkConstant(slot.Target, false, true, 'E');
      break;
    case StaticReal:
      NamelistConstantValues.ConstantReal(slot.Target) = real;
      MarkConstant(slot.Target, false, true, 'E');
      break;
    case ProblemTypeFlag:
      // The problem types exclude each other, so giving one clears the other four, even when the
      // new value is 0: DTL=1 followed by CCL=0 leaves all five at 0.
      for (int f = 1; f <= 5; ++f) v.*kProblemTypeFlags[f] = 0;
      v.*kProblemTypeFlags[slot.Target] = integer;
      break;
    case SineDrive:
      if (!Fits(e, 1, 2, 2)) return RunLengthError(176, "SINEDRV", 2), false;
      v.SINEDRV(e) = real;
      break;
    case ObsoleteInteger: v.*kObsoleteIntegers[slot.Target] = integer; break;
    case ObsoleteExtent: ProblemVariables.*kExtents[slot.Target] = real; break;
    case PointReal: v.*kPointReals[slot.Target] = real; break;
    case PointInteger: v.*kPointIntegers[slot.Target] = integer; break;
    case SinglePointReal: v.*kSinglePointReals[slot.Target] = real; break;
    case MaterialReal: v.*kMaterialReals[slot.Target] = real; break;
    case MaterialInteger: v.MaterialMTID = integer; break;
    case CurveBgam:
    case CurveBmu:
    case CurveBh: {
      const int kind = slot.Destination == CurveBgam ? 1 : slot.Destination == CurveBmu ? 2 : 3;
      // The kind also selects the error number, 130 to 132.
      if (!Fits(e, 1, kMaterialCurveLength, kMaterialCurveLength))
        return RunLengthError(129 + kind, slot.Name, kMaterialCurveLength), false;
      v.Curve(e) = real;
      // The three kinds share one buffer, which is not cleared between runs. After ten BGAM values
      // and six BH values the count is 6 and the kind 3, while elements 7 to 10 still hold BGAM
      // values, so only the first CurveCount elements count.
      v.CurveCount = e;
      v.CurveKind = kind;
      break;
    }
    case Epsilon:
      if (!Fits(e, 1, 2, 2)) return RunLengthError(177, "EPSILON", 2), false;
      v.EPSILON(e) = real;
      break;
    case Mu:
      if (!Fits(e, 1, 2, 2)) return RunLengthError(178, "MU", 2), false;
      v.MU(e) = real;
      break;
  }
  return true;
}

// Finds the end mark of a group on the current (upper-case) line. When the
// line ends the group, the mark and every separator standing before it are
// removed and the line is split again. False when that split meets a lone
// sign (reported).
bool HandleEndMark(int& status) {
  NamelistReaderStateData& r = NamelistReaderState;
  FieldTableData& t = FieldTable;
  std::string& b = t.LineBuffer;
  // Must be at least 1, as b[last - 1] is read below. ReadNamelist has dealt with blank lines,
  // read failures, the end of the file and lone signs before it calls this function.
  const int last = t.LineStatus;  // column of the last non-blank character
  int mark = 0;
  if (b[last - 1] == '$' || b[last - 1] == '&') {
    mark = 1;
  } else if (last > 3) {
    const std::string_view tail = std::string_view(b).substr(last - 4, 4);
    if (tail == "$END" || tail == "&END") mark = 4;
  }
  if (mark == 0) {
    // A single separator at the end of the line gives no value.
    if (IsSeparatorCharacter(b[last - 1]) && t.FieldCount > 0 && t.FieldLength[t.FieldCount] == 0) --t.FieldCount;
    return true;
  }
  // ReadNamelist looks at this flag only before it reads the next line, so entries standing before
  // the mark on this line are still stored.
  r.GroupEnded = true;
  // For "NT=2,X=3.5 $END" last is 15 and the mark 4, so end starts at 11 and the blank takes it
  // down to 10, leaving "NT=2,X=3.5".
  int end = last - mark;
  while (end > 0 && (b[end - 1] == ' ' || IsSeparatorCharacter(b[end - 1]))) --end;
  b.resize(static_cast<std::size_t>(end));
  ReadFreeFormatLine(0, 0, -2, -2);
  if (t.LineStatus == -93) {
    // On a line that also holds the group's header, the error number follows that header;
    // otherwise it follows the group being read.
    int code = r.GroupCode, found = 0;
    NamelistGroupOf(code, found);
    LoneSignError(found ? code : r.GroupCode);
    status = 3;
    return false;
  }
  // Nothing but the mark stood on the line. Setting the count to 0 keeps the field loop from
  // running over fields of the earlier split.
  if (t.LineStatus == 0) t.FieldCount = 0;
  return true;
}

}  // namespace

// Recognizes a header such as $REG or &PO in the first field of the current line. On success it
// sets code, found and HeaderGroupName; otherwise code keeps the caller's value, so callers have
// to test found. If no header has been seen yet, the requested group stands in for the name that
// messages quote.
void NamelistGroupOf(int& code, int& found) {
  NamelistReaderStateData& r = NamelistReaderState;
  const FieldTableData& t = FieldTable;
  found = 0;
  if (t.FieldCount >= 1 && t.FieldType[1] == ' ' && t.FieldLength[1] >= 2) {
    const std::string word = FieldTextUpper(1);
    if (word[0] == '$' || word[0] == '&') {
      const int c = GroupCodeOf(std::string_view(word).substr(1));
      if (c >= 0) {
        found = 1;
        code = c;
        r.HeaderGroupName = kGroupNames[c];
        return;
      }
    }
  }
  if (IsBlank(r.HeaderGroupName)) r.HeaderGroupName = r.RequestedGroupName;
}

void ReadTitleLines() {
  NamelistReaderStateData& r = NamelistReaderState;
  ProblemTitleData& title = ProblemTitle;
  const FieldTableData& t = FieldTable;
  // Starting from the top makes the result independent of where the unit stood before.
  RewindUnit(kStageInputUnit);
  for (int i = 1; i <= kMaxTitleLines; ++i) title.TitleLines(i) = kNoDescription;
  title.TitleLineCount = 0;
  const std::string file = Trimmed(IsBlank(r.InputFileName) ? UnitPath(kStageInputUnit) : r.InputFileName);

  for (;;) {
    ReadFreeFormatLine(kStageInputUnit, 1);
    if (t.LineStatus == 0) continue;
    if (t.LineStatus == -91) {
      // Before the first title line there is nothing to quote, so a separate error covers a file
      // that fails at once; later the last good line helps to locate the damage.
      if (title.TitleLineCount == 0) {
        const std::string first = "An error has occurred trying to read the first title line from input file";
        RaiseError(180, {first, file + ".  Check for a damaged or empty file."},
                   first + " " + file + ".  Check for a damaged or empty file.");
      } else {
        const std::string first = "An error has occurred trying to read title lines from input file";
        RaiseError(181,
                   {first, file + ".  Check for a damaged file.", "", "The last line read successfully was:",
                    Trimmed(title.TitleLines(title.TitleLineCount))},
                   first + " " + file + ".  File OUTTRE.TXT has more details.");
      }
      return;
    }
    // The file ended, or gave another negative status, before any line beginning with $ or &.
    if (t.LineStatus < 0) {
      const std::string text = "File " + file + " contains no namelist data or has incorrect namelist indicator.";
      RaiseError(182, {text}, text);
      return;
    }
    const std::string first = FieldText(1);
    if (!first.empty() && (first[0] == '$' || first[0] == '&')) {
      // The header has been read already. Stepping back lets the first ReadNamelist read it again;
      // otherwise the first group would be lost.
      BackspaceUnit(kStageInputUnit);
      break;
    }
    if (title.TitleLineCount < kMaxTitleLines) {
      // Title lines beyond the limit are still read, so that the loop reaches the header, but
      // their text is dropped. The flag in NamelistReaderState limits the warning to one.
      title.TitleLines(++title.TitleLineCount) = t.LineBuffer.substr(0, kTitleLineLength);
    } else if (!r.ManyTitlesWarningGiven) {
      r.ManyTitlesWarningGiven = true;
      const std::string first = "File " + file + " contains more than 10 title lines.  Only the first 10 lines";
      RaiseWarning(107, {first, "will appear in output files."}, first + " will appear in output files.");
    }
  }

  if (title.TitleLineCount == 0) {
    if (!r.NoTitleWarningGiven) {
      r.NoTitleWarningGiven = true;
      const std::string first = "File " + file + " contains no title lines.  Trellan ignores lines that begin";
      const std::string second = "with comment line indicators (semicolon or exclamation mark).  A default title";
      const std::string third = "will appear in output files.";
      RaiseWarning(106, {first, second, third}, first + " " + second + " " + third);
    }
    // Leaves at least one title line after a successful read.
    title.TitleLineCount = 1;
    title.TitleLines(1) = kNoDescription;
  }
}

// On entry, status -1 asks for one line to be skipped first. On return, 1 means that another
// group's header came first, with its name in FoundGroupName; 2 means the end of the data; 3 a
// read failure, a lone sign or a name not allowed after the first REG group. The other entry
// errors go out through RaiseError and leave status at 0, the same value as for a group that was
// read completely.
void ReadNamelist(std::string_view group, int& status) {
  NamelistReaderStateData& r = NamelistReaderState;
  FieldTableData& t = FieldTable;
  std::string requested = Trimmed(group);
  UpperCase(requested);
  r.RequestedGroupName = Fixed(requested, 4);
  r.GroupCode = std::max(GroupCodeOf(requested), 0);
  r.GroupEnded = false;
  r.InsideGroup = false;
  r.ValueAwaited = false;
  r.RunActive = false;
  if (status == -1) {
    std::string skipped;
    ReadUnitLine(kStageInputUnit, skipped);
  }
  status = 0;

  for (;;) {
    if (r.GroupEnded) return;
    ReadFreeFormatLine(kStageInputUnit, 1, -2, -2);
    // Taken from the raw line before the buffer goes to upper case, so messages show the entry as
    // it was typed, cut to the copy's length.
    r.LineCopy.assign(t.RawLine, 0, std::min<std::size_t>(t.RawLine.size(), kNamelistLineCopyLength));
    if (t.LineStatus == 0) continue;
    if (t.LineStatus == -91) {
      ReadFault();
      status = 3;
      return;
    }
    if (t.LineStatus == -92) {
      // The file ends inside the group, before its end mark: it was cut
      // short, and what it held would be taken for a smaller problem.
      if (r.InsideGroup) {
        ReadFault();
        status = 3;
        return;
      }
      status = 2;
      return;
    }
    // What a lone sign means depends on where it stands, so the decision is put off: ignored
    // outside a group, an error on the requested group's header line or inside the group.
    const bool loneSign = t.LineStatus == -93;

    int firstField = 1;
    if (!r.InsideGroup) {
      if (t.FieldType[1] != ' ') continue;  // numbers outside a group
      const std::string word = FieldTextUpper(1);
      // A line with a lone sign outside the group is skipped, an end word too.
      if (!loneSign && (word == "ENDFILE" || word == "ENDOFFILE" || word == "STOP")) {
        status = 2;
        return;
      }
      int code = 0, found = 0;
      NamelistGroupOf(code, found);
      if (found == 0) continue;
      if (code != r.GroupCode) {
        // The header goes back to the unit so that a later call for that group can read it. A
        // request for PO that meets $REG returns status 1 with "REG " as the group found.
        BackspaceUnit(kStageInputUnit);
        r.FoundGroupName = kGroupNames[code];
        status = 1;
        return;
      }
      // A lone sign on the header line belongs to the group it opens.
      if (loneSign) {
        LoneSignError(code);
        status = 3;
        return;
      }
      r.InsideGroup = true;
      r.FoundGroupName = r.RequestedGroupName;
      // Clearing here limits NamelistConstantValues to what this REG group gives. Values from an
      // earlier REG group have to be taken over before the next one is read.
      if (r.GroupCode == kRegGroup) NamelistConstantValues = NamelistConstantValuesData();
      // Field 1 is the header word itself; entries may follow it on the same line, as in "$REG
      // NREG=2".
      firstField = 2;
    } else if (loneSign) {
      int code = r.GroupCode, found = 0;
      NamelistGroupOf(code, found);
      LoneSignError(found ? code : r.GroupCode);
      status = 3;
      return;
    }

    // Inside the group: names are compared in upper case.
    std::transform(t.LineBuffer.begin(), t.LineBuffer.end(), t.LineBuffer.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    // Has to follow the change to upper case, since it compares with $END and &END, and has to
    // precede the field loop, since it can split the line again and change FieldCount.
    if (!HandleEndMark(status)) return;

    for (int i = firstField; i <= t.FieldCount; ++i) {
      const bool number = t.FieldType[i] != ' ';
      // ValueAwaited is set by a name and cleared by its first number. It lasts across lines, so a
      // value may stand on the line after its name, but a second name arriving first is an error.
      if (r.ValueAwaited && !number) {
        NoValueError(i == 1);
        return;
      }
      // A scalar name takes one number, so in "DX=0.1 0.2" the second has no place to go. A list
      // name keeps RunActive set until the next name, even over several lines.
      if (!r.ValueAwaited && !r.RunActive && number) {
        TooManyValuesError();
        return;
      }
      if (!number) {
        std::string name = FieldText(i);
        if (name.size() > static_cast<std::size_t>(kNamelistNameTextLength)) name.resize(kNamelistNameTextLength);
        r.LastName = name;
        const int found = FindNamelistSlot(r.GroupCode, name);
        if (found == 0) {
          UnknownNameError(name);
          return;
        }
        const NamelistSlot& slot = NamelistDictionary()[static_cast<std::size_t>(found)];
        // RegGroupCount is only read here; the code that processes the regions has to raise it
        // after the first group for this test to take effect.
        if (r.GroupCode == kRegGroup && RegionPassState.RegGroupCount > 0 && slot.FirstRegOnly) {
          FirstRegOnlyError(name);
          status = 3;
          return;
        }
        r.CurrentSlot = found;
        r.ElementIndex = TargetOf(slot);
        r.ValueAwaited = true;
        r.RunActive = slot.List;
        // One below the first element, because the index is raised before each store: XREG starts
        // from 0 and fills 1, 2, 3, while KREG starts from -1 and fills 0, 1, 2.
        if (slot.List) r.RunIndex = r.ElementIndex - 1;
        continue;
      }
      r.ValueAwaited = false;
      if (r.RunActive) r.ElementIndex = ++r.RunIndex;
      if (!StoreValue(i)) return;
    }
  }
}

}  // namespace qz
