// Unicode data for identifiers and case-insensitive matching, read from ICU (the library the web engine uses),
// so our tables follow the installed Unicode version instead of a copy that ages.

#include "url/detail/regex_unicode.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velix::regex::detail {
namespace {

constexpr char32_t last_code_point = 0x10FFFF;

// Every code point whose case-insensitive class (code points with the same simple case folding, as /ui
// compares them) has a smaller member, mapped to the class's smallest member; sorted by code point.
using FoldPairs = std::vector<std::pair<char32_t, char32_t>>;

FoldPairs build_fold_pairs() {
  std::unordered_map<char32_t, char32_t> smallest;  // folded value -> smallest member of its class
  for (char32_t c = 0; c <= last_code_point; ++c) {
    const auto folded = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
    if (folded == c) continue;
    auto [it, inserted] = smallest.try_emplace(folded, std::min(c, folded));
    if (!inserted) it->second = std::min(it->second, c);
  }
  FoldPairs pairs;
  for (char32_t c = 0; c <= last_code_point; ++c) {
    const auto folded = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
    const auto found = smallest.find(folded);
    if (found != smallest.end() && found->second != c) pairs.emplace_back(c, found->second);
  }
  return pairs;
}

// Built on first use (about a million ICU lookups, once); immutable afterwards.
const FoldPairs& fold_pairs() {
  static const FoldPairs pairs = build_fold_pairs();
  return pairs;
}

}  // namespace

bool is_id_start(char32_t c) {
  return c == U'$' || c == U'_' ||
         (c <= last_code_point && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START));
}

bool is_id_continue(char32_t c) {
  return c == U'$' || c == 0x200C || c == 0x200D ||
         (c <= last_code_point && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE));
}

char32_t simple_fold(char32_t c) {
  const FoldPairs& pairs = fold_pairs();
  const auto it = std::lower_bound(pairs.begin(), pairs.end(), c,
                                   [](const std::pair<char32_t, char32_t>& p, char32_t v) { return p.first < v; });
  return it != pairs.end() && it->first == c ? it->second : c;
}

void for_each_fold_pair(void (*visit)(char32_t from, char32_t to, void* context), void* context) {
  for (const auto& [from, to] : fold_pairs()) visit(from, to, context);
}

}  // namespace velix::regex::detail
