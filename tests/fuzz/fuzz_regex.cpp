// Fuzz target: the regular-expression engine URL patterns compile to. Input: the flags byte (bit 0 "v" instead
// of "u", bit 1 "i", bit 2 "m", bit 3 "s"), the pattern up to the first newline, then the subject. Run with a
// per-input time limit: matching costs at most subject length × program size × capture slots steps, so the
// subject is cut to keep that product within a fixed budget, and a slow input is then a finding (work that grows
// faster than the subject).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/detail/regex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string flags(data[0] & 1 ? "v" : "u");
  if (data[0] & 2) flags += 'i';
  if (data[0] & 4) flags += 'm';
  if (data[0] & 8) flags += 's';
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto newline = rest.find('\n');
  const std::string_view pattern = rest.substr(0, newline);
  std::string_view subject = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);

  const auto regex = velix::regex::Regex::compile(pattern, flags);
  if (!regex) return 0;
  constexpr std::size_t step_budget = 10'000'000;
  const std::size_t per_byte = std::max<std::size_t>(1, regex->program_size() * 2 * (regex->group_count() + 1));
  subject = subject.substr(0, step_budget / per_byte);
  const auto captures = regex->exec(subject);
  if (captures.has_value() != regex->test(subject)) __builtin_trap();
  if (!captures) return 0;
  if (captures->size() != regex->group_count() + 1 || !(*captures)[0]) __builtin_trap();
  for (const auto& span : *captures) {
    if (span && (span->begin > span->end || span->end > subject.size())) __builtin_trap();
  }
  for (const auto& [name, index] : regex->group_names()) {
    if (index == 0 || index > regex->group_count()) __builtin_trap();
  }
  return 0;
}
