/*
 * Picks a Fortran-style format that suits a whole list of numbers and writes single values with
 * it. Choose settles the form from the extremes and trims decimals by trial writes; FormatText
 * turns its decision into text for ChooseNumberFormat, while FormatOne applies it at once for
 * FormatReals and FormatReal. FormatReals leaves its results in the shared FormattedValues, so a
 * caller must take them before the next call replaces them.
 */
#include "common/text/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/text/fortran_format.h"

namespace qz {

FormattedValuesData FormattedValues;

namespace {

constexpr int kDefaultDigits = 13;

struct NumberFormat {
  enum Kind { None, Zero, Integer, Fixed, Scientific };
  Kind kind = None;
  int width = 0;
  int decimals = 0;
};

// Writes the value with a fixed or scientific format (scientific: 1P, one
// digit before the point).
void WriteValue(std::string& out, double value, NumberFormat::Kind kind, int w, int m) {
  if (kind == NumberFormat::Scientific) {
    fortran::AppendE(out, value, w, m, 0, 1);
  } else {
    fortran::AppendF(out, value, w, m, 0);
  }
}

// Tries zero, integer, fixed and then scientific form. The width includes pad, and a sign column
// when a value is negative: {-5, 120} without pad has big 120 and neg 1 and gives I4.
template <typename T>
NumberFormat Choose(std::span<const T> values, int pad, int s, bool noInteger) {
  NumberFormat f;
  if (values.empty()) return f;

  double min = 1e38;
  double max = -1e38;
  for (T t : values) {
    double v = static_cast<double>(t);
    if (v < min) min = v;
    if (v > max) max = v;
  }
  if (max == 0.0 && min == 0.0) {
    f.kind = NumberFormat::Zero;
    f.width = pad + 3;
    f.decimals = 1;
    return f;
  }
  const int neg = min < 0.0 ? 1 : 0;
  const double big = std::max(std::fabs(max), std::fabs(min));

  if (!noInteger && min >= -1e7 && max < 1e7) {
    bool integral = true;
    for (T t : values) {
      double v = static_cast<double>(t);
      // The negated test makes a NaN, for which the comparison is false, count as not integral.
      if (!(std::fabs(v - std::trunc(v)) <= 1e-7)) {
        integral = false;
        break;
      }
    }
    if (integral) {
      int d = big == 0.0 ? 0 : static_cast<int>(std::log10(big));
      f.kind = NumberFormat::Integer;
      // A magnitude below 1 has a negative log10, so d is held at 0 to keep one digit column: 5e-8
      // gives d = -7 and width 1.
      f.width = pad + std::max(d, 0) + 1 + neg;
      return f;
    }
  }

  // Scientific by default, fixed point when the magnitudes allow.
  NumberFormat::Kind kind = NumberFormat::Scientific;
  int m = std::clamp(s - 1, 1, 11);
  // The 6 covers the leading digit, the point and four exponent columns; with 13 digits m is
  // capped at 11 and w starts at 17.
  int w = m + 6 + pad + neg;
  int exponentColumns = 4;
  bool fixed = big >= 0.001 && big < 1e7;
  if (fixed) {
    for (T t : values) {
      double v = static_cast<double>(t);
      // A value this far below the largest would lose most of its digits in fixed decimals, so one
      // such value, like 1e-4 beside 1e6, moves the whole list to scientific form.
      if (v != 0.0 && std::fabs(v) / big < 1e-9) {
        fixed = false;
        break;
      }
    }
  }
  thread_local std::string field;
  if (fixed) {
    kind = NumberFormat::Fixed;
    exponentColumns = 0;
    int d2 = static_cast<int>(std::log10(big) + 1.0);
    // m is set before d2 is raised to 1, so zeros after the point do not use up significant
    // digits: 0.05 gives d2 = 0 and m = 13, while 123.45 gives d2 = 3, m = 10 and w = 14.
    m = std::max(0, s - d2);
    if (d2 < 2) d2 = 1;
    w = pad + neg + d2 + 1 + m;
    // A value just below a power of ten can round up to it (9.99999999999999
    // at 12 decimals): give it the extra integer digit instead of asterisks.
    // The extreme values are the first to overflow.
    bool overflow = false;
    for (double v : {max, min}) {
      field.clear();
      WriteValue(field, v, kind, w, m);
      if (!field.empty() && field[0] == '*') overflow = true;
    }
    if (overflow) {
      // The example starts with d2 = 1, m = 12 and w = 14 but needs 15 columns once rounded;
      // trading one decimal for the digit gives m = 11 in the same width.
      ++d2;
      m = std::max(0, s - d2);
      w = pad + neg + d2 + 1 + m;
    }
  }

  // Trailing zeros that every value shows can go.
  const int last = w - exponentColumns;  // column of the last decimal
  // z holds the smallest zero count so far and starts at m, so the scan stops before the integer
  // digits. It relies on the writers filling w columns. 123.45 is written as 123.4500000000, z
  // ends at 8 and the format becomes F6.2.
  int z = m;
  for (T t : values) {
    field.clear();
    WriteValue(field, static_cast<double>(t), kind, w, m);
    int count = 0;
    for (int col = last; col >= 1 && count < z && field[static_cast<std::size_t>(col - 1)] == '0'; --col) ++count;
    z = std::min(z, count);
    if (z == 0) {
      // No trailing zero to spare (or no decimals at all): the format stands
      // as chosen, without the decimal added below for values kept out of
      // the integer form.
      f.kind = kind;
      f.width = w;
      f.decimals = m;
      return f;
    }
  }
  w -= z;
  m = std::max(0, m - z);
  // 120 kept out of the integer form loses all ten decimals here; one goes back so that it reads
  // 120.0 in F5.1.
  if (noInteger && m == 0) {
    m = 1;
    ++w;
  }
  f.kind = kind;
  f.width = w;
  f.decimals = m;
  return f;
}

void AppendNumber(std::string& out, int n) {
  char buf[12];
  auto res = std::to_chars(buf, buf + sizeof(buf), n);
  out.append(buf, res.ptr);
}

std::string FormatText(const NumberFormat& f) {
  std::string text;
  text.reserve(kFormatTextLength);
  switch (f.kind) {
    case NumberFormat::None:
      break;
    case NumberFormat::Zero:
      // The width as a two-character text, its blank kept: "(0pF3 .1)".
      text = "(0pF";
      AppendNumber(text, f.width);
      if (f.width < 10) text.push_back(' ');
      text += ".1)";
      break;
    case NumberFormat::Integer:
      text = "(I";
      AppendNumber(text, f.width);
      text.push_back(')');
      break;
    case NumberFormat::Fixed:
    case NumberFormat::Scientific:
      text = f.kind == NumberFormat::Fixed ? "(0pF" : "(1pE";
      AppendNumber(text, f.width);
      text.push_back('.');
      AppendNumber(text, f.decimals);
      text.push_back(')');
      break;
  }
  text.resize(kFormatTextLength, ' ');
  return text;
}

int Digits(std::optional<int> digits) { return digits.value_or(kDefaultDigits); }

// The slot text of one value (not padded); returns the format chosen.
NumberFormat FormatOne(std::string& out, double value, int pad, std::optional<int> digits) {
  // The integer form is barred below magnitude 1, where a tiny value passes the integral test and
  // would print as 0: 1e-8 comes out as 1.0E-08.
  NumberFormat f = Choose(std::span<const double>(&value, 1), pad, Digits(digits), std::fabs(value) < 1.0);
  if (value == 0.0) {
    out.append(static_cast<std::size_t>(std::max(pad, 0)), ' ');
    out += "0.0";
  } else if (f.kind == NumberFormat::Integer) {
    fortran::AppendI(out, static_cast<std::int64_t>(std::trunc(value)), f.width);
  } else {
    WriteValue(out, value, f.kind, f.width, f.decimals);
  }
  return f;
}

}  // namespace

std::string ChooseNumberFormat(std::span<const double> values, int pad, std::optional<int> digits) {
  return FormatText(Choose(values, pad, Digits(digits), digits.has_value()));
}

std::string ChooseNumberFormat(std::span<const float> values, int pad, std::optional<int> digits) {
  return FormatText(Choose(values, pad, Digits(digits), digits.has_value()));
}

std::string ChooseNumberFormat(std::span<const std::int32_t> values, int pad, std::optional<int> digits) {
  return FormatText(Choose(values, pad, Digits(digits), digits.has_value()));
}

std::string ChooseNumberFormat(double value, int pad, std::optional<int> digits) {
  return FormatText(Choose(std::span<const double>(&value, 1), pad, Digits(digits), std::fabs(value) < 1.0));
}

std::string ChooseNumberFormat(std::int32_t value, int pad, std::optional<int> digits) {
  return FormatText(Choose(std::span<const std::int32_t>(&value, 1), pad, Digits(digits), digits.has_value()));
}

void FormatReals(std::initializer_list<double> values, int pad, std::optional<int> digits,
                 std::array<std::string, kFormattedValueCount + 1>* formats) {
  if (formats) {
    for (int i = 1; i <= kFormattedValueCount; ++i)
      (*formats)[static_cast<std::size_t>(i)].assign(kFormatTextLength, ' ');
  }
  int i = 0;
  for (double value : values) {
    if (++i > kFormattedValueCount) break;
    std::string& slot = FormattedValues.Slot[static_cast<std::size_t>(i)];
    slot.clear();
    NumberFormat f = FormatOne(slot, value, pad, digits);
    slot.resize(kFormattedValueLength, ' ');
    if (formats) {
      std::string& format = (*formats)[static_cast<std::size_t>(i)];
      if (value == 0.0) {
        format = "(f12.0)";
        format.resize(kFormatTextLength, ' ');
      } else {
        format = FormatText(f);
      }
    }
  }
}

std::string FormatReal(double value, int pad, std::optional<int> digits) {
  std::string text;
  FormatOne(text, value, pad, digits);
  // Cut at the slot length before trimming, so the text matches a slot's even with a large pad;
  // all blanks become an empty text.
  if (text.size() > kFormattedValueLength) text.resize(kFormattedValueLength);
  std::size_t last = text.find_last_not_of(' ');
  text.resize(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::string IntegerText(std::int32_t value) {
  std::string text = IntegerTextTrimmed(value);
  text.resize(12, ' ');
  return text;
}

std::string IntegerTextTrimmed(std::int32_t value) {
  if (value == INT32_MIN) return "NAN";
  char buf[12];
  auto res = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, res.ptr);
}

}  // namespace qz
