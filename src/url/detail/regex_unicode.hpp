// Unicode properties that the regular-expression engine and the URL Pattern tokenizer need.
#pragma once

namespace velix::regex::detail {

/// IdentifierStart of ECMAScript: ID_Start, "$" or "_".
[[nodiscard]] bool is_id_start(char32_t c);
/// IdentifierPart of ECMAScript: ID_Continue, "$", ZWNJ or ZWJ.
[[nodiscard]] bool is_id_continue(char32_t c);
/// The representative of c's case-insensitive class (the class's smallest code point); c itself if none.
[[nodiscard]] char32_t simple_fold(char32_t c);
/// Calls visit(c, simple_fold(c)) for every code point that does not fold to itself.
void for_each_fold_pair(void (*visit)(char32_t from, char32_t to, void* context), void* context);

}  // namespace velix::regex::detail
