// The problem-constant listing.
#include "common/problem/constant_listing.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "common/text/fortran_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/files/units.h"

namespace qz {

LengthUnitData LengthUnit;

namespace {

struct LengthUnitChoice {
  double Conv;
  const char* Text;  // 18 columns
};

// Conv is centimeters per unit. Columns 1-2 of Text hold the symbol and the name starts at column
// 7, which is where ProblemHeader cuts it with substr(6).
constexpr LengthUnitChoice kLengthUnits[] = {
    {1.0, "cm(cm)centimeters "},
    {0.1, "mm(mm)millimeters "},
    {100.0, "m (m) meters      "},
    {2.54, "in(in)inches      "},
    {30.48, "ft(ft)feet        "},
};

// The write's result is dropped here; the unit itself remembers the errno of its first failed
// write.
void Line(std::string_view text) { WriteUnitLine(kListingUnit, text); }

void MarkerLines(char marker, std::string_view program) {
  Line(std::string("Letter ") + marker + " in the code column indicates a value supplied in the");
  Line(std::string(program) + " input file.");
}

void ProblemHeader() {
  const ProblemVariablesData& v = ProblemVariables;
  Line("");
  Line("Problem description:");
  for (int i = 1; i <= ProblemTitle.TitleLineCount && i <= 10; ++i) Line(Trimmed(ProblemTitle.TitleLines(i)));
  Line("Problem file: " + Trimmed(StageFileNames.InputFilePath) + " " + Trimmed(StageFileNames.InputFileStamp));
  Line("Problem file length:" + fortran::I(StageFileNames.InputFileSize, 12) + " bytes");
  Line("Originating program: " + Trimmed(RunState.GeneratorName) + "   " + " Problem type: " +
       Trimmed(StageFileNames.ProblemKindText));
  // Must come before the test below, which reads the text this call derives from CONV.
  LengthUnitName();
  if (RunState.StageNumber == 3 || RunState.StageNumber == 4) {
    // Two blank leading columns mean that CONV matched no entry of kLengthUnits, so the factor
    // itself is printed instead of a name.
    if (IsBlank(std::string_view(LengthUnit.LengthUnitText).substr(0, 2))) {
      Line("This problem uses a nonstandard length unit:");
      Line("CONV =" + fortran::F(v.CONV, 12, 5) + " cm.");
    } else {
      Line("");
      Line("Coordinates and lengths have dimensions of " +
           Trimmed(std::string_view(LengthUnit.LengthUnitText).substr(6)) + ".");
    }
  }
  // The new-style rows of ListProblemConstants take their descriptions from this choice. Calls
  // that skip this header (stage 1, or a nonzero selection) use whatever the table already holds.
  ProblemConstantTable.ActiveConstantDescriptions =
      v.KPROB == 1 ? RfConstantDescriptions : StaticConstantDescriptions;
  Line("");
  Line("Problem constants and variables.");
  MarkerLines('N', "Trellan");
  if (RunState.StageNumber >= 4) MarkerLines('K', "QZO");
}

// Slots ordered by their 8-character names (selection sort; among equal
// names the last one found is taken).
IndexedArray<int, 1, kConstantSlots> SortedSlots() {
  IndexedArray<std::string, 1, kConstantSlots> names;
  IndexedArray<int, 1, kConstantSlots> index;
  for (int k = 1; k <= kConstantSlots; ++k) {
    names(k) = EntryName(ProblemConstantTable.ActiveConstantDictionary(k));
    index(k) = k;
  }
  // Names and slot numbers are swapped together so that they stay paired. With names B, A, A in
  // slots 1 to 3, the <= test picks slot 3 first, the swap puts slot 1 last, and the order is 3,
  // 2, 1: equal names can come out in reverse slot order.
  for (int i = 1; i < kConstantSlots; ++i) {
    int smallest = i;
    for (int j = i + 1; j <= kConstantSlots; ++j)
      if (names(j) <= names(smallest)) smallest = j;
    if (smallest > i) {
      std::swap(names(i), names(smallest));
      std::swap(index(i), index(smallest));
    }
  }
  return index;
}

}  // namespace

// Refills LengthUnit from the problem variables. The text is first set to 18 blanks, so an
// unmatched CONV leaves a blank text of full width that callers can still cut by column.
void LengthUnitName() {
  const ProblemVariablesData& v = ProblemVariables;
  LengthUnit.LengthUnitText = std::string(18, ' ');
  for (const LengthUnitChoice& unit : kLengthUnits) {
    // A tolerance is used because CONV may not equal the table's value bit for bit; the entries
    // lie much further apart than 1e-6, so at most one matches.
    if (std::fabs(v.CONV - unit.Conv) < 1e-6) {
      LengthUnit.LengthUnitText = unit.Text;
      break;
    }
  }
  LengthUnit.CylindricalFlag = v.ICYLIN;
  // KPROB 0 with XJFACT exactly zero becomes -1; KPROB 0 with any other XJFACT stays 0, and a
  // nonzero KPROB passes unchanged.
  LengthUnit.ProblemKindCode = v.KPROB == 0 && v.XJFACT == 0.0 ? -1 : v.KPROB;
  LengthUnit.RfModeFlag = v.KPROB == 1 && v.RfModeIndicator == 1 ? 1 : 0;
}

// Selection 0 lists the entries whose level is below the current stage, any other selection those
// of the stage itself. At stage 3, a level 2 entry appears with selection 0, a level 3 entry with
// selection 1, and a level 4 entry with neither.
void ListProblemConstants(int selection) {
  PackProblemConstants();
  const IndexedArray<int, 1, kConstantSlots> sorted = SortedSlots();
  const bool oldStyle = RunSettings.OLDSTYLELIST != 0;
  const int stage = RunState.StageNumber;

  if (selection == 0) {
    if (stage == 1) {
      Line("");
      Line("Problem constants and variables.");
      MarkerLines('N', "Trellan");
    } else {
      ProblemHeader();
    }
    Line("");
    Line(oldStyle ? "CON        Value      Symbol  Code" : "Variable Code         Value     Description");
  } else {
    Line("");
    Line(oldStyle ? "Problem CONs calculated by this code." : "Problem variables computed by this code.");
    Line("");
    Line(oldStyle ? "CON        Value      Symbol" : "Variable Code         Value     Description");
  }

  const ProblemConstantTableData& t = ProblemConstantTable;
  for (int p = 1; p <= kConstantSlots; ++p) {
    const int k = RunSettings.ALPHABETIZE ? sorted(p) : p;
    const std::string& entry = t.ActiveConstantDictionary(k);
    if (IsBlank(std::string_view(entry).substr(0, 4))) continue;
    const int level = ListLevel(entry);
    if (selection == 0 ? level >= stage : level != stage) continue;

    const bool integer = EntryType(entry) == 'I';
    const double real = t.ConstantReal(k);
    // Zero is let through before IsUnset is asked, so a real zero is listed; integers are never
    // tested for being unset.
    if (!integer && real != 0.0 && IsUnset(real)) continue;

    std::string row;
    if (oldStyle) {
      // The number printed is the slot k, not the position p, so it still identifies the constant
      // in an alphabetized list.
      fortran::AppendI(row, k, 3);
      // Each branch fills 19 columns after the slot number (13 + 6, or 1 + 16 + 2), so that the
      // symbols line up.
      if (integer) {
        fortran::AppendI(row, t.ConstantInteger(k), 13);
        row += std::string(6, ' ');
      } else if (real == 0.0) {
        fortran::AppendF(row, real, 13, 1);
        row += std::string(6, ' ');
      } else {
        row += ' ';
        fortran::AppendE(row, real, 16, 9, 0, 1);
        row += "  ";
      }
      row += TrimRight(std::string_view(entry).substr(0, 10));
    } else {
      fortran::AppendA(row, EntryName(entry), 8);
      row += "   ";
      row += EntryMarker(entry);
      // Here the branches fill 20 columns after the marker (2 + 13 + 5, or 3 + 16 + 1); a width
      // changed in one must be balanced in the others, or the descriptions shift.
      if (integer) {
        row += "  ";
        fortran::AppendI(row, t.ConstantInteger(k), 13);
        row += std::string(5, ' ');
      } else if (real == 0.0) {
        row += "  ";
        fortran::AppendF(row, real, 13, 1);
        row += std::string(5, ' ');
      } else {
        row += "   ";
        fortran::AppendE(row, real, 16, 9, 0, 1);
        row += ' ';
      }
      row += TrimRight(t.ActiveConstantDescriptions(k));
    }
    Line(row);
  }
}

}  // namespace qz
