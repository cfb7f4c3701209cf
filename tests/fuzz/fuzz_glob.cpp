// Fuzz target: the glob matcher for window and web view labels. Input: the pattern, a newline, the text. A
// pattern must match its own text when it has no metacharacters, and "*" around it must still match.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/glob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view pattern = input.substr(0, newline);
  const std::string_view text = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const auto glob = velix::Glob::compile(pattern);
  if (!glob) return 0;
  const bool matched = glob->matches(text);
  if (pattern.find_first_of("*?[") == std::string_view::npos && matched != (pattern == text)) __builtin_trap();
  if (matched) {
    const auto wider = velix::Glob::compile("*" + std::string(pattern) + "*");
    if (!wider || !wider->matches("x" + std::string(text) + "y")) __builtin_trap();
  }
  return 0;
}
