// Splitting a fuzz input into the lines its targets read it as.
#pragma once

#include <string_view>

namespace velix::fuzz {

/// The text up to the next line break (or the end), taken off the front of `rest`.
inline std::string_view next_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace velix::fuzz
