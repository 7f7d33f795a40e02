/*
 * Checks the table of problem constants, the two dictionaries that name its slots and the bindings
 * that tie slots to members of ProblemVariables. A slot has a real half and an integer half;
 * packing copies members into these halves and unpacking copies them back, with KPROB choosing the
 * RF map (1) or the static map (0). Since all of this is program-wide state, the fixture renews it
 * before each test. A test normally resets the constants, changes some members, packs, and then
 * looks at the table or unpacks it again.
 */
#include "common/problem/problem_constants.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <string>

#include "common/run/settings.h"
#include "common/text/text.h"

namespace qz {
namespace {

class ProblemConstants : public ::testing::Test {
 protected:
  void SetUp() override {
    RunSettings = RunSettingsData();
    ProblemConstantTable = ProblemConstantTableData();
    // Tests write marks into these dictionaries, so they have to be renewed along with the
    // variables.
    FixedConstantDictionaries = FixedConstantDictionariesData();
    ProblemVariables = ProblemVariablesData();
    WorkingValues = WorkingValuesData();
    ExtraProblemValues = ExtraProblemValuesData();
    // PI and CLIGHT are set after the structure is replaced; the ASCALE expected after a reset is
    // a product of these two values.
    ProblemVariables.PI = 4.0 * std::atan(1.0);
    ProblemVariables.CLIGHT = 2.99792458e10;
  }
};

// A blank entry means that the dictionary gives the slot no name.
bool Named(const std::string& entry) { return !IsBlank(entry); }

TEST_F(ProblemConstants, DictionariesHoldTheirSlotsInTheEntryLayout) {
  const SlotTexts& rf = FixedConstantDictionaries.RfConstantDictionary;
  const SlotTexts& st = FixedConstantDictionaries.StaticConstantDictionary;
  int same = 0, different = 0, rfOnly = 0, staticOnly = 0;
  std::set<std::string> names;
  for (int k = 1; k <= kConstantSlots; ++k) {
    for (const SlotTexts* dictionary : {&rf, &st}) {
      const std::string& e = (*dictionary)(k);
      // Columns count from 0: the name fills 0 to 7, the marker is at 9, the type at 10 and the
      // list level at 12. Columns 8 and 13 stay blank. Tests below compare whole entries, so a
      // shift by one column shows up at once.
      ASSERT_EQ(e.size(), 14u) << k;
      EXPECT_EQ(e[8], ' ') << k;
      EXPECT_EQ(EntryMarker(e), ' ') << k;
      EXPECT_EQ(e[13], ' ') << k;
      EXPECT_TRUE(EntryType(e) == 'I' || EntryType(e) == ' ') << k;
      // The cast is needed because isdigit is undefined for negative char values.
      EXPECT_TRUE(e[12] == ' ' || std::isdigit(static_cast<unsigned char>(e[12]))) << k;
    }
    EXPECT_EQ(RfConstantDescriptions(k).size(), 48u);
    EXPECT_EQ(StaticConstantDescriptions(k).size(), 48u);
    const bool r = Named(rf(k)), s = Named(st(k));
    // Sorts the slots into four groups by who names them. Slots blank in both dictionaries fall
    // into none, and the counts below pin the groups down.
    if (r && s && EntryName(rf(k)) == EntryName(st(k))) ++same;
    else if (r && s) ++different;
    else if (r) ++rfOnly;
    else if (s) ++staticOnly;
    if (r) names.insert(Trimmed(EntryName(rf(k))));
    if (s) names.insert(Trimmed(EntryName(st(k))));
  }
  EXPECT_EQ(same, 54);
  EXPECT_EQ(different, 61);
  EXPECT_EQ(rfOnly, 19);
  EXPECT_EQ(staticOnly, 5);
  // A shared name counts once and a slot with two different names counts twice, so the set must
  // hold 54 + 122 + 19 + 5 = 200 names. A name used in two slots would make it smaller.
  EXPECT_EQ(names.size(), 54u + 2 * 61u + 19u + 5u);  // no name in two slots

  // Entries and descriptions exactly as transcribed, blank entries included.
  EXPECT_EQ(rf(1), "KPROB     I1  ");
  EXPECT_EQ(rf(7), "FREQD      4  ");
  EXPECT_EQ(rf(19), "ICYLIN    I3  ");
  EXPECT_EQ(st(19), "ICYLIN    I   ");
  EXPECT_EQ(rf(20), "HMAX       04 ");
  EXPECT_EQ(rf(26), "SLOSS         ");
  EXPECT_EQ(rf(31), "METHOD    I03 ");
  EXPECT_EQ(rf(76), "ENERGY     04 ");
  EXPECT_EQ(st(76), "ENERGY     03 ");
  EXPECT_EQ(rf(88), "RESIDA     09 ");
  EXPECT_EQ(rf(34), "ICORNER1  I   ");
  EXPECT_EQ(st(6), "MODE      I3  ");
  EXPECT_EQ(rf(49), "NHSTEM    I   ");
  // Slot 49 has no static name but does have a static description. A static pack still stores
  // StaticHalfStemCount in its integer half.
  EXPECT_EQ(st(49), std::string(14, ' '));
  EXPECT_EQ(Trimmed(StaticConstantDescriptions(49)), "Number of half stems");
  EXPECT_EQ(rf(64), std::string(14, ' '));
  EXPECT_EQ(Trimmed(RfConstantDescriptions(64)), "Starting resonant frequency for search");
  EXPECT_EQ(Trimmed(RfConstantDescriptions(1)), "Problem type indicator (Quazel)");
  EXPECT_EQ(Trimmed(StaticConstantDescriptions(1)), "Problem type indicator (Torvel)");
  EXPECT_EQ(Trimmed(StaticConstantDescriptions(85)), "Convergence PARAMETER: air, interface points");
  EXPECT_EQ(Trimmed(StaticConstantDescriptions(98)), "X coordinate center of harmonic analysis circle");
  EXPECT_EQ(Trimmed(RfConstantDescriptions(14)), "Drive point index = IRLAX(NPINP)");
  EXPECT_EQ(Trimmed(StaticConstantDescriptions(14)), "");
}

TEST_F(ProblemConstants, MapsBindExactlyTheNamedSlotsOfTheirDictionary) {
  struct Case {
    std::span<const ConstantBinding> bindings;
    const SlotTexts* dictionary;
  };
  for (const Case& c : {Case{RfConstantBindings(), &FixedConstantDictionaries.RfConstantDictionary},
                        Case{StaticConstantBindings(), &FixedConstantDictionaries.StaticConstantDictionary}}) {
    std::set<int> slots;
    for (const ConstantBinding& b : c.bindings) {
      const std::string& e = (*c.dictionary)(b.Slot);
      EXPECT_EQ(Trimmed(EntryName(e)), b.Name) << b.Slot;
      EXPECT_EQ(b.Integer != nullptr, EntryType(e) == 'I') << b.Name;
      // Exactly one of the two member pointers is set. With both or neither, the two null tests
      // would be equal and the check would fail.
      EXPECT_NE(b.Integer == nullptr, b.Real == nullptr) << b.Name;
      // insert reports false for a slot that is already in the set, which catches two bindings for
      // one slot.
      EXPECT_TRUE(slots.insert(b.Slot).second) << b.Slot;
    }
    // Works in both directions: a named slot without a binding fails, and so does a binding to a
    // blank slot.
    for (int k = 1; k <= kConstantSlots; ++k) EXPECT_EQ(slots.count(k) == 1, Named((*c.dictionary)(k))) << k;
  }
}

TEST_F(ProblemConstants, ResetAndRfPackFillOnlyTheNamedHalves) {
  ProblemConstantTable.ActiveConstantDictionary = FixedConstantDictionaries.RfConstantDictionary;
  // Both copies get the mark. Copying the fixed dictionary over the active one would therefore
  // carry the mark along, so the reset must also blank it in the active copy.
  SetEntryMarker(ProblemConstantTable.ActiveConstantDictionary(9), 'N');
  SetEntryMarker(FixedConstantDictionaries.RfConstantDictionary(9), 'N');
  SetListLevel(ProblemConstantTable.ActiveConstantDictionary(74), '3');
  // Leftover numbers in both halves of slot 10. After the reset and the pack they must have given
  // way to kUnsetReal and -1.
  ProblemConstantTable.ConstantReal(10) = 5.0;
  ProblemConstantTable.ConstantInteger(10) = 5;
  ProblemVariables.FREQ = 812.5;
  ProblemVariables.RfModeIndicator = 1;
  ProblemVariables.NDRI = 77;

  ResetProblemConstants();
  EXPECT_EQ(ProblemVariables.FREQ, 812.5);  // results are not reset
  EXPECT_EQ(ProblemVariables.KPROB, 1);
  EXPECT_EQ(ProblemVariables.MAXCY, -1);
  EXPECT_EQ(ProblemVariables.ENORM, 1e6);
  EXPECT_EQ(ProblemVariables.RMASS, -2.0);
  // atan(1) * 4 is pi, and 4e-8 * 2.99792458e10 is about 1199.17; their product is about 3767.303,
  // the figure checked next.
  EXPECT_DOUBLE_EQ(ProblemVariables.ASCALE, std::atan(1.0) * 4.0 * 4e-8 * 2.99792458e10);
  EXPECT_NEAR(ProblemVariables.ASCALE, 3767.303, 1e-3);
  const SlotTexts& active = ProblemConstantTable.ActiveConstantDictionary;
  EXPECT_EQ(EntryMarker(active(9)), ' ');
  EXPECT_EQ(EntryMarker(FixedConstantDictionaries.RfConstantDictionary(9)), 'N');  // run-wide mark stays
  EXPECT_EQ(active(42), "RS          4 ");
  EXPECT_EQ(active(74), "ASCALE        ");
  EXPECT_EQ(ListLevel(active(74)), 0);

  PackProblemConstants();
  const ProblemConstantTableData& t = ProblemConstantTable;
  for (int k : {10, 64}) {
    EXPECT_EQ(t.ConstantInteger(k), -1) << k;
    EXPECT_EQ(t.ConstantReal(k), kUnsetReal) << k;
    EXPECT_TRUE(IsUnset(t.ConstantReal(k)));
  }
  // Slot 9 uses both halves at once: the real half holds 1.0 and the integer half
  // LowestMaterialTableNumber, here -3. Code that handles one half must leave the other alone.
  EXPECT_EQ(t.ConstantReal(9), 1.0);
  EXPECT_EQ(t.ConstantInteger(9), -3);
  EXPECT_EQ(t.ConstantInteger(6), 1);
  EXPECT_EQ(t.ConstantInteger(7), 4);
  EXPECT_EQ(t.ConstantInteger(8), 2);
  EXPECT_EQ(t.ConstantInteger(14), 77);
  EXPECT_EQ(t.ConstantInteger(92), 100);
  EXPECT_EQ(t.ConstantInteger(49), 1);  // NHSTEM
  // In an RF problem the real half of slot 65 is FREQ; in a static one the same half is STOTA.
  EXPECT_EQ(t.ConstantReal(65), 812.5);
  EXPECT_EQ(t.ConstantInteger(65), -1);
}

TEST_F(ProblemConstants, StaticPackWritesStaticNamesAndLeavesRfOnlyRealHalves) {
  ResetProblemConstants();
  ProblemVariables.KPROB = 0;
  ProblemVariables.NDRI = 12;
  ProblemVariables.StaticHalfStemCount = 3;
  // HMAX and EZERO belong to the RF map. They get real values here so that a static pack that let
  // them through would be seen in the unset slots below.
  ProblemVariables.HMAX = 9.0;
  ProblemVariables.EZERO = 9.0;
  ProblemVariables.STOTA = 2.5;
  PackProblemConstants();
  const ProblemConstantTableData& t = ProblemConstantTable;
  EXPECT_EQ(t.ConstantInteger(14), 12);
  EXPECT_EQ(t.ConstantInteger(49), 3);
  EXPECT_EQ(t.ConstantInteger(6), -2);  // MODE
  EXPECT_EQ(t.ConstantReal(65), 2.5);
  EXPECT_EQ(t.ConstantInteger(1), 0);
  for (int k : {20, 32, 34, 35, 97, 100, 104, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138})
    EXPECT_EQ(t.ConstantReal(k), kUnsetReal) << k;
}

TEST_F(ProblemConstants, UnpackUsesTheMapOfTheVariableAndSetsKprobLast) {
  ResetProblemConstants();
  ProblemVariables.STOTA = 4.0;
  PackProblemConstants();
  // The table now says static while the variable still says RF. Unpacking goes by the variable as
  // it was at the call, so slot 65 lands in FREQ, STOTA keeps 4.0, and integer 6 goes to
  // RfModeIndicator, not MODE. KPROB turns 0 last; setting it earlier would switch maps halfway.
  ProblemConstantTable.ConstantInteger(1) = 0;
  ProblemConstantTable.ConstantReal(65) = 1300.0;
  ProblemConstantTable.ConstantInteger(6) = 1;
  ProblemConstantTable.ConstantInteger(9) = 0;
  UnpackProblemConstants();
  EXPECT_EQ(ProblemVariables.FREQ, 1300.0);
  EXPECT_EQ(ProblemVariables.STOTA, 4.0);
  EXPECT_EQ(ProblemVariables.RfModeIndicator, 1);
  EXPECT_EQ(ProblemVariables.MODE, -2);
  EXPECT_EQ(ProblemVariables.LowestMaterialTableNumber, 0);
  EXPECT_EQ(ProblemVariables.KPROB, 0);
}

// Gives every variable of both maps and every riding variable its own value.
void SetDistinctValues() {
  // Numbers count up from 11, and reals get an extra 0.25, which is exact in binary and keeps them
  // apart from the integers. A member found in both maps keeps the later number.
  int n = 10;
  for (auto bindings : {RfConstantBindings(), StaticConstantBindings()}) {
    for (const ConstantBinding& b : bindings) {
      if (b.Integer)
        ProblemVariables.*b.Integer = ++n;
      else
        ProblemVariables.*b.Real = ++n + 0.25;
    }
  }
  ProblemVariablesData& v = ProblemVariables;
  v.MaterialCount = ++n;
  v.MaterialTableCount = ++n;
  v.LowestMaterialTableNumber = ++n;
  v.RfModeIndicator = ++n;
  v.StaticHalfStemCount = ++n;
  v.NDRI = ++n;
  v.ExtraValueCount = 100;  // always 100 once packed
}

void ExpectSameVariables(const ProblemVariablesData& a, const ProblemVariablesData& b) {
  // Walks both maps whatever the kind of problem, so a pack or unpack that disturbs a member of
  // the other kind fails as well.
  for (auto bindings : {RfConstantBindings(), StaticConstantBindings()}) {
    for (const ConstantBinding& c : bindings) {
      if (c.Integer)
        EXPECT_EQ(a.*c.Integer, b.*c.Integer) << c.Name;
      else
        EXPECT_EQ(a.*c.Real, b.*c.Real) << c.Name;
    }
  }
  for (int ProblemVariablesData::*m :
       {&ProblemVariablesData::MaterialCount, &ProblemVariablesData::MaterialTableCount,
        &ProblemVariablesData::LowestMaterialTableNumber, &ProblemVariablesData::ExtraValueCount,
        &ProblemVariablesData::RfModeIndicator, &ProblemVariablesData::StaticHalfStemCount})
    EXPECT_EQ(a.*m, b.*m);
}

TEST_F(ProblemConstants, PackUnpackRoundTripChangesNoVariableInEitherKind) {
  for (int kprob : {1, 0}) {
    SCOPED_TRACE(kprob);
    ResetProblemConstants();
    SetDistinctValues();
    // Comes after SetDistinctValues, which gives KPROB an arbitrary number, and before packing,
    // which needs 0 or 1 to choose a map.
    ProblemVariables.KPROB = kprob;
    for (int k = 1; k <= kWorkingValueCount; ++k) WorkingValues.W(k) = 0.5 * k;
    // An impossible tolerance, so the check below can tell that unpacking the extra values
    // computed it anew.
    WorkingValues.AbscissaTolerance = -1.0;
    const ProblemVariablesData before = ProblemVariables;
    const WorkingValuesData workingBefore = WorkingValues;

    PackProblemConstants();
    UnpackProblemConstants();
    UnpackExtraValues();

    ExpectSameVariables(ProblemVariables, before);
    for (int k = 1; k <= kWorkingValueCount; ++k) EXPECT_EQ(WorkingValues.W(k), workingBefore.W(k));
    for (int k = kWorkingValueCount + 1; k <= kExtraValueSlots; ++k) EXPECT_EQ(ExtraProblemValues(k), 0.0);
    // The fill above gives W(40) = 20 and W(41) = 20.5, and the tolerance is the root of their
    // product. W(34) = 17 and W(35) = 17.5 come back as the point match tolerances.
    EXPECT_EQ(WorkingValues.AbscissaTolerance, std::sqrt(20.0 * 20.5));
    EXPECT_EQ(WorkingValues.PointMatchToleranceX(), 17.0);
    EXPECT_EQ(WorkingValues.PointMatchToleranceY(), 17.5);
  }
}

TEST_F(ProblemConstants, ChooseNormalizationTakesTheFirstMatchingCase) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Inputs are scaled by 1e6: 2.5 becomes 2.5e6. NORM 0 goes with EZERO and NORM 1 with EZEROT.
  // With neither input usable, the setting still decides which of them gets the default 1e6, but
  // with one positive and one negative the default goes to EZERO even under "E0T".
  struct Case {
    double e0, e0t;
    const char* setting;
    double ezero, ezerot;
    int norm;
  };
  const double keep = -7.0;  // the value a case does not name keeps
  const Case cases[] = {
      {2.0, 3.0, "", 2e6, keep, 0},            // both given: E0 unless the setting says E0T
      {2.0, 3.0, "E0", 2e6, keep, 0},
      {2.0, 3.0, "E0T", keep, 3e6, 1},
      {kUnsetReal, kUnsetReal, "E0T", keep, 1e6, 1},  // neither given
      {0.0, -1.0, "", 1e6, keep, 0},
      {nan, nan, "E0T", keep, 1e6, 1},
      {2.5, 0.0, "E0T", 2.5e6, keep, 0},        // only E0
      {2.5, kUnsetReal, "", 2.5e6, keep, 0},
      {0.0, 3.0, "", keep, 3e6, 1},             // only E0T
      {kUnsetReal, 3.0, "", keep, 3e6, 1},
      {-1.0, 3.0, "E0T", 1e6, keep, 0},         // one positive, the other negative
      {2.0, -4.0, "", 1e6, keep, 0},
      {nan, 3.0, "", 1e6, keep, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.e0 << " " << c.e0t << " " << c.setting);
    RunSettings.NORMALIZATION = c.setting;
    // Refilled before each case, so a member the case should leave alone must still hold -7, and
    // NORM must have moved away from -5.
    ProblemVariables.EZERO = keep;
    ProblemVariables.EZEROT = keep;
    ProblemVariables.NORM = -5;
    ChooseNormalization(c.e0, c.e0t);
    EXPECT_EQ(ProblemVariables.EZERO, c.ezero);
    EXPECT_EQ(ProblemVariables.EZEROT, c.ezerot);
    EXPECT_EQ(ProblemVariables.NORM, c.norm);
  }
}

TEST_F(ProblemConstants, EntryColumnsReadAndWrite) {
  std::string e = "RESIDA     09 ";
  EXPECT_EQ(EntryName(e), "RESIDA  ");
  EXPECT_EQ(ListLevel(e), 9);
  // Clears column 12 alone: the 0 in column 11 stays in the text, and a blank level reads back as
  // 0.
  SetListLevel(e, ' ');
  SetEntryMarker(e, 'K');
  EXPECT_EQ(e, "RESIDA   K 0  ");
  EXPECT_EQ(ListLevel(e), 0);
  EXPECT_EQ(EntryMarker(e), 'K');
  // The unset test allows a narrow band around -1e99: 0.5e84 away still counts as unset, 2e84 does
  // not. Doubles of this size lie about 1.2e83 apart, so neither offset is lost in the addition.
  EXPECT_FALSE(IsUnset(-1e99 + 2e84));
  EXPECT_TRUE(IsUnset(-1e99 + 0.5e84));
}

}  // namespace
}  // namespace qz
