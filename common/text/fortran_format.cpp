/*
 * Turns numbers and text into fixed-width Fortran output fields. The Append functions do the work
 * on the caller's string, and the functions that return a string run them on an empty one. AppendG
 * hands over to AppendF or AppendE by the size of the value, and AppendES is AppendE with scale
 * factor 1. ParseFormat turns a format text into an EditDescriptor, on whose Kind AppendFormatted
 * dispatches. AppendI, AppendF and AppendE work out the field length and compare it with w before
 * they append, so a value that does not fit leaves asterisks and no partial field.
 */
#include "common/text/fortran_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace qz::fortran {

namespace {

// Scale factors beyond this give asterisks: they keep the digit buffers small
// and lie far outside any sensible listing.
constexpr int kMaxScale = 400;

// Needs w >= 0: a negative w would become a huge size in the cast, so callers leave early on w <=
// 0 or test the width first.
void AppendStars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

// A work buffer on the stack, on the heap only for absurd field widths.
class Scratch {
 public:
  // Requests up to 400 characters stay in small_. data_ then points into the object itself, so a
  // Scratch must be used where it was built and not copied.
  explicit Scratch(std::size_t n) {
    if (n > sizeof(small_)) {
      big_.resize(n);
      data_ = big_.data();
      size_ = n;
    }
  }
  char* begin() { return data_; }
  char* end() { return data_ + size_; }

 private:
  char small_[400];
  std::vector<char> big_;
  char* data_ = small_;
  std::size_t size_ = sizeof(small_);
};

// Needs w > 0. A NaN is written without its sign, and "-Inf" in three columns becomes "***".
void AppendNonFinite(std::string& out, double value, int w) {
  const char* text;
  if (std::isnan(value)) {
    text = "NaN";
  } else if (!std::signbit(value)) {
    text = w >= 8 ? "Infinity" : "Inf";
  } else {
    text = w >= 9 ? "-Infinity" : "-Inf";
  }
  int n = static_cast<int>(std::strlen(text));
  if (n > w) {
    AppendStars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w - n), ' ');
  out.append(text);
}

// Digits of round(ax * 10^q) for q < 0 (ties to even), taken from the exact
// decimal expansion of the binary value. Leading zeros are not written; zero
// gives no digits.
void ExactRoundedDigits(double ax, int q, std::string& digits) {
  digits.clear();
  if (ax == 0.0) return;
  // 767 significant digits hold every double exactly.
  char buf[820];
  // Precision 780 is more than any double needs, so this step pads with zeros and does not round.
  // Rounding here and again below could turn a value just under a half into a tie.
  auto res = std::to_chars(buf, buf + sizeof(buf), ax, std::chars_format::scientific, 780);
  const char* ePos = std::find(buf, res.ptr, 'e');
  int exponent = 0;
  std::from_chars(ePos + 1 + (ePos[1] == '+' ? 1 : 0), res.ptr, exponent);
  std::string mantissa;
  for (const char* p = buf; p < ePos; ++p) {
    if (*p != '.') mantissa.push_back(*p);
  }
  // ax = 0.mantissa x 10^(exponent + 1); keep the digits down to 10^-q.
  int keep = exponent + 1 + q;
  // The value is below a tenth of the unit 10^-q, so it rounds to zero, shown by empty digits.
  if (keep < 0) return;
  auto restAboveHalf = [&](std::size_t from, bool& tie) {
    tie = false;
    if (from >= mantissa.size() || mantissa[from] < '5') return false;
    if (mantissa[from] > '5') return true;
    for (std::size_t i = from + 1; i < mantissa.size(); ++i) {
      if (mantissa[i] != '0') return true;
    }
    tie = true;
    return false;
  };
  bool tie = false;
  if (keep == 0) {
    // Rounds to one unit or to zero; a tie goes to zero (even).
    if (restAboveHalf(0, tie)) digits = "1";
    return;
  }
  digits.assign(mantissa, 0, static_cast<std::size_t>(keep));
  bool up = restAboveHalf(static_cast<std::size_t>(keep), tie);
  // Ties go to the even digit. With q = -2, 1250 keeps "12" and stays 12, while 1350 keeps "13"
  // and becomes 14.
  if (tie) up = ((digits.back() - '0') % 2) == 1;
  if (up) {
    // The carry runs left through nines. For 9960 with q = -2, "99" becomes "00" and a 1 is put in
    // front, giving 100, one digit more than keep.
    int i = keep - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++digits[static_cast<std::size_t>(i)];
    } else {
      digits.insert(digits.begin(), '1');
    }
  }
  std::size_t nz = digits.find_first_not_of('0');
  digits.erase(0, nz == std::string::npos ? digits.size() : nz);
}

// Writes the exponent field of E editing; false when the exponent does not
// fit (the caller then writes asterisks).
bool ExponentText(int exponent, int e, char* text, int& length) {
  int mag = exponent < 0 ? -exponent : exponent;
  char sign = exponent < 0 ? '-' : '+';
  char digits[12];
  auto res = std::to_chars(digits, digits + sizeof(digits), mag);
  int nd = static_cast<int>(res.ptr - digits);
  int width;
  length = 0;
  // The default form has room for two digits after the letter and sign; a third digit takes the
  // place of the E. So 5 gives "E+05" and -120 gives "-120".
  if (e == 0) {
    if (nd > 3) return false;
    width = nd == 3 ? 3 : 2;
    if (nd < 3) text[length++] = 'E';
  } else {
    if (nd > e) return false;
    width = e;
    text[length++] = 'E';
  }
  text[length++] = sign;
  for (int i = nd; i < width; ++i) text[length++] = '0';
  std::memcpy(text + length, digits, static_cast<std::size_t>(nd));
  length += nd;
  return true;
}

}  // namespace

void AppendI(std::string& out, std::int64_t value, int w, int m) {
  if (w <= 0) return;
  if (m > w) {
    AppendStars(out, w);
    return;
  }
  bool neg = value < 0;
  // Negating in unsigned arithmetic keeps the smallest 64-bit value correct, whose magnitude does
  // not fit in int64_t.
  std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (mag == 0 && m == 0) {
    out.append(static_cast<std::size_t>(w), ' ');
    return;
  }
  char digits[24];
  auto res = std::to_chars(digits, digits + sizeof(digits), mag);
  int nd = static_cast<int>(res.ptr - digits);
  // For -7 with w = 6 and m = 3 there are 2 zeros and a length of 1 + 2 + 1 = 4, so the field is
  // two blanks and "-007".
  int zeros = m > nd ? m - nd : 0;
  int length = (neg ? 1 : 0) + zeros + nd;
  if (length > w) {
    AppendStars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w - length), ' ');
  if (neg) out.push_back('-');
  out.append(static_cast<std::size_t>(zeros), '0');
  out.append(digits, static_cast<std::size_t>(nd));
}

void AppendF(std::string& out, double value, int w, int d, int k) {
  if (w <= 0) return;
  if (!std::isfinite(value)) {
    AppendNonFinite(out, value, w);
    return;
  }
  if (d < 0 || d + 1 > w || k > kMaxScale || k < -kMaxScale) {
    AppendStars(out, w);
    return;
  }
  bool neg = std::signbit(value);
  double ax = std::fabs(value);
  // Certain overflow: ax x 10^k >= 10^w. Checked first so that the digit
  // buffer below stays about 2w long.
  int limit = w - k;
  int intDigits = 311;  // room for the integer part of any double
  // The range keeps pow finite and above zero. The factor 1.000001 covers the error of pow, so a
  // value near the limit passes on to the exact length test below.
  if (ax != 0.0 && limit >= -300 && limit <= 308) {
    if (ax >= std::pow(10.0, limit) * 1.000001) {
      AppendStars(out, w);
      return;
    }
    intDigits = limit > 0 ? limit + 2 : 2;
  }
  // N = round(ax x 10^(d+k)); the field shows N with d decimals.
  int q = d + k;
  std::string exactDigits;
  const char* digits;
  int nd;
  Scratch buf(static_cast<std::size_t>(intDigits + (q > 0 ? q : 0) + 16));
  // Fixed notation with q decimals already rounds at 10^-q, so removing the point leaves N. For
  // 3.14159 with d = 2 and k = 1, q is 3: "3.142" becomes 3142 and is shown as "31.42".
  if (q >= 0) {
    auto res = std::to_chars(buf.begin(), buf.end(), ax, std::chars_format::fixed, q);
    char* end = res.ptr;
    if (q > 0) {
      // Drop the point: the digits of N.
      char* point = std::find(buf.begin(), end, '.');
      std::memmove(point, point + 1, static_cast<std::size_t>(end - point - 1));
      --end;
    }
    digits = buf.begin();
    while (digits < end && *digits == '0') ++digits;
    nd = static_cast<int>(end - digits);
  } else {
    // A negative q, from k below -d, rounds to the left of the point, which a to_chars precision
    // cannot express. exactDigits is declared outside the branch because digits points into it
    // until the end.
    ExactRoundedDigits(ax, q, exactDigits);
    digits = exactDigits.data();
    nd = static_cast<int>(exactDigits.size());
  }
  int intLen = nd > d ? nd - d : 0;
  int length = (neg ? 1 : 0) + intLen + 1 + d;
  bool leadingZero = false;
  if (intLen == 0) {
    // "0." is the least a field can show; the zero before other decimals is
    // written only when the width leaves room for it.
    if (d == 0 || length < w) {
      leadingZero = true;
      ++length;
    }
  }
  if (length > w) {
    AppendStars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w - length), ' ');
  if (neg) out.push_back('-');
  if (leadingZero) out.push_back('0');
  out.append(digits, static_cast<std::size_t>(intLen));
  out.push_back('.');
  // N is shorter than the decimals, so zeros go between the point and its digits. For 0.05 with w
  // = 6 and d = 3, N is 50, nd is 2, and the field is " 0.050".
  if (nd < d) {
    out.append(static_cast<std::size_t>(d - nd), '0');
    out.append(digits, static_cast<std::size_t>(nd));
  } else {
    out.append(digits + intLen, static_cast<std::size_t>(d));
  }
}

// Builds sig mantissa digits without a point and a separate exponent text, then places the point
// by k. The tests on k keep sig at 1 or more, as the precision sig - 1 needs.
void AppendE(std::string& out, double value, int w, int d, int e, int k) {
  if (w <= 0) return;
  if (!std::isfinite(value)) {
    AppendNonFinite(out, value, w);
    return;
  }
  // Significant digits: d + k for -d < k <= 0, d + 1 for 0 < k < d + 2.
  int sig;
  if (d < 0 || e < 0 || d + 1 > w) {
    AppendStars(out, w);
    return;
  }
  if (k <= 0) {
    if (k <= -d) {
      AppendStars(out, w);
      return;
    }
    sig = d + k;
  } else {
    if (k >= d + 2) {
      AppendStars(out, w);
      return;
    }
    sig = d + 1;
  }
  bool neg = std::signbit(value);
  double ax = std::fabs(value);
  Scratch buf(static_cast<std::size_t>(sig + 16));
  char* mantissa = buf.begin();
  int exponent = 0;  // of the field: value = 0.M x 10^(X+1) shown as ... x 10^(X+1-k)
  if (ax == 0.0) {
    std::memset(mantissa, '0', static_cast<std::size_t>(sig));
  } else {
    // Rounded to sig digits: "d.ddde+XX"; the digits are moved together.
    auto res = std::to_chars(buf.begin(), buf.end(), ax, std::chars_format::scientific, sig - 1);
    char* ePos = std::find(buf.begin(), res.ptr, 'e');
    int x = 0;
    std::from_chars(ePos + 1 + (ePos[1] == '+' ? 1 : 0), res.ptr, x);
    // With a single digit to_chars writes no point, so there is nothing to close up.
    if (sig > 1) std::memmove(mantissa + 1, mantissa + 2, static_cast<std::size_t>(sig - 1));
    // 1234 with d = 3 and k = 0 has sig = 3, "1.23e+03" and x = 3, so it shows as 0.123E+04. With
    // k = 1, sig is 4 and the exponent 3: 1.234E+03.
    exponent = x + 1 - k;
  }
  char expText[16];
  int expLen = 0;
  if (!ExponentText(exponent, e, expText, expLen)) {
    AppendStars(out, w);
    return;
  }
  // k > 0: k digits, the point and d - k + 1 decimals; else the point and d decimals.
  int length = (neg ? 1 : 0) + (k > 0 ? d + 2 : d + 1) + expLen;
  bool leadingZero = false;
  if (k <= 0 && length < w) {
    leadingZero = true;
    ++length;
  }
  if (length > w) {
    AppendStars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w - length), ' ');
  if (neg) out.push_back('-');
  if (k > 0) {
    out.append(mantissa, static_cast<std::size_t>(k));
    out.push_back('.');
    out.append(mantissa + k, static_cast<std::size_t>(sig - k));
  } else {
    if (leadingZero) out.push_back('0');
    out.push_back('.');
    out.append(static_cast<std::size_t>(-k), '0');
    out.append(mantissa, static_cast<std::size_t>(sig));
  }
  out.append(expText, static_cast<std::size_t>(expLen));
}

void AppendES(std::string& out, double value, int w, int d, int e) { AppendE(out, value, w, d, e, 1); }

void AppendG(std::string& out, double value, int w, int d, int e, int k) {
  if (w <= 0) return;
  if (!std::isfinite(value)) {
    AppendNonFinite(out, value, w);
    return;
  }
  if (d <= 0 || e < 0) {
    AppendStars(out, w);
    return;
  }
  int blanks = e == 0 ? 4 : e + 2;
  int decimals = -1;
  double ax = std::fabs(value);
  if (ax == 0.0) {
    decimals = d - 1;
  } else {
    // Decimal exponent of the value rounded to d significant digits.
    Scratch big(static_cast<std::size_t>(d + 16));
    // Rounding comes before the choice. 99.96 with d = 3 gives "1.00e+02", x = 2 and no decimals,
    // so the field shows "100."; the unrounded value would lead to "100.0", one digit too many.
    auto res = std::to_chars(big.begin(), big.end(), ax, std::chars_format::scientific, d - 1);
    char* ePos = std::find(big.begin(), res.ptr, 'e');
    int x = 0;
    std::from_chars(ePos + 1 + (ePos[1] == '+' ? 1 : 0), res.ptr, x);
    if (x >= -1 && x <= d - 1) decimals = d - 1 - x;
  }
  if (decimals < 0) {
    AppendE(out, value, w, d, e, k);
    return;
  }
  std::size_t start = out.size();
  AppendF(out, value, w - blanks, decimals, 0);
  // AppendF writes nothing when w - blanks is not positive, so the size test must come before
  // out[start] is read.
  if (out.size() == start || out[start] == '*') {
    // The F field does not fit: the whole field is asterisks.
    out.resize(start);
    AppendStars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(blanks), ' ');
}

void AppendA(std::string& out, std::string_view text, int w) {
  if (w <= 0) return;
  std::size_t width = static_cast<std::size_t>(w);
  if (width > text.size()) {
    out.append(width - text.size(), ' ');
    out.append(text);
  } else {
    out.append(text.substr(0, width));
  }
}

std::string I(std::int64_t value, int w) {
  std::string s;
  // -1 stands for no minimum; 0 would turn a zero value into blanks.
  AppendI(s, value, w, -1);
  return s;
}

std::string I(std::int64_t value, int w, int m) {
  std::string s;
  AppendI(s, value, w, m);
  return s;
}

std::string F(double value, int w, int d, int k) {
  std::string s;
  AppendF(s, value, w, d, k);
  return s;
}

std::string E(double value, int w, int d, int e, int k) {
  std::string s;
  AppendE(s, value, w, d, e, k);
  return s;
}

std::string ES(double value, int w, int d, int e) {
  std::string s;
  AppendES(s, value, w, d, e);
  return s;
}

std::string G(double value, int w, int d, int e, int k) {
  std::string s;
  AppendG(s, value, w, d, e, k);
  return s;
}

std::string A(std::string_view text, int w) {
  std::string s;
  AppendA(s, text, w);
  return s;
}

// Reads from left to right: optional scale factor, letter, width, decimals, exponent width. "(1P
// E13.7)" is first compacted to "(1pe13.7)" and gives Scale 1, Kind E, Width 13 and Decimals 7. A
// repeat count, as in "3F5.2", or a list of descriptors is refused.
std::optional<EditDescriptor> ParseFormat(std::string_view formatText) {
  // Compact lower-case copy without blanks.
  char text[80];
  std::size_t n = 0;
  for (char c : formatText) {
    if (c == ' ' || c == '\t') continue;
    if (n == sizeof(text)) return std::nullopt;
    text[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const char* p = text;
  const char* end = text + n;
  if (p < end && *p == '(') {
    if (end[-1] != ')') return std::nullopt;
    ++p;
    --end;
  }
  if (p == end) return std::nullopt;

  auto readNumber = [&](int& value) {
    // from_chars would also take a minus sign, so widths and digit counts are checked with
    // digitNext first. A number too large for int is refused.
    auto res = std::from_chars(p, end, value);
    if (res.ec != std::errc() || res.ptr == p) return false;
    p = res.ptr;
    return true;
  };
  auto digitNext = [&] { return p < end && *p >= '0' && *p <= '9'; };

  EditDescriptor f;
  bool hasScale = false;
  if (digitNext() || (p < end && (*p == '-' || *p == '+'))) {
    if (*p == '+') ++p;
    if (!readNumber(f.Scale) || p == end || *p != 'p') return std::nullopt;
    ++p;
    hasScale = true;
  }
  if (p == end) return std::nullopt;
  char letter = *p++;
  if (letter == 'e' && p < end && *p == 's') {
    ++p;
    letter = 's';
  }
  switch (letter) {
    case 'i':
      f.Kind = 'I';
      break;
    case 'f':
      f.Kind = 'F';
      break;
    case 'e':
      f.Kind = 'E';
      break;
    case 's':
      f.Kind = 'S';
      break;
    case 'g':
      f.Kind = 'G';
      break;
    default:
      return std::nullopt;
  }
  if ((f.Kind == 'I' || f.Kind == 'S') && hasScale) return std::nullopt;
  if (!digitNext() || !readNumber(f.Width)) return std::nullopt;
  f.Decimals = -1;
  if (p < end && *p == '.') {
    ++p;
    if (!digitNext() || !readNumber(f.Decimals)) return std::nullopt;
  }
  if (f.Kind != 'I' && f.Decimals < 0) return std::nullopt;
  if (p < end && *p == 'e' && (f.Kind == 'E' || f.Kind == 'S' || f.Kind == 'G')) {
    ++p;
    if (!digitNext() || !readNumber(f.ExponentDigits) || f.ExponentDigits == 0) return std::nullopt;
  }
  if (p != end) return std::nullopt;
  return f;
}

void AppendFormatted(std::string& out, const EditDescriptor& format, double value) {
  switch (format.Kind) {
    case 'I': {
      double t = std::trunc(value);
      // The bound lies a little under 2^63, about 9.223e18, so the cast below is defined. NaN and
      // infinities also give asterisks here, not their names.
      if (!std::isfinite(t) || std::fabs(t) >= 9.2e18) {
        if (format.Width > 0) AppendStars(out, format.Width);
      } else {
        AppendI(out, static_cast<std::int64_t>(t), format.Width, format.Decimals);
      }
      break;
    }
    case 'F':
      AppendF(out, value, format.Width, format.Decimals, format.Scale);
      break;
    case 'E':
      AppendE(out, value, format.Width, format.Decimals, format.ExponentDigits, format.Scale);
      break;
    case 'S':
      AppendES(out, value, format.Width, format.Decimals, format.ExponentDigits);
      break;
    case 'G':
      AppendG(out, value, format.Width, format.Decimals, format.ExponentDigits, format.Scale);
      break;
    default:
      break;
  }
}

std::string ApplyFormat(const EditDescriptor& format, double value) {
  std::string s;
  AppendFormatted(s, format, value);
  return s;
}

std::string ApplyFormat(std::string_view formatText, double value) {
  std::optional<EditDescriptor> f = ParseFormat(formatText);
  // An empty result may also come from a width of 0, as in "F0.2", so it does not prove that the
  // format was bad.
  return f ? ApplyFormat(*f, value) : std::string();
}

}  // namespace qz::fortran
