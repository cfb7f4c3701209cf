// The shared argument reader: turns a call's payload into typed command arguments or the exact rejection text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/payload.hpp"

// How it reads:
// - read_arg<T>(payload, command, key) takes one top-level key of a JSON object payload and yields T, or the full
//   text "invalid args `key` for command `command`: " + reason.
// - ArgReader<T> is the customisation point: a specialisation gives `expectation()` (the "expected ..." words)
//   and `read(const Json&)` returning T or the bare reason. Commands add their own types by specialising it in
//   their own headers; nothing here changes.
// - The reasons are the texts the page sees and its code may match: "invalid type: <kind>, expected
//   <expectation>", "invalid value: integer `-1`, expected u32", "missing field `x`",
//   "duplicate field `x`", "unknown variant `X`, expected one of `A`, `B`, `C`" and
//   "data did not match any variant of untagged enum X".
//
// Duplicate keys: nlohmann's object keeps only the last of two equal keys, so the raw text is needed to see them.
// parse_json_payload() records each duplicated key of an object by wrapping its (last) value in a marker that
// JSON text cannot produce: [binary value with subtype duplicate_marker_subtype, last value]. A struct that reads
// such a field fails with "duplicate field `x`"; everywhere else the marker reads as the last value (as a plain
// JSON map would), and plain_json() removes all markers from a value that is passed on untyped.
//
// Byte runs: an array of many integers 0 to 255 (an image's pixels come as a million of them) is kept as bytes, a
// binary value with subtype byte_run_subtype, instead of a million JSON values that take longer to build and free
// than to read. Every reader sees a byte run as the array it was written as: is_sequence() and sequence_size()
// answer for both, describe_value() calls it a "sequence", and plain_json() turns it back into an array.

namespace velix {

/// Binary subtype of the marker parse_json_payload() puts on duplicated keys.
inline constexpr std::uint8_t duplicate_marker_subtype = 0xD0;

/// Binary subtype of a byte run (see above).
inline constexpr std::uint8_t byte_run_subtype = 0xB7;

/// How parse_json_payload() keeps arrays of small integers.
struct PayloadParseOptions {
  /// The shortest array of integers 0 to 255 kept as a byte run; SIZE_MAX keeps every array as JSON values.
  std::size_t byte_run_min = 64;
};

/// Parses a call's JSON text: duplicate keys are marked and long arrays of small integers kept as byte runs (see
/// above), nesting deeper than 128 and numbers out of double range are refused. The error is the parser's message.
[[nodiscard]] std::expected<Json, std::string> parse_json_payload(std::string_view text,
                                                                  PayloadParseOptions options = {});

/// True when `value` is a byte run.
[[nodiscard]] bool is_byte_run(const Json& value);

/// True for an array, a byte run included.
[[nodiscard]] inline bool is_sequence(const Json& value) { return value.is_array() || is_byte_run(value); }

/// The element count of an array or byte run.
[[nodiscard]] inline std::size_t sequence_size(const Json& value) {
  return value.is_binary() ? value.get_binary().size() : value.size();
}

/// A copy of `value` with every duplicate-key marker replaced by the value it carries.
[[nodiscard]] Json plain_json(const Json& value);

/// True when `value` is a duplicate-key marker.
[[nodiscard]] bool is_duplicate_marker(const Json& value);

/// The value a member holds: the last value for a duplicate-key marker, else `value` itself.
[[nodiscard]] const Json& member_value(const Json& value);

/// "invalid args `key` for command `command`: " + reason.
[[nodiscard]] std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

/// How a reason names a JSON value: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
/// "string \"text\"", "sequence", "map".
[[nodiscard]] std::string describe_value(const Json& value);

/// "invalid type: " + describe_value(value) + ", expected " + expectation.
[[nodiscard]] std::string invalid_type(const Json& value, std::string_view expectation);

/// "invalid value: " + describe_value(value) + ", expected " + expectation.
[[nodiscard]] std::string invalid_value(const Json& value, std::string_view expectation);

/// "missing field `name`".
[[nodiscard]] std::string missing_field(std::string_view name);

/// "duplicate field `name`".
[[nodiscard]] std::string duplicate_field(std::string_view name);

/// "unknown variant `name`, expected ..." with the variant list written as `A`, `A` or `B`, or one of `A`, `B`, `C`.
[[nodiscard]] std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);

/// "data did not match any variant of untagged enum " + enum_name.
[[nodiscard]] std::string no_untagged_variant(std::string_view enum_name);

/// A double in its shortest round-trip digits, written positionally (never with an exponent), with ".0" added
/// when no "." appears: 1.0 → "1.0", 1e21 → "1000000000000000000000.0", 1e-7 → "0.0000001", -0.0 → "-0.0".
[[nodiscard]] std::string format_float(double value);

/// A text as a quoted, escaped literal: "\"a\\nb\"". Quotes, backslashes, control and invisible formatting
/// characters are escaped; other characters are kept.
[[nodiscard]] std::string debug_quote(std::string_view text);

/// Reads a value of type T from JSON. Specialise it for new argument types:
///   static std::string_view expectation();            // what the "expected ..." part says
///   static std::expected<T, std::string> read(const Json&);  // T or the bare reason
template <class T>
struct ArgReader;

/// Reads `value` as T; the error is the bare reason.
template <class T>
[[nodiscard]] std::expected<T, std::string> read_value(const Json& value) {
  return ArgReader<T>::read(member_value(value));
}

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

/// The value of a JSON number as the reader sees it, with "-0" (which nlohmann keeps as signed integer 0) as
/// the float -0.0.
struct NumberView {
  enum class Kind : std::uint8_t { unsigned_int, signed_int, floating, not_a_number };
  Kind kind = Kind::not_a_number;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};
[[nodiscard]] NumberView number_view(const Json& value);

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
  else
    static_assert(sizeof(T) == 0, "no reader for this integer type");
}

/// True for the fixed-width integer types the reader knows (bool and char types excluded).
template <class T>
inline constexpr bool is_arg_integer_v =
    std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
    std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int8_t> || std::is_same_v<T, std::int16_t> ||
    std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>;

}  // namespace detail

/// Reads one top-level argument: bytes payload, a non-object payload and a missing key give their fixed reasons;
/// an optional T is nullopt when the key is absent or null. The error is the full invalid-args text.
/// A std::string_view result points into `payload`, which must outlive it.
template <class T>
[[nodiscard]] std::expected<T, std::string> read_arg(const Payload& payload, std::string_view command,
                                                     std::string_view key) {
  const Json* json = std::get_if<Json>(&payload);
  if (json == nullptr) {
    return std::unexpected(invalid_args(command, key,
                                        "command " + std::string(command) + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  const Json* found = nullptr;
  if (json->is_object()) {
    if (auto it = json->find(key); it != json->end()) found = &*it;
  }
  if (found == nullptr) {
    if constexpr (detail::IsOptional<T>::value) {
      return T{};
    } else {
      return std::unexpected(
          invalid_args(command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
    }
  }
  // A top-level key given twice behaves as in a plain JSON map: the last one counts.
  auto value = read_value<T>(*found);
  if (!value) return std::unexpected(invalid_args(command, key, value.error()));
  return value;
}

// ---- readers for the common types ----

template <>
struct ArgReader<bool> {
  static constexpr std::string_view expectation() { return "a boolean"; }
  [[nodiscard]] static std::expected<bool, std::string> read(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return std::unexpected(invalid_type(value, expectation()));
  }
};

/// An owned string.
template <>
struct ArgReader<std::string> {
  static constexpr std::string_view expectation() { return "a string"; }
  [[nodiscard]] static std::expected<std::string, std::string> read(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    return std::unexpected(invalid_type(value, expectation()));
  }
};

/// A string borrowed from the payload (valid as long as the payload).
template <>
struct ArgReader<std::string_view> {
  static constexpr std::string_view expectation() { return "a borrowed string"; }
  [[nodiscard]] static std::expected<std::string_view, std::string> read(const Json& value) {
    if (value.is_string()) return std::string_view(value.get_ref<const std::string&>());
    return std::unexpected(invalid_type(value, expectation()));
  }
};

/// Fixed-width integers: floats and other kinds are the wrong type, integers out of range the wrong value.
template <class T>
requires detail::is_arg_integer_v<T>
struct ArgReader<T> {
  static constexpr std::string_view expectation() { return detail::integer_name<T>(); }
  [[nodiscard]] static std::expected<T, std::string> read(const Json& value) {
    const detail::NumberView n = detail::number_view(value);
    using Kind = detail::NumberView::Kind;
    if (n.kind == Kind::unsigned_int) {
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n.u);
      return std::unexpected(invalid_value(value, expectation()));
    }
    if (n.kind == Kind::signed_int) {
      if (n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
          (n.i < 0 || static_cast<std::uint64_t>(n.i) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
        return static_cast<T>(n.i);
      }
      return std::unexpected(invalid_value(value, expectation()));
    }
    return std::unexpected(invalid_type(value, expectation()));
  }
};

/// Any JSON number as a double.
template <>
struct ArgReader<double> {
  static constexpr std::string_view expectation() { return "f64"; }
  [[nodiscard]] static std::expected<double, std::string> read(const Json& value) {
    const detail::NumberView n = detail::number_view(value);
    switch (n.kind) {
      case detail::NumberView::Kind::unsigned_int:
        return static_cast<double>(n.u);
      case detail::NumberView::Kind::signed_int:
        return static_cast<double>(n.i);
      case detail::NumberView::Kind::floating:
        return n.f;
      case detail::NumberView::Kind::not_a_number:
        break;
    }
    return std::unexpected(invalid_type(value, expectation()));
  }
};

/// Any JSON value, untyped (duplicate-key markers removed, the last value kept).
template <>
struct ArgReader<Json> {
  static constexpr std::string_view expectation() { return "any valid JSON value"; }
  [[nodiscard]] static std::expected<Json, std::string> read(const Json& value) { return plain_json(value); }
};

/// Null is nullopt; anything else is read as T.
template <class T>
struct ArgReader<std::optional<T>> {
  static constexpr std::string_view expectation() { return ArgReader<T>::expectation(); }
  [[nodiscard]] static std::expected<std::optional<T>, std::string> read(const Json& value) {
    // One result, filled in place: no empty optional is made and moved, whose destruction GCC 12 cannot prove
    // harmless for a T holding a variant.
    std::expected<std::optional<T>, std::string> out;
    if (value.is_null()) return out;
    auto inner = read_value<T>(value);
    if (inner) {
      out->emplace(std::move(*inner));
    } else {
      out = std::unexpected(std::move(inner.error()));
    }
    return out;
  }
};

/// A JSON array, element by element; the first failing element's reason is the reason.
template <class T>
struct ArgReader<std::vector<T>> {
  static constexpr std::string_view expectation() { return "a sequence"; }
  [[nodiscard]] static std::expected<std::vector<T>, std::string> read(const Json& value) {
    if (is_byte_run(value)) return read_bytes(value.get_binary());
    if (!value.is_array()) return std::unexpected(invalid_type(value, expectation()));
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
      auto item = read_value<T>(element);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }

 private:
  static std::expected<std::vector<T>, std::string> read_bytes(const Json::binary_t& bytes) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    } else {
      std::vector<T> out;
      out.reserve(bytes.size());
      for (const std::uint8_t byte : bytes) {
        auto item = read_value<T>(Json(std::uint64_t{byte}));
        if (!item) return std::unexpected(std::move(item.error()));
        out.push_back(std::move(*item));
      }
      return out;
    }
  }
};

/// A JSON object as a map from key to T (a duplicated key counts once, with its last value).
template <class T>
struct ArgReader<std::map<std::string, T>> {
  static constexpr std::string_view expectation() { return "a map"; }
  [[nodiscard]] static std::expected<std::map<std::string, T>, std::string> read(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, expectation()));
    std::map<std::string, T> out;
    for (auto it = value.begin(); it != value.end(); ++it) {
      auto item = read_value<T>(it.value());
      if (!item) return std::unexpected(std::move(item.error()));
      out.emplace(it.key(), std::move(*item));
    }
    return out;
  }
};

// ---- building blocks for struct and enum readers ----

/// The fields of a JSON object read as a struct named `struct X`: missing, duplicated and mistyped fields give
/// their reasons. Keys the struct does not ask for are ignored.
class StructFields {
 public:
  /// Fails with "invalid type: <kind>, expected struct <name>" when `value` is not an object.
  [[nodiscard]] static std::expected<StructFields, std::string> open(const Json& value, std::string_view struct_name);

  /// A field that must be present (null is read as T, so only optional<T> accepts it).
  template <class T>
  [[nodiscard]] std::expected<T, std::string> required(std::string_view field) const {
    auto found = find(field);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == nullptr) {
      // Made in place as the result: GCC 12 cannot prove harmless an empty optional moved out of a temporary.
      if constexpr (detail::IsOptional<T>::value) return std::expected<T, std::string>(std::in_place);
      return std::unexpected(missing_field(field));
    }
    return read_value<T>(**found);
  }

  /// A field that may be absent or null.
  template <class T>
  [[nodiscard]] std::expected<std::optional<T>, std::string> optional(std::string_view field) const {
    return required<std::optional<T>>(field);
  }

  /// A field that takes `fallback` when absent (null is still read as T and so refused by most types).
  template <class T>
  [[nodiscard]] std::expected<T, std::string> or_default(std::string_view field, T fallback) const {
    auto found = find(field);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == nullptr) return fallback;
    return read_value<T>(**found);
  }

  /// The object itself.
  [[nodiscard]] const Json& object() const { return *object_; }

 private:
  explicit StructFields(const Json& object) : object_(&object) {}
  /// The field's value, nullptr when absent, or the duplicate-field reason.
  [[nodiscard]] std::expected<const Json*, std::string> find(std::string_view field) const;
  const Json* object_;
};

/// The variant index named by the tag field of an internally tagged enum (such as an event target's "kind"):
/// "missing field `kind`", "unknown variant `X`, expected ...", or the wrong type for a variant identifier.
/// `value` must be an object; otherwise the reason says "expected <what>".
[[nodiscard]] std::expected<std::size_t, std::string> read_variant_tag(const Json& value, std::string_view tag_field,
                                                                       std::span<const std::string_view> variants,
                                                                       std::string_view what);

/// Tries each alternative reader in order; the first success wins. When none fits the reason is
/// "data did not match any variant of untagged enum <enum_name>".
template <class T, class... Alternatives>
[[nodiscard]] std::expected<T, std::string> read_untagged(const Json& value, std::string_view enum_name,
                                                          Alternatives&&... alternatives) {
  std::optional<T> result;
  // Each alternative is a callable const Json& -> std::expected<T, std::string>; later ones are skipped.
  auto try_one = [&](auto& alternative) {
    if (result) return;
    auto attempt = alternative(value);
    if (attempt) result.emplace(std::move(*attempt));
  };
  (try_one(alternatives), ...);
  if (result) return std::move(*result);
  return std::unexpected(no_untagged_variant(enum_name));
}

}  // namespace velix
