// Free-format lines of the run log: one leading blank, items separated by
// one blank, reals as the shortest text that reads back as the same value.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

namespace qz {

inline std::string ShortestRealText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

namespace detail {
inline void AppendFreeItem(std::string& line, std::string_view text) { line.append(text); }
inline void AppendFreeItem(std::string& line, const char* text) { line.append(text); }
inline void AppendFreeItem(std::string& line, const std::string& text) { line.append(text); }
template <typename T>
  requires std::is_arithmetic_v<T>
void AppendFreeItem(std::string& line, T value) {
  if constexpr (std::is_floating_point_v<T>)
    line.append(ShortestRealText(static_cast<double>(value)));
  else
    line.append(std::to_string(value));
}
}  // namespace detail

template <typename... Items>
std::string FreeFormatLine(const Items&... items) {
  std::string line;
  ((line.push_back(' '), detail::AppendFreeItem(line, items)), ...);
  return line;
}

// A heading padded to 59 characters and followed by the date and time text.
inline std::string DatedHeading(std::string heading, bool withDate, const std::string& dateTime) {
  if (!withDate) return heading;
  if (heading.size() < 59) heading.resize(59, ' ');
  return heading + dateTime;
}

}  // namespace qz
