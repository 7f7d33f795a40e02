// Edit descriptors against the fields gfortran writes for the same values.
#include "common/text/fortran_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace qz::fortran {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A row holds one descriptor, one value and the whole field they must give. Blanks count, so a
// right number in the wrong column or in a field of the wrong width also fails.
struct RealCase {
  // Descriptor without its parentheses; a scale factor stands in front of it, as in 2PF8.3.
  const char* format;
  double value;
  const char* expected;
};

// Every expected text was written by gfortran with the same descriptor.
const RealCase kRealCases[] = {
    // F: rounding of the exact binary value, ties to even.
    {"F8.3", 3.14159, "   3.142"},
    {"F5.2", 0.125, " 0.12"},
    {"F5.2", 0.375, " 0.38"},
    {"F3.0", 2.5, " 2."},
    {"F3.0", 3.5, " 4."},
    {"F4.1", 0.35, " 0.3"},
    {"F6.2", 99.996, "100.00"},
    // F: the zero before the point only when there is room; "0." at least.
    {"F3.2", 0.5, ".50"},
    {"F4.2", -0.5, "-.50"},
    {"F2.0", 0.3, "0."},
    {"F1.0", 0.3, "*"},
    {"F2.1", 0.0, ".0"},
    // F: negative values rounding to zero keep the sign.
    {"F5.2", -0.001, "-0.00"},
    {"F5.2", -0.0, "-0.00"},
    {"F10.1", -1e-300, "      -0.0"},
    // F: overflow and large values.
    {"F5.0", -123.4, "-123."},
    {"F4.0", -123.4, "****"},
    {"F5.2", 99.996, "*****"},
    {"F8.3", 1e20, "********"},
    {"F30.3", 1e20, "     100000000000000000000.000"},
    // F with a scale factor (rounding after the shift, ties to even).
    {"2PF8.3", 1.2345, " 123.450"},
    {"-1PF8.3", 1.2345, "   0.123"},
    {"-2PF6.0", 250.0, "    2."},
    {"-2PF6.0", 251.0, "    3."},
    {"-3PF6.0", -499.0, "   -0."},
    // E.
    {"E12.4", 123.456, "  0.1235E+03"},
    {"E9.4", 123.456, ".1235E+03"},
    {"E10.4", -123.456, "-.1235E+03"},
    {"E12.4", 0.0, "  0.0000E+00"},
    {"E12.4", -0.0, " -0.0000E+00"},
    {"E12.4", 0.99995, "  0.1000E+01"},
    {"E12.4", 1e100, "  0.1000+101"},
    {"E12.4", 1e-100, "  0.1000E-99"},
    {"E12.4", 4.9e-324, "  0.4941-323"},
    {"E12.4E3", 1e-300, " 0.1000E-299"},
    {"E12.4E1", 1e10, "************"},
    // kP E.
    {"1PE12.4", 123.456, "  1.2346E+02"},
    {"1PE6.0", 1e7, "1.E+07"},
    {"1PE5.0", 1e7, "*****"},
    {"1PE16.4", 1e-100, "      1.0000-100"},
    {"2PE12.4", 123.456, "  12.346E+01"},
    {"2PE12.4", 0.0, "  00.000E+00"},
    {"-1PE12.4", 123.456, "  0.0123E+04"},
    // ES.
    {"ES12.4", -0.00123456, " -1.2346E-03"},
    {"ES10.4", -0.00123456, "**********"},
    {"ES8.0", 123.0, "  1.E+02"},
    {"ES12.4E3", 1e100, " 1.0000E+100"},
    // G: F editing with trailing blanks in [0.1, 10^d) after rounding.
    {"G12.4", 123.456, "   123.5    "},
    {"G12.4", 0.099996, "  0.1000    "},
    {"G12.4", 0.09999, "  0.9999E-01"},
    {"G12.4", 9999.4, "   9999.    "},
    {"G12.4", 9999.6, "  0.1000E+05"},
    {"G12.4", 0.0, "   0.000    "},
    {"G12.4", -0.0, "  -0.000    "},
    {"G12.4E3", 1.5, "  1.500     "},
    {"G8.4", 1.5, "********"},
    {"1PG12.4", 1.5, "   1.500    "},
    {"2PG12.4", 1e-10, "  10.000E-11"},
    // NaN and infinities.
    {"F10.3", kNaN, "       NaN"},
    {"F2.3", kNaN, "**"},
    {"E12.4", -kInf, "   -Infinity"},
    {"F8.3", kInf, "Infinity"},
    {"F8.3", -kInf, "    -Inf"},
    {"F3.0", -kInf, "***"},
};

TEST(FortranFormat, RealDescriptorsWriteAsGfortran) {
  for (const RealCase& c : kRealCases) {
    // The rows leave out the parentheses that belong to a format text, so they are added here.
    std::string format = std::string("(") + c.format + ")";
    EXPECT_EQ(ApplyFormat(format, c.value), c.expected) << c.format << " of " << c.value;
  }
}

// The parts come in the order value, width, decimals. F then takes the scale, while E and G take
// the exponent digits first and the scale last. Swapping the last two still compiles, as both are
// plain integers.
TEST(FortranFormat, DirectCallsTakeDescriptorParts) {
  EXPECT_EQ(F(1.2345, 8, 3, 2), " 123.450");
  EXPECT_EQ(F(-0.5, 4, 2), "-.50");
  EXPECT_EQ(E(123.456, 12, 4), "  0.1235E+03");
  // The mantissa is below one, so 1e-300 is written as 0.1 times 10 to the power -299.
  EXPECT_EQ(E(1e-300, 12, 4, 3), " 0.1000E-299");
  // Zero exponent digits stand for a descriptor without an exponent width. Scale 1 puts one digit
  // before the point and keeps four behind it, so five digits show instead of the four at scale 0.
  EXPECT_EQ(E(123.456, 12, 4, 0, 1), "  1.2346E+02");
  EXPECT_EQ(ES(1e100, 12, 4, 3), " 1.0000E+100");
  EXPECT_EQ(G(1.5, 12, 4, 3), "  1.500     ");
  EXPECT_EQ(G(1e-10, 12, 4, 0, 2), "  10.000E-11");
}

// The optional third argument is the least number of digits. Zeros fill up to it and the sign
// needs a column of its own: -7 with three digits is -007, which fits a width of 5 but not of 3.
TEST(FortranFormat, IntegerDescriptorsWriteAsGfortran) {
  // The magnitude of this value is one more than the largest std::int64_t, so negating it in the
  // same type would overflow.
  const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(I(42, 5), "   42");
  EXPECT_EQ(I(-42, 5), "  -42");
  EXPECT_EQ(I(-42, 2), "**");
  EXPECT_EQ(I(0, 1), "0");
  EXPECT_EQ(I(-7, 5, 3), " -007");
  EXPECT_EQ(I(12, 5, 5), "00012");
  // Zero with a least digit count of 0 has no digits at all, so the field stays blank.
  EXPECT_EQ(I(0, 5, 0), "     ");
  EXPECT_EQ(I(0, 5, 1), "    0");
  EXPECT_EQ(I(-7, 3, 3), "***");
  EXPECT_EQ(I(kMin, 20), "-9223372036854775808");
  // Nineteen digits and a sign need 20 columns.
  EXPECT_EQ(I(kMin, 19), std::string(19, '*'));
}

// A text shorter than the field is moved to its right edge; a longer one keeps its leftmost
// characters and gives no asterisks.
TEST(FortranFormat, CharacterFieldsAlignRightOrCut) {
  EXPECT_EQ(A("abc", 5), "  abc");
  EXPECT_EQ(A("abc", 3), "abc");
  EXPECT_EQ(A("abc", 2), "ab");
}

// Descriptors that Fortran rejects at run time fill the field with asterisks;
// a zero width writes nothing.
TEST(FortranFormat, RejectedDescriptorsGiveAsterisks) {
  // With no decimals and no scale there would be no digit to write, however wide the field is.
  EXPECT_EQ(E(123.0, 8, 0), "********");
  // With four decimals the scale must lie between -3 and 5; this call and the next use the first
  // value outside on either side.
  EXPECT_EQ(E(123.456, 12, 4, 0, 6), std::string(12, '*'));
  EXPECT_EQ(E(123.456, 12, 4, 0, -4), std::string(12, '*'));
  EXPECT_EQ(G(1.5, 12, 0), std::string(12, '*'));
  EXPECT_EQ(I(7, 3, 5), "***");
  EXPECT_EQ(F(1.0, 0, 0), "");
}

TEST(FortranFormat, SystemFormatTexts) {
  // A real under an integer descriptor is cut toward zero, not rounded: 5.9 gives 5 and -5.9 gives
  // -5.
  EXPECT_EQ(ApplyFormat("(I7)", 5.9), "      5");
  EXPECT_EQ(ApplyFormat("(I7)", -5.9), "     -5");
  EXPECT_EQ(ApplyFormat("(0pF5.2)", 1.5), " 1.50");
  EXPECT_EQ(ApplyFormat("(1pE7.1)", 1e-5), "1.0E-05");
  EXPECT_EQ(ApplyFormat("(f12.0)", 0.0), "          0.");
  // Blanks inside a descriptor do not count. ChooseNumberFormat returns this very text for zeros,
  // so it must stay readable.
  EXPECT_EQ(ApplyFormat("(0pF3 .1)", 0.0), "0.0");
  EXPECT_EQ(ApplyFormat(" ( 0 P f 5 . 2 )        ", -0.25), "-0.25");
  EXPECT_EQ(ApplyFormat("(1PE13.7)", 12345678.0), "1.2345678E+07");
  EXPECT_EQ(ApplyFormat("(es12.4e3)", 1e100), " 1.0000E+100");
  // A value with no integer counterpart, too large or NaN, fills the field with asterisks.
  EXPECT_EQ(ApplyFormat("(I3)", 1e300), "***");
  EXPECT_EQ(ApplyFormat("(I3)", kNaN), "***");
}

TEST(FortranFormat, TextsThatAreNoFormat) {
  for (const char* text :
       {"", "        ", "()", "(X5)", "(F5)", "(0pI5)", "(F5.2", "(F5.2)x", "(pF5.2)", "(E12.4E)", "(F5.-2)"}) {
    EXPECT_FALSE(ParseFormat(text).has_value()) << text;
    // A text that does not parse gives an empty string, not asterisks: without a descriptor there
    // is no width to fill.
    EXPECT_EQ(ApplyFormat(text, 1.0), "") << text;
  }
  std::optional<EditDescriptor> f = ParseFormat("(-2pe12.4e3)");
  // Stops the test here if nothing was parsed, as the lines below dereference the optional.
  ASSERT_TRUE(f.has_value());
  // The letter is reported as a capital although the text has it in lower case.
  EXPECT_EQ(f->Kind, 'E');
  EXPECT_EQ(f->Width, 12);
  EXPECT_EQ(f->Decimals, 4);
  EXPECT_EQ(f->ExponentDigits, 3);
  EXPECT_EQ(f->Scale, -2);
}

}  // namespace
}  // namespace qz::fortran
