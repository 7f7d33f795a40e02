/*
 * Checks how a number is given the narrowest format that still shows it, and how a set of numbers
 * gets one format that fits all of them. The chooser picks among an integer, a fixed and a
 * scientific descriptor and returns it as a blank-padded text, which ApplyFormat can then use.
 * FormatReals does this for each value by itself and leaves the texts in the global
 * FormattedValues slots, while FormatReal returns the text directly.
 */
#include "common/text/number_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text/fortran_format.h"
#include "common/text/text.h"

namespace qz {
namespace {

// The slots are global and a call leaves unused ones alone, so they are cleared before each test.
class NumberFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { FormattedValues = FormattedValuesData(); }
};

struct SlotCase {
  double value;
  // Blanks wanted in front of the number; they are part of the field, so 2 turns F5.1 into F7.1.
  int pad;
  const char* text;
  // Format reported along with the text. For zero the text is 0.0 while the reported format is
  // (f12.0), with or without a pad.
  const char* format;
};

TEST_F(NumberFormatTest, SingleValuesTakeTheShortestExactForm) {
  const SlotCase cases[] = {
      {352.2, 0, "352.2", "(0pF5.1)"},
      {352.2, 2, "  352.2", "(0pF7.1)"},
      {5.0, 0, "5", "(I1)"},
      {-5.0, 0, "-5", "(I2)"},
      {0.1, 0, "0.1", "(0pF3.1)"},
      {-0.25, 0, "-0.25", "(0pF5.2)"},
      {0.005, 0, "0.005", "(0pF5.3)"},
      {123.456, 0, "123.456", "(0pF7.3)"},
      {2.0 / 3.0, 0, "0.6666666666667", "(0pF15.13)"},
      {1e-5, 0, "1.0E-05", "(1pE7.1)"},
      {1e7, 0, "1.E+07", "(1pE6.0)"},
      {12345678.0, 0, "1.2345678E+07", "(1pE13.7)"},
      {0.0, 0, "0.0", "(f12.0)"},
      {0.0, 3, "   0.0", "(f12.0)"},
      // Scientific form keeps at most 12 significant digits.
      {1.0 / 3.0 * 1e-5, 0, "3.33333333333E-06", "(1pE17.11)"},
      {-1.0 / 3.0 * 1e9, 0, "-3.33333333333E+08", "(1pE18.11)"},
      // Within 1e-7 of an integer counts as integral and is truncated.
      {42.00000001, 0, "42", "(I2)"},
      {-1e-300, 0, "-1.0-300", "(1pE8.1)"},
  };
  for (const SlotCase& c : cases) {
    // One element more than there are values, because slots and formats count from 1.
    std::array<std::string, kFormattedValueCount + 1> formats;
    // No digit count is given here, so the default precision applies.
    FormatReals({c.value}, c.pad, std::nullopt, &formats);
    const std::string& slot = FormattedValues.Slot[1];
    EXPECT_EQ(slot.size(), kFormattedValueLength);
    // Trimmed takes off trailing blanks only; the leading ones of the pad remain and are compared.
    EXPECT_EQ(Trimmed(slot), c.text) << c.value;
    EXPECT_EQ(Trimmed(formats[1]), c.format) << c.value;
    EXPECT_EQ(formats[1].size(), kFormatTextLength);
    // The direct call must give the same text as the slot, without its trailing blanks.
    EXPECT_EQ(FormatReal(c.value, c.pad), c.text) << c.value;
  }
}

TEST_F(NumberFormatTest, FormatRealsFillsOnlyTheSlotsOfItsValues) {
  FormatReals({1.5, -2.0, 1e-5}, 1, 8);
  EXPECT_EQ(Trimmed(FormattedValues.Slot[1]), " 1.5");
  EXPECT_EQ(Trimmed(FormattedValues.Slot[2]), " -2");
  EXPECT_EQ(Trimmed(FormattedValues.Slot[3]), " 1.0E-05");
  // Eight significant digits leave four decimals for 1234.56789012, so it is rounded to 1234.5679.
  FormatReals({1234.56789012, 0.0}, 1, 8);
  EXPECT_EQ(Trimmed(FormattedValues.Slot[1]), " 1234.5679");
  EXPECT_EQ(Trimmed(FormattedValues.Slot[2]), " 0.0");
  // The second call had only two values, so this slot still holds the text of the first call.
  EXPECT_EQ(Trimmed(FormattedValues.Slot[3]), " 1.0E-05");
  EXPECT_TRUE(IsBlank(FormattedValues.Slot[4]));
  EXPECT_EQ(FormattedValues.Slot[4].size(), kFormattedValueLength);
}

TEST_F(NumberFormatTest, ValuesShownAlike) {
  const double reals[] = {1.5, 2.25, 10.0};
  std::string format = ChooseNumberFormat(std::span<const double>(reals));
  EXPECT_EQ(format.size(), kFormatTextLength);
  // 10.0 needs two digits before the point and 2.25 two behind it; with the point that makes 5
  // columns.
  EXPECT_EQ(Trimmed(format), "(0pF5.2)");
  EXPECT_EQ(fortran::ApplyFormat(format, 1.5), " 1.50");
  EXPECT_EQ(fortran::ApplyFormat(format, 2.25), " 2.25");
  EXPECT_EQ(fortran::ApplyFormat(format, 10.0), "10.00");

  // A negative value gives every field its sign column; the pad comes first.
  const double mixed[] = {-0.5, 100.125};
  // Three digits, the point and three decimals make 7 columns; the sign adds one and the pad
  // another.
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const double>(mixed), 1)), "(0pF9.3)");
  // One value far below the largest forces the scientific form.
  const double spread[] = {1e-10, 2.5};
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const double>(spread))), "(1pE7.1)");
}

TEST_F(NumberFormatTest, DigitCountKeepsArraysOutOfTheIntegerForm) {
  const double integral[] = {1.0, 2.0, 3.0};
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const double>(integral))), "(I1)");
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const double>(integral), 0, 13)), "(0pF3.1)");
  // A single real decides by its magnitude alone.
  EXPECT_EQ(Trimmed(ChooseNumberFormat(5.0, 0, 8)), "(I1)");
  EXPECT_EQ(Trimmed(ChooseNumberFormat(1e-8)), "(1pE7.1)");
  const double tiny[] = {1e-8};
  // As an array, 1e-8 lies within 1e-7 of an integer and counts as 0, whereas the same value
  // passed singly gets the scientific form.
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const double>(tiny))), "(I1)");
  // Fewer digits round the fixed form.
  EXPECT_EQ(FormatReal(3.14159265358979, 0, 4), "3.142");
  // With no decimals left to trim the fixed form stands as chosen: no
  // decimal is added back, even for an array under a digit count.
  const double wide[] = {12345.6, 2.5};
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const double>(wide), 0, 3)), "(0pF6.0)");
}

TEST_F(NumberFormatTest, OtherValueSources) {
  const std::int32_t ints[] = {-7, 120};
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const std::int32_t>(ints))), "(I4)");
  // With a digit count the integers are shown as reals: 120.0 takes five columns and the sign of
  // -7 a sixth.
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const std::int32_t>(ints), 0, 13)), "(0pF6.1)");
  const float floats[] = {0.5f, 0.25f};
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const float>(floats))), "(0pF4.2)");
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::int32_t{42})), "(I2)");
  // A single integer heeds the digit count, unlike a single real: 42.0 in four columns and a pad
  // of two.
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::int32_t{42}, 2, 13)), "(0pF6.1)");
  std::vector<double> none;
  std::string blank = ChooseNumberFormat(std::span<const double>(none));
  // Without values there is nothing to choose, and the result is a blank text of the usual length.
  EXPECT_EQ(blank, std::string(kFormatTextLength, ' '));
}

TEST_F(NumberFormatTest, ZeroFormatKeepsItsBlank) {
  const double zeros[] = {0.0, -0.0};
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const double>(zeros))), "(0pF3 .1)");
  // A pad is added to the width of 3, and this form has no blank before the point.
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const double>(zeros), 7)), "(0pF10.1)");
  EXPECT_EQ(Trimmed(ChooseNumberFormat(0.0)), "(0pF3 .1)");
  EXPECT_EQ(fortran::ApplyFormat(ChooseNumberFormat(0.0), 0.0), "0.0");
}

// A value just below a power of ten that rounds up at the chosen decimals
// gets one more integer digit instead of a field of asterisks.
TEST_F(NumberFormatTest, RoundingUpToAPowerOfTenStillFits) {
  EXPECT_EQ(FormatReal(9.99999999999999), "10.");
  EXPECT_EQ(Trimmed(ChooseNumberFormat(9.99999999999999)), "(0pF3.0)");
  EXPECT_EQ(FormatReal(-9.99999999999999), "-10.");
  EXPECT_EQ(FormatReal(999999.9999999999), "1000000.");
  EXPECT_EQ(FormatReal(0.9999999999999999), "1.0");
  // Three digits leave two decimals, at which 9.996 becomes 10.00; the trailing zeros are then
  // taken off.
  EXPECT_EQ(FormatReal(9.996, 0, 3), "10.");
  const double pair[] = {-9.99999999999999, 1.5};
  // The shared width has room for the sign and the extra digit: -10.0 needs 5 columns.
  EXPECT_EQ(Trimmed(ChooseNumberFormat(std::span<const double>(pair))), "(0pF5.1)");
  // Values that do not round up keep their digits.
  EXPECT_EQ(FormatReal(9.9999999), "9.9999999");
}

// The digits are written without grouping into a fixed 12 characters. The smallest 32-bit integer
// gives NAN, as its magnitude is no 32-bit integer.
TEST_F(NumberFormatTest, IntegerTexts) {
  const struct {
    std::int32_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {-7, "-7"},
               {999, "999"},
               {-1000, "-1000"},
               {1000000, "1000000"},
               {1002003, "1002003"},
               {-2147483647, "-2147483647"},
               {-2147483648, "NAN"}};
  for (const auto& c : cases) {
    std::string text = IntegerText(c.value);
    EXPECT_EQ(text.size(), 12u);
    EXPECT_EQ(Trimmed(text), c.text);
    EXPECT_EQ(IntegerTextTrimmed(c.value), c.text);
  }
}

}  // namespace
}  // namespace qz
