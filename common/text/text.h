// Small helpers for the blank-padded text fields of the programs: trailing
// blanks never count, widths matter only where text is written.
#pragma once

#include <string>
#include <string_view>

namespace qz {

// The text without its trailing blanks.
inline std::string_view TrimRight(std::string_view text) {
  std::size_t n = text.find_last_not_of(' ');
  return n == std::string_view::npos ? std::string_view() : text.substr(0, n + 1);
}

inline std::string Trimmed(std::string_view text) { return std::string(TrimRight(text)); }

// Number of characters up to the last non-blank one.
inline int TrimmedLength(std::string_view text) { return static_cast<int>(TrimRight(text).size()); }

inline bool IsBlank(std::string_view text) { return TrimRight(text).empty(); }

// Equal apart from trailing blanks.
inline bool SameText(std::string_view a, std::string_view b) { return TrimRight(a) == TrimRight(b); }

// The text cut or blank-padded to the width.
inline std::string Fixed(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// The text right-aligned in the width (cut on the left when longer).
inline std::string RightAligned(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text.substr(text.size() - width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

}  // namespace qz
