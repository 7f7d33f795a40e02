// Fortran edit descriptors for every listing, message and output file of the
// system: each function returns (or appends) a field of exactly w characters,
// right-justified, with w asterisks when the value does not fit. Rounding is
// to nearest of the exact binary value, ties to even; NaN and infinities are
// written as "NaN", "Inf"/"Infinity" and "-Inf"/"-Infinity". A negative value
// that rounds to zero keeps its minus sign. A width w <= 0 gives an empty
// field. Descriptor combinations that Fortran rejects (Iw.m with m > w, E with
// a scale factor outside its range, Ew.0 without a positive scale factor,
// Gw.0) give w asterisks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz::fortran {

// Iw and Iw.m: at least m digits (zero-filled); Iw.0 writes zero as blanks.
std::string I(std::int64_t value, int w);
std::string I(std::int64_t value, int w, int m);

// kP Fw.d: the value times 10^k, rounded to d decimals. A "0" stands before
// the point of a magnitude below 1 when the width leaves room for it.
std::string F(double value, int w, int d, int k = 0);

// kP Ew.d[Ee]: k = 0 gives 0.ddddE+xx, k > 0 puts k digits before the point
// (1PEw.d: one digit and d decimals), k < 0 puts |k| zeros after the point.
// e = 0 means the default exponent: "E+dd", or "+ddd" without the letter
// when three digits are needed. With e > 0 the exponent has e digits.
std::string E(double value, int w, int d, int e = 0, int k = 0);

// ESw.d[Ee]: one non-zero digit before the point and d decimals.
std::string ES(double value, int w, int d, int e = 0);

// kP Gw.d[Ee]: when the value rounded to d significant digits lies in
// [0.1, 10^d) (or is zero), F editing in w - n columns followed by n blanks
// (n = 4, or e + 2 with an exponent width); otherwise kP Ew.d[Ee].
std::string G(double value, int w, int d, int e = 0, int k = 0);

// Character output: right-aligned when w exceeds the length, else the first w
// characters.
std::string A(std::string_view text, int w);

// The same fields appended to a line, without a temporary string.
void AppendI(std::string& out, std::int64_t value, int w, int m = -1);
void AppendF(std::string& out, double value, int w, int d, int k = 0);
void AppendE(std::string& out, double value, int w, int d, int e = 0, int k = 0);
void AppendES(std::string& out, double value, int w, int d, int e = 0);
void AppendG(std::string& out, double value, int w, int d, int e = 0, int k = 0);
void AppendA(std::string& out, std::string_view text, int w);

// One edit descriptor of a format text.
struct EditDescriptor {
  char Kind = 'F';  // 'I', 'F', 'E', 'S' (ES) or 'G'
  int Width = 0;
  int Decimals = 0;  // d, or m of Iw.m (-1 when absent)
  int ExponentDigits = 0;
  int Scale = 0;  // kP
};

// Reads a format text of one real or integer descriptor, such as "(I7)",
// "(0pF5.2)", "(1pE13.7)", "(f12.0)", "(ES12.4E3)" or "(G14.6)": letters in
// either case, blanks anywhere ignored, the brackets optional. Empty when the
// text is blank or not of this form.
std::optional<EditDescriptor> ParseFormat(std::string_view formatText);

// The value written with the descriptor; an I descriptor writes the value
// truncated toward zero (w asterisks when that is not finite or exceeds the
// 64-bit range).
std::string ApplyFormat(const EditDescriptor& format, double value);
void AppendFormatted(std::string& out, const EditDescriptor& format, double value);

// The value written with a format text; empty when the text is not a format
// that ParseFormat reads.
std::string ApplyFormat(std::string_view formatText, double value);

}  // namespace qz::fortran
