// Numbers in messages, listings and output files: the shortest form that
// keeps a value exact to 13 significant digits (or fewer when a caller asks):
// integral values as integers, others in fixed point when their magnitudes
// allow, else in scientific form, without trailing zeros of the decimals.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

namespace qz {

inline constexpr std::size_t kFormatTextLength = 64;
inline constexpr std::size_t kFormattedValueLength = 64;
inline constexpr int kFormattedValueCount = 8;

// Text slots 1..8 (index 0 unused), 64 characters each, blank-padded. Slot i
// holds the i-th value of the last FormatReals call; slots beyond the values
// of a call keep their earlier contents.
struct FormattedValuesData {
  std::array<std::string, kFormattedValueCount + 1> Slot{
      std::string(kFormattedValueLength, ' '), std::string(kFormattedValueLength, ' '),
      std::string(kFormattedValueLength, ' '), std::string(kFormattedValueLength, ' '),
      std::string(kFormattedValueLength, ' '), std::string(kFormattedValueLength, ' '),
      std::string(kFormattedValueLength, ' '), std::string(kFormattedValueLength, ' '),
      std::string(kFormattedValueLength, ' ')};
};
extern FormattedValuesData FormattedValues;

// The format text (64 characters, blank-padded) that shows all the values
// alike: "(Iw)", "(0pFw.d)" or "(1pEw.d)", or the zero format "(0pF3 .1)"
// (width pad + 3) when every value is zero; blank when there are no values.
// pad is the number of blank columns in front of the number; digits the
// number of significant digits (13 when absent). A digit count keeps the
// values of an array out of the integer form; a single 64-bit real instead
// takes the integer form only when its magnitude is at least 1.
std::string ChooseNumberFormat(std::span<const double> values, int pad = 0, std::optional<int> digits = std::nullopt);
std::string ChooseNumberFormat(std::span<const float> values, int pad = 0, std::optional<int> digits = std::nullopt);
std::string ChooseNumberFormat(std::span<const std::int32_t> values, int pad = 0,
                               std::optional<int> digits = std::nullopt);
std::string ChooseNumberFormat(double value, int pad = 0, std::optional<int> digits = std::nullopt);
std::string ChooseNumberFormat(std::int32_t value, int pad = 0, std::optional<int> digits = std::nullopt);

// Formats up to eight values (more are ignored), each by itself with its own
// chosen format, into FormattedValues.Slot[1..]: pad blanks, then the number;
// zero gives "0.0". When formats is given, its entries 1..8 are blanked and
// entry i receives the format of value i ("(f12.0)" for a zero).
void FormatReals(std::initializer_list<double> values, int pad = 0, std::optional<int> digits = std::nullopt,
                 std::array<std::string, kFormattedValueCount + 1>* formats = nullptr);

// The text FormatReals would put in a slot for the value, without its
// trailing blanks (the pad blanks in front stay); FormattedValues is not
// touched.
std::string FormatReal(double value, int pad = 0, std::optional<int> digits = std::nullopt);

// The decimal text of an integer, left-justified in 12 characters;
// -2147483648 gives "NAN".
std::string IntegerText(std::int32_t value);
// The same without the trailing blanks.
std::string IntegerTextTrimmed(std::int32_t value);

}  // namespace qz
