/*
 * Checks the listing of problem constants as text: a test sets the global run state and variables,
 * has ListProblemConstants write to the listing unit, and compares the lines read back from
 * OUTTRE.TXT. The problem kind chooses the dictionary of constants, while the stage number and the
 * selection choose headers and rows. Because choosing a kind also resets the constants, values
 * have to be set after the kind and before the listing.
 */
#include "common/problem/constant_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

using testing::ReadLines;

// Fixture that gives each test fresh globals, a directory of its own and helpers to produce a
// listing and take it apart.
class ConstantListing : public ::testing::Test {
 protected:
  // The globals outlive a test, so each is assigned a new default object here; otherwise settings
  // such as OLDSTYLELIST would carry over into the next test.
  void SetUp() override {
    RunSettings = RunSettingsData();
    RunState = RunStateData();
    StageFileNames = StageFileNamesData();
    ProblemConstantTable = ProblemConstantTableData();
    FixedConstantDictionaries = FixedConstantDictionariesData();
    ProblemVariables = ProblemVariablesData();
    WorkingValues = WorkingValuesData();
    ExtraProblemValues = ExtraProblemValuesData();
    ProblemTitle = ProblemTitleData();
    LengthUnit = LengthUnitData();
    ProblemVariables.PI = 4.0 * std::atan(1.0);
    ProblemVariables.CLIGHT = 2.99792458e10;
    RunState.GeneratorName = "DTLoscen";
    StageFileNames.InputFilePath = "/data/cells/CELL01.AF";
    StageFileNames.InputFileStamp = "2025-03-04 10:15:02";
    StageFileNames.InputFileSize = 2317;
    StageFileNames.ProblemKindText = "DTL";
    ProblemTitle.TitleLineCount = 2;
    ProblemTitle.TitleLines(1) = "DTL cell 1   ";
    ProblemTitle.TitleLines(2) = "beta = 0.0730";
    UseKind(1);
  }

  // The active dictionary of the kind, then the reset as before each problem.
  void UseKind(int kprob) {
    // Kind 1 takes the RF dictionary, any other value the static one. The dictionary is in place
    // before the reset, and KPROB is set after it so that the reset cannot undo the choice.
    ProblemConstantTable.ActiveConstantDictionary = kprob == 1 ? FixedConstantDictionaries.RfConstantDictionary
                                                               : FixedConstantDictionaries.StaticConstantDictionary;
    ResetProblemConstants();
    ProblemVariables.KPROB = kprob;
  }

  // Lists once and returns the lines. The unit is closed before the file is read, so that the
  // whole listing is in it. The open is checked with EXPECT because a gtest ASSERT cannot be used
  // in a function that returns a value.
  std::vector<std::string> List(int stage, int selection) {
    RunState.StageNumber = stage;
    EXPECT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
    ListProblemConstants(selection);
    CloseUnit(kListingUnit);
    return ReadLines("OUTTRE.TXT");
  }

  // Names of the listed rows (new style), in order.
  static std::vector<std::string> RowNames(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    auto header = std::find(lines.begin(), lines.end(), "Variable Code         Value     Description");
    // Without the new style header the result is empty, and the iterator must not step past the
    // end. After the header each line counts as a row, with its name in the first 8 columns.
    for (auto it = header == lines.end() ? header : header + 1; it != lines.end(); ++it)
      names.push_back(Trimmed(it->substr(0, 8)));
    return names;
  }

  // The whole line must be equal, so a shifted column or a different number format counts as
  // missing.
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Every real of both kinds set, so that each named slot is listed.
  static void SetAllReals() {
    // Real is a pointer to a member of ProblemVariables and is null for a binding that is not a
    // real; those keep their values.
    for (auto bindings : {RfConstantBindings(), StaticConstantBindings()})
      for (const ConstantBinding& b : bindings)
        if (b.Real) ProblemVariables.*b.Real = 1.5;
  }

  TempDir dir_;
};

TEST_F(ConstantListing, LengthUnitAndKindWordsFollowTheVariables) {
  struct Case {
    double conv;
    int kprob, rfMode, icylin;
    double xjfact;
    const char* text;
    int kind, rfFlag;
  };
  // CONV is the length of the unit in centimeters, 2.54 for inches. A small deviation is accepted:
  // 1.0000005 still counts as centimeters, while 1.000002 matches no unit and leaves the text
  // blank. The text is filled to 18 characters in each case.
  const Case cases[] = {
      {1.0000005, 1, 1, 1, 1.0, "cm(cm)centimeters ", 1, 1},
      {0.1, 1, 0, 0, 1.0, "mm(mm)millimeters ", 1, 0},
      {100.0, 0, 1, 1, 1.0, "m (m) meters      ", 0, 0},
      {2.54, 0, 0, 0, 0.0, "in(in)inches      ", -1, 0},
      {30.48, 1, 1, 0, 0.0, "ft(ft)feet        ", 1, 1},
      {1.000002, 1, 0, 0, 1.0, "                  ", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conv);
    ProblemVariables.CONV = c.conv;
    ProblemVariables.KPROB = c.kprob;
    ProblemVariables.RfModeIndicator = c.rfMode;
    ProblemVariables.ICYLIN = c.icylin;
    ProblemVariables.XJFACT = c.xjfact;
    LengthUnitName();
    EXPECT_EQ(LengthUnit.LengthUnitText, c.text);
    // With KPROB 1 the code is 1 whatever XJFACT is; with KPROB 0 it is 0 for XJFACT 1.0 and -1
    // for XJFACT 0.0.
    EXPECT_EQ(LengthUnit.ProblemKindCode, c.kind);
    // The flag follows RfModeIndicator in the RF problems; the static case with indicator 1 still
    // gives 0.
    EXPECT_EQ(LengthUnit.RfModeFlag, c.rfFlag);
    EXPECT_EQ(LengthUnit.CylindricalFlag, c.icylin);
  }
}

TEST_F(ConstantListing, UnitLineOnlyInTheSolverAndPostProcessorHeaders) {
  const std::string standard = "Coordinates and lengths have dimensions of centimeters.";
  const std::string nonstandard = "This problem uses a nonstandard length unit:";
  struct Case {
    int stage;
    double conv;
    bool standard, nonstandard;
  };
  for (const Case& c : {Case{3, 1.0000005, true, false}, Case{4, 1.0000005, true, false},
                        Case{3, 1.000002, false, true}, Case{4, 1.000002, false, true},
                        Case{2, 1.000002, false, false}, Case{2, 1.0, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.stage << " " << c.conv);
    ProblemVariables.CONV = c.conv;
    const std::vector<std::string> lines = List(c.stage, 0);
    EXPECT_EQ(Has(lines, standard), c.standard);
    EXPECT_EQ(Has(lines, nonstandard), c.nonstandard);
    // Five decimals show 1.000002 as 1.00000, so the printed value looks standard although the
    // unit is not.
    EXPECT_EQ(Has(lines, "CONV =     1.00000 cm."), c.nonstandard);
  }
}

TEST_F(ConstantListing, AlphabetizeChoosesNameOrderOverSlotOrder) {
  SetAllReals();
  RunSettings.ALPHABETIZE = 0;
  std::vector<std::string> names = RowNames(List(2, 0));
  // Position of a name among the rows; a name that is not listed gets the position after the last
  // row.
  auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  // Slot order puts DXMIN, slot 120, before DX1, slot 122. By name the order turns round, since
  // the digit 1 sorts before the letter M.
  EXPECT_LT(at("DXMIN"), at("DX1"));
  EXPECT_EQ(names.front(), "KPROB");

  RunSettings.ALPHABETIZE = 1;
  ProblemVariables.CCLMAXK = 6.0;
  names = RowNames(List(2, 0));
  ASSERT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_LT(at("DX1"), at("DXMIN"));
  EXPECT_LT(at("CCLDELK"), at("CCLMAXK"));
  EXPECT_LT(at("CCLMAXK"), at("CCLMINK"));
}

TEST_F(ConstantListing, RowsShowIntegersZeroAndSetRealsAndHideUnsetReals) {
  RunSettings.ALPHABETIZE = 0;
  // Zero is a set value and is listed as 0.0; only kUnsetReal hides a real, as for DYMIN below.
  ProblemVariables.DXMIN = 0.0;
  ProblemVariables.DYMIN = kUnsetReal;
  ProblemVariables.DX1 = -0.0125;
  ProblemVariables.NSEG = 12;
  // Slot 36 is NSEG. Its marker appears in the code column of the new style and after the name in
  // the old style.
  SetEntryMarker(ProblemConstantTable.ActiveConstantDictionary(36), 'N');
  const std::vector<std::string> lines = List(2, 0);
  EXPECT_TRUE(Has(lines, "MAXCY                    -1     Maximum number of cycles (-1: use default)"));
  EXPECT_TRUE(Has(lines, "NSEG       N             12     Number of boundary segments"));
  EXPECT_TRUE(Has(lines, "DXMIN                   0.0     Minimum X mesh interval (found by Trellan)"));
  EXPECT_TRUE(Has(lines, "DX1            -1.250000000E-02 First X mesh interval (at XMIN)"));
  const std::vector<std::string> names = RowNames(lines);
  EXPECT_EQ(std::count(names.begin(), names.end(), "DYMIN"), 0);

  RunSettings.OLDSTYLELIST = 1;
  const std::vector<std::string> old = List(2, 0);
  EXPECT_TRUE(Has(old, " 30           -1      MAXCY"));
  EXPECT_TRUE(Has(old, " 36           12      NSEG     N"));
  EXPECT_TRUE(Has(old, "120          0.0      DXMIN"));
  EXPECT_TRUE(Has(old, "122 -1.250000000E-02  DX1"));
}

TEST_F(ConstantListing, LevelAndStageSelectTheRows) {
  SetAllReals();
  for (int kprob : {1, 0}) {
    UseKind(kprob);
    // UseKind has just reset the constants, and unset reals would be missing from the rows
    // expected below.
    SetAllReals();
    struct Case {
      int stage, selection;
      std::set<int> levels;
    };
    // The selection changes the meaning of a stage: stage 4 lists levels 0 to 3 with selection 0,
    // but level 4 alone with selection 1.
    for (const Case& c : {Case{2, 0, {0, 1}}, Case{3, 1, {3}}, Case{4, 0, {0, 1, 2, 3}}, Case{4, 1, {4}}}) {
      SCOPED_TRACE(::testing::Message() << kprob << " " << c.stage << " " << c.selection);
      std::set<std::string> expected;
      for (int k = 1; k <= kConstantSlots; ++k) {
        // Blank entries are slots without a constant and give no row.
        const std::string& e = ProblemConstantTable.ActiveConstantDictionary(k);
        if (!IsBlank(e) && c.levels.count(ListLevel(e))) expected.insert(Trimmed(EntryName(e)));
      }
      const std::vector<std::string> names = RowNames(List(c.stage, c.selection));
      EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
      // The sets above would hide a name listed twice; the count does not.
      EXPECT_EQ(names.size(), expected.size());
    }
  }
  // The RF solver's closing list: the constants it computed.
  UseKind(1);
  SetAllReals();
  const std::vector<std::string> names = RowNames(List(3, 1));
  // The loop takes its expected names from the same dictionary as the listing, so a wrong level
  // there would go unnoticed; these names are written out to catch it.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"DKSQ", "ERG", "ICYCLE", "METHOD", "Q2I", "RESIK", "XK0", "XKSQ"}));
}

TEST_F(ConstantListing, HeadersPerStageAndStyle) {
  // Without title lines the problem file follows the description heading directly.
  ProblemTitle.TitleLineCount = 0;
  std::vector<std::string> lines = List(2, 0);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Problem description:");
  EXPECT_EQ(lines[2], "Problem file: /data/cells/CELL01.AF 2025-03-04 10:15:02");

  lines = List(1, 0);
  const std::vector<std::string> stageOne = {
      "", "Problem constants and variables.",
      "Letter N in the code column indicates a value supplied in the", "Trellan input file.", "",
      "Variable Code         Value     Description"};
  // The size is checked first because the range of six lines below would otherwise run past the
  // end.
  ASSERT_GE(lines.size(), stageOne.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), stageOne);

  RunSettings.OLDSTYLELIST = 1;
  lines = List(3, 1);
  const std::vector<std::string> computed = {"", "Problem CONs calculated by this code.", "", "CON        Value      Symbol"};
  ASSERT_GE(lines.size(), computed.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), computed);
}

// Whole listings, byte for byte.
TEST_F(ConstantListing, WholeListingsMatchTheirFixtures) {
  struct Case {
    const char* fixture;
    int kprob, stage, selection, alphabetize, oldStyle;
  };
  // The two cases differ in kind, stage, order and style at once: RF by name in the new style,
  // static by slot in the old one.
  for (const Case& c : {Case{"constant_listing_rf_stage3.txt", 1, 3, 0, 1, 0},
                        Case{"constant_listing_static_stage4_old.txt", 0, 4, 0, 0, 1}}) {
    SCOPED_TRACE(c.fixture);
    UseKind(c.kprob);
    RunSettings.ALPHABETIZE = c.alphabetize;
    RunSettings.OLDSTYLELIST = c.oldStyle;
    ProblemVariablesData& v = ProblemVariables;
    v.FMU0 = 4e-7 * v.PI;
    // The number is the square of the speed of light in meters per second, so EPS0 follows from 1
    // / (FMU0 c^2), about 8.854e-12.
    v.EPS0 = 1.0 / (v.FMU0 * 8.987551787368176e16);
    v.NREG = 9;
    v.LMAX = 41;
    v.KMAX = 121;
    v.IMAX = 123;
    // The product is 5289, IMAX times LMAX + 2.
    v.ITOT = 123 * 43;
    v.NSEG = 14;
    v.DXMIN = 0.025;
    v.DYMIN = 0.025;
    v.DX1 = 0.05;
    v.XMAXG = 9.7;
    v.YMAXG = 21.9;
    v.FREQ = 352.21;
    v.XJFACT = 0.0;
    v.XORG = kUnsetReal;  // hidden in both
    v.ZCTR = kUnsetReal;
    v.ENERGY = -3.5e-11;
    // The marker is the character at index 9 of an entry. Replacing exactly one character keeps
    // the entry's length, so the fields after it stay in their columns.
    ProblemConstantTable.ActiveConstantDictionary(4).replace(9, 1, "N");
    ProblemConstantTable.ActiveConstantDictionary(2).replace(9, 1, "K");
    const std::vector<std::string> lines = List(c.stage, c.selection);
    EXPECT_EQ(lines, ReadLines(std::string(QZ_TEST_DATA) + "/" + c.fixture));
  }
}

}  // namespace
}  // namespace qz
