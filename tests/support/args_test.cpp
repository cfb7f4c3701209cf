// The argument reader: value descriptions, typed readers, top-level keys, structs, enums and payload parsing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/json_args.hpp"

namespace {

using velix::Json;
using velix::Payload;

/// Parses from a heap buffer of exactly the text's size, so the sanitizers see any read past the end.
std::expected<Json, std::string> parse_exact(std::string_view text) {
  // A string literal has a terminating NUL behind it that would hide an overrun by one byte; this
  // array has none. An empty text still gets a valid zero-length allocation.
  auto buffer = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), buffer.get());
  // The buffer is freed when this function returns, so the parsed value has to own its strings;
  // one that still pointed into the text would show up as a use after free.
  return velix::parse_json_payload(std::string_view(buffer.get(), text.size()));
}

// For texts that must parse. A failure is recorded and null is handed back, so the calling test
// goes on. The streamed `value.error()` is evaluated only when the expectation fails, which
// matters because calling `error()` on an expected that holds a value is undefined.
Json parsed(std::string_view text) {
  auto value = parse_exact(text);
  EXPECT_TRUE(value.has_value()) << text << ": " << value.error();
  return value.value_or(Json());
}

/// "ok " + the value as JSON, or "error " + the reason: one form for every reader, so one table covers them.
template <class T>
std::string outcome(const Json& value) {
  // A borrowed string read here points into `value`, so `value` has to outlive `read`; the result
  // is turned into text before either goes away.
  auto read = velix::read_value<T>(value);
  if (!read) return "error " + read.error();
  if constexpr (std::is_same_v<T, std::string_view>) {
    return "ok " + Json(std::string(*read)).dump();
  } else if constexpr (velix::detail::IsOptional<T>::value) {
    // An empty optional is written as null, so a null read as an optional u32 gives "ok null" and
    // a 7 gives "ok 7".
    return "ok " + (read->has_value() ? Json(**read) : Json()).dump();
  } else {
    return "ok " + Json(*read).dump();
  }
}

// The descriptions are the middle part of the "invalid type" reasons tested further down. Scalars
// show their value, while arrays and objects show just their kind, so `[]` and `[1,2]` are both
// "sequence". Control and invisible characters come out as escapes, but `Zoë 李 😀` stays readable.
TEST(JsonArgs, DescribesEachKindOfValue) {
  const struct {
    const char* json;
    const char* description;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"0", "integer `0`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      // Beyond 64 bits a number is read as a double.
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"-9223372036854775809", "floating point `-9223372036854776000.0`"},
      // "-0" is the double -0.0, as the page's reader has it.
      {"-0", "floating point `-0.0`"},
      {"1.5", "floating point `1.5`"},
      {"1.0", "floating point `1.0`"},
      {"1e2", "floating point `100.0`"},
      {"0.30000000000000004", "floating point `0.30000000000000004`"},
      {"\"\"", "string \"\""},
      {R"("a\"b\\c")", R"(string "a\"b\\c")"},
      {R"("tab\tcr\rlf\nnul\u0000")", R"(string "tab\tcr\rlf\nnul\0")"},
      {R"("bell\u0007del\u007f")", R"(string "bell\u{7}del\u{7f}")"},
      {R"("it's")", R"(string "it's")"},
      {R"("Zoë 李 😀")", R"(string "Zoë 李 😀")"},
      {R"("nb\u00a0sp zw\u200bj bom\ufeff")", R"(string "nb\u{a0}sp zw\u{200b}j bom\u{feff}")"},
      {R"("e\u0301")", R"(string "e\u{301}")"},
      {"[]", "sequence"},
      {"[1,2]", "sequence"},
      {"{}", "map"},
      {R"({"a":1})", "map"},
  };
  for (const auto& c : cases) {
    // Adds the JSON text to a failure message, since the loop shares one expectation between the
    // rows.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(velix::describe_value(parsed(c.json)), c.description);
  }
}

TEST(JsonArgs, FormatsFloatsInShortestPositionalForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.25, "-2.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "0.0000001"},
      {123456.789, "123456.789"},
      {1e21, "1000000000000000000000.0"},
      {1.7976931348623157e308, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string text = velix::format_float(c.value);
    // The largest double has no text in this table: just its round trip is checked here, and the
    // next test spells out its digits.
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text);
    }
    // Whatever the layout, the text reads back to the same double.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value);
  }
}

TEST(JsonArgs, FloatLayoutKeepsOnlyTheShortestDigits) {
  // Large and tiny magnitudes are written positionally from the shortest digits, padded with zeros, not as the
  // double's exact binary expansion and never with an exponent.
  EXPECT_EQ(velix::format_float(1e300), "1" + std::string(300, '0') + ".0");
  // The shortest digits are 15, and 1.5e300 is 15 times 10^299, hence 299 zeros before the ".0".
  EXPECT_EQ(velix::format_float(-1.5e300), "-15" + std::string(299, '0') + ".0");
  // The smallest positive double has the single shortest digit 5 in the 324th decimal place, so
  // 323 zeros stand between the point and the digit.
  EXPECT_EQ(velix::format_float(5e-324), "0." + std::string(323, '0') + "5");
  // There are 17 shortest digits, the first of them standing for 10^308, which leaves 308 - 16 =
  // 292 places to pad with zeros.
  EXPECT_EQ(velix::format_float(1.7976931348623157e308), "17976931348623157" + std::string(292, '0') + ".0");
}

// Two reasons are kept apart: "invalid type" when the kind of value is wrong, "invalid value" when
// an integer is out of range. So 4294967296 is an invalid value for u32, but 1.0 is an invalid
// type although it is whole. The other way round is allowed: the integer 3 reads as the double
// 3.0. An error inside a sequence is the element's own reason, without its index.
TEST(JsonArgs, TypedReadersAcceptTheirValuesAndNameTheRest) {
  const struct {
    const char* json;
    std::string (*read)(const Json&);
    const char* expected;
  } cases[] = {
      {"true", outcome<bool>, "ok true"},
      {"1", outcome<bool>, "error invalid type: integer `1`, expected a boolean"},
      {"\"x\"", outcome<std::string>, "ok \"x\""},
      {"null", outcome<std::string>, "error invalid type: null, expected a string"},
      {"\"x\"", outcome<std::string_view>, "ok \"x\""},
      {"5", outcome<std::string_view>, "error invalid type: integer `5`, expected a borrowed string"},
      {"4294967295", outcome<std::uint32_t>, "ok 4294967295"},
      {"4294967296", outcome<std::uint32_t>, "error invalid value: integer `4294967296`, expected u32"},
      {"-1", outcome<std::uint32_t>, "error invalid value: integer `-1`, expected u32"},
      {"-0", outcome<std::uint32_t>, "error invalid type: floating point `-0.0`, expected u32"},
      {"1.0", outcome<std::uint32_t>, "error invalid type: floating point `1.0`, expected u32"},
      {"\"5\"", outcome<std::uint32_t>, "error invalid type: string \"5\", expected u32"},
      {"256", outcome<std::uint8_t>, "error invalid value: integer `256`, expected u8"},
      {"65535", outcome<std::uint16_t>, "ok 65535"},
      {"18446744073709551615", outcome<std::uint64_t>, "ok 18446744073709551615"},
      {"-2147483648", outcome<std::int32_t>, "ok -2147483648"},
      {"-2147483649", outcome<std::int32_t>, "error invalid value: integer `-2147483649`, expected i32"},
      {"2147483648", outcome<std::int32_t>, "error invalid value: integer `2147483648`, expected i32"},
      {"-128", outcome<std::int8_t>, "ok -128"},
      {"9223372036854775808", outcome<std::int64_t>,
       "error invalid value: integer `9223372036854775808`, expected i64"},
      {"-9223372036854775808", outcome<std::int64_t>, "ok -9223372036854775808"},
      {"3", outcome<double>, "ok 3.0"},
      {"-3", outcome<double>, "ok -3.0"},
      {"2.5", outcome<double>, "ok 2.5"},
      {"false", outcome<double>, "error invalid type: boolean `false`, expected f64"},
      {"null", outcome<std::optional<std::uint32_t>>, "ok null"},
      {"7", outcome<std::optional<std::uint32_t>>, "ok 7"},
      {"-7", outcome<std::optional<std::uint32_t>>, "error invalid value: integer `-7`, expected u32"},
      {"[1,2]", outcome<std::vector<std::uint32_t>>, "ok [1,2]"},
      {"[]", outcome<std::vector<std::uint32_t>>, "ok []"},
      {"[1,\"2\"]", outcome<std::vector<std::uint32_t>>, "error invalid type: string \"2\", expected u32"},
      {"\"a\"", outcome<std::vector<std::string>>, "error invalid type: string \"a\", expected a sequence"},
      {"{\"a\":1}", outcome<std::map<std::string, std::uint32_t>>, "ok {\"a\":1}"},
      {"[1]", outcome<std::map<std::string, std::uint32_t>>, "error invalid type: sequence, expected a map"},
      {"{\"a\":[1,{\"b\":null}]}", outcome<Json>, "ok {\"a\":[1,{\"b\":null}]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The parsed temporary lives until the end of the full expression, which is long enough for
    // the readers that borrow a string from it.
    EXPECT_EQ(c.read(parsed(c.json)), c.expected);
  }
}

// An argument error is a frame naming the key and the command, followed by the typed reader's own
// reason. A missing key has a reason of its own, which names the command a second time.
TEST(JsonArgs, TopLevelKeysNameTheCommandAndKey) {
  const Payload object = parsed(R"({"count":3,"label":null,"name":"x"})");
  EXPECT_EQ(velix::read_arg<std::uint32_t>(object, "cmd", "count"), 3u);
  // The key exists but holds a string, so the text after the frame is exactly what the u32 reader
  // reports for "x".
  EXPECT_EQ(velix::read_arg<std::uint32_t>(object, "cmd", "name").error(),
            "invalid args `name` for command `cmd`: invalid type: string \"x\", expected u32");
  EXPECT_EQ(velix::read_arg<std::uint32_t>(object, "cmd", "absent").error(),
            "invalid args `absent` for command `cmd`: command cmd missing required key absent");
  // Null is a value: only optional arguments take it as absent.
  EXPECT_EQ(velix::read_arg<std::string>(object, "cmd", "label").error(),
            "invalid args `label` for command `cmd`: invalid type: null, expected a string");
  // `value()` throws when the expected holds an error, so these lines also prove that the read
  // succeeded and did not merely come back empty.
  EXPECT_EQ(velix::read_arg<std::optional<std::string>>(object, "cmd", "label").value(), std::nullopt);
  EXPECT_EQ(velix::read_arg<std::optional<std::string>>(object, "cmd", "absent").value(), std::nullopt);
  EXPECT_EQ(velix::read_arg<std::optional<std::string>>(object, "cmd", "name").value(), "x");
  // Being optional excuses null and absence, not a wrong type: a string where a u32 is wanted is
  // still an error.
  EXPECT_EQ(velix::read_arg<std::optional<std::uint32_t>>(object, "cmd", "name").error(),
            "invalid args `name` for command `cmd`: invalid type: string \"x\", expected u32");

  // A payload that is not an object has no keys, even for optional arguments' required cousins.
  for (const char* text : {"[]", "null", "\"count\"", "3"}) {
    // The outcome is that of an object without the key: a required argument is reported as missing
    // and an optional one is empty.
    SCOPED_TRACE(text);
    const Payload other = parsed(text);
    EXPECT_EQ(velix::read_arg<std::uint32_t>(other, "cmd", "count").error(),
              "invalid args `count` for command `cmd`: command cmd missing required key count");
    EXPECT_EQ(velix::read_arg<std::optional<std::uint32_t>>(other, "cmd", "count").value(), std::nullopt);
  }

  // Bytes never turn into text, whatever the type asked for.
  const Payload bytes = velix::Bytes{'{', '}'};
  // The two bytes spell an empty JSON object, yet they are not parsed. Unlike the non-object JSON
  // values above, a bytes payload is an error for an optional argument too.
  const std::string bytes_text =
      "invalid args `count` for command `cmd`: command cmd expected a value for key count but the IPC call used a "
      "bytes payload";
  EXPECT_EQ(velix::read_arg<std::uint32_t>(bytes, "cmd", "count").error(), bytes_text);
  EXPECT_EQ(velix::read_arg<std::optional<std::uint32_t>>(bytes, "cmd", "count").error(), bytes_text);
}

// What `read_target` produces. `label` stays empty for the kinds "Any" and "App", even if the page
// sent one, because the field is not read for them.
struct Target {
  std::string kind;
  std::optional<std::string> label;
};

// An internally tagged enum as later commands read it, built from the reader's blocks.
constexpr std::string_view target_kinds[] = {"Any", "AnyLabel", "App", "Window", "Webview", "WebviewWindow"};

// Reads the tag first and the fields after it. The order decides which reason a caller sees: for
// the plain string "Any" the tag reader answers "expected internally tagged enum EventTarget"
// before `StructFields::open` could name a struct instead.
std::expected<Target, std::string> read_target(const Json& value) {
  // The result is a position in `target_kinds`. The tag may be a name or that position as a
  // number, so `{"kind":3}` means "Window" and 6 is out of range. Reordering the array would
  // change what numeric tags mean and break the index test below.
  auto index = velix::read_variant_tag(value, "kind", target_kinds, "internally tagged enum EventTarget");
  if (!index) return std::unexpected(index.error());
  auto fields = velix::StructFields::open(value, "EventTarget");
  if (!fields) return std::unexpected(fields.error());
  Target target{std::string(target_kinds[*index]), std::nullopt};
  // Positions 0 ("Any") and 2 ("App") carry no label; 1, 3, 4 and 5 require one, and a missing,
  // null or repeated label fails the whole read.
  if (*index >= 1 && *index != 2) {
    auto label = fields->required<std::string>("label");
    if (!label) return std::unexpected(label.error());
    target.label = std::move(*label);
  }
  return target;
}

// Unknown members such as "extra" are ignored, and variant names are matched with their case, so
// "window" is refused. A repeated key is reported when the reader asks for it: a double "label"
// fails for a Window, while a double "x" goes unnoticed.
TEST(JsonArgs, StructFieldsAndTaggedEnums) {
  const struct {
    const char* json;
    const char* expected;  // "kind/label" or the reason
  } cases[] = {
      {R"({"kind":"Any"})", "Any/"},
      {R"({"kind":"Window","label":"main","extra":[1]})", "Window/main"},
      {R"({"kind":"Window"})", "missing field `label`"},
      {R"({"kind":"Window","label":null})", "invalid type: null, expected a string"},
      {R"({"kind":"Window","label":7})", "invalid type: integer `7`, expected a string"},
      {R"({"kind":"Frame"})",
       "unknown variant `Frame`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {R"({"kind":"window","label":"main"})",
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {R"({"label":"main"})", "missing field `kind`"},
      {R"({"kind":3,"label":"main"})", "Window/main"},
      {R"({"kind":6})", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"("Any")", "invalid type: string \"Any\", expected internally tagged enum EventTarget"},
      {R"({"kind":"Window","label":"a","label":"b"})", "duplicate field `label`"},
      {R"({"kind":"Any","kind":"App"})", "duplicate field `kind`"},
      // A repeated key the struct never reads does not matter.
      {R"({"kind":"App","x":1,"x":2})", "App/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto target = read_target(parsed(c.json));
    // A target without a label prints an empty part after the slash, so "Any/" and "App/" show
    // that no label was kept.
    const std::string got = target ? target->kind + "/" + target->label.value_or("") : target.error();
    EXPECT_EQ(got, c.expected);
  }
}

// The wording depends on the number of names: none gets its own sentence, one stands alone, two
// are joined by "or", and three are listed after "one of".
TEST(JsonArgs, VariantListsFollowTheirLength) {
  constexpr std::string_view one[] = {"A"};
  constexpr std::string_view two[] = {"A", "B"};
  constexpr std::string_view three[] = {"A", "B", "C"};
  EXPECT_EQ(velix::unknown_variant("X", {}), "unknown variant `X`, there are no variants");
  EXPECT_EQ(velix::unknown_variant("X", one), "unknown variant `X`, expected `A`");
  EXPECT_EQ(velix::unknown_variant("X", two), "unknown variant `X`, expected `A` or `B`");
  EXPECT_EQ(velix::unknown_variant("X", three), "unknown variant `X`, expected one of `A`, `B`, `C`");
}

// Covers three ways to read a struct field. A missing field gives the default, an empty optional
// or an error, depending on the method asked.
TEST(JsonArgs, StructFieldDefaultsAndOptionals) {
  const Json value = parsed(R"({"silent":null,"ongoing":true,"title":null})");
  auto fields = velix::StructFields::open(value, "NotifyOptions");
  // `fields` is dereferenced from here on, so a failed open has to end the test at once.
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->or_default<bool>("autoCancel", false), false);
  // The default differs from the value given, so a reader that ignored the page's `true` would
  // fail here.
  EXPECT_EQ(fields->or_default<bool>("ongoing", false), true);
  // A defaulted field given as null is refused; an optional one takes null as absent.
  EXPECT_EQ(fields->or_default<bool>("silent", false).error(), "invalid type: null, expected a boolean");
  EXPECT_EQ(fields->optional<std::string>("title").value(), std::nullopt);
  EXPECT_EQ(fields->optional<std::string>("body").value(), std::nullopt);
  // The same absent "body" that read as empty just above is an error when it is required.
  EXPECT_EQ(fields->required<std::string>("body").error(), "missing field `body`");
  EXPECT_EQ(velix::StructFields::open(parsed("[1]"), "NotifyOptions").error(),
            "invalid type: sequence, expected struct NotifyOptions");
  EXPECT_EQ(velix::StructFields::open(parsed("null"), "NotifyOptions").error(),
            "invalid type: null, expected struct NotifyOptions");
}

TEST(JsonArgs, UntaggedEnumsTakeTheFirstAlternativeThatFits) {
  // An icon: a resource id or a native icon name.
  const auto read_icon = [](const Json& value) {
    // The alternatives are tried in the order given, and an error from one means that the next
    // gets its turn. Both lambdas return the common result type, with a prefix that shows which of
    // them matched.
    return velix::read_untagged<std::string>(
        value, "Icon",
        [](const Json& v) -> std::expected<std::string, std::string> {
          auto rid = velix::read_value<std::uint32_t>(v);
          if (!rid) return std::unexpected(rid.error());
          return "rid " + std::to_string(*rid);
        },
        [](const Json& v) -> std::expected<std::string, std::string> {
          auto name = velix::read_value<std::string>(v);
          if (!name) return std::unexpected(name.error());
          return "name " + *name;
        });
  };
  EXPECT_EQ(read_icon(parsed("4")), "rid 4");
  EXPECT_EQ(read_icon(parsed("\"Add\"")), "name Add");
  // -4 is an integer but out of range for u32, and it is no string either. The reasons of both
  // alternatives are dropped in favour of one general message.
  EXPECT_EQ(read_icon(parsed("-4")).error(), "data did not match any variant of untagged enum Icon");
  EXPECT_EQ(read_icon(parsed("null")).error(), "data did not match any variant of untagged enum Icon");
}

// A repeated key must survive parsing as a mark, because struct readers refuse it while maps and
// untyped values accept the last one. The parser therefore cannot settle the matter itself.
TEST(JsonArgs, DuplicateKeysAreMarkedAndOtherwiseReadAsTheLastValue) {
  // Repeats occur at the top, inside an array element, and inside the value of a key that is
  // itself repeated. `d` is 1 and then an object whose `e` is 3 and then 4, so cleaning has to go
  // into the kept value as well and end at `{"d":{"e":4}}`.
  const Json value = parsed(R"({"a":1,"a":2,"b":{"c":[{"d":1,"d":{"e":3,"e":4}}]},"a":3})");
  EXPECT_TRUE(velix::is_duplicate_marker(value["a"]));
  // Untyped, every marker is gone and the last value of each key stays.
  EXPECT_EQ(velix::plain_json(value), Json::parse(R"({"a":3,"b":{"c":[{"d":{"e":4}}]}})"));
  // Top-level keys read as in a plain map.
  EXPECT_EQ(velix::read_arg<std::uint32_t>(Payload(value), "cmd", "a"), 3u);
  // Asking for untyped JSON gives the cleaned tree, so a command that takes arbitrary JSON does
  // not meet markers.
  EXPECT_EQ(velix::read_arg<Json>(Payload(value), "cmd", "b"), Json::parse(R"({"c":[{"d":{"e":4}}]})"));
  // A map reader keeps the last value too.
  EXPECT_EQ((outcome<std::map<std::string, std::uint32_t>>(parsed(R"({"x":1,"x":2})"))), "ok {\"x\":2}");
  // Binary values never come out of text, so a page cannot forge a marker.
  EXPECT_FALSE(velix::is_duplicate_marker(parsed(R"([{"bytes":[],"subtype":208},1])")));
}

// Members stay in the order the page wrote them, through both readers (a \u escape sends the text to nlohmann's);
// a repeated key keeps its first place and takes its last value, as the page's own JSON reader does. Past a
// handful of members the reader finds keys by hash, with the same outcome.
TEST(JsonArgs, ObjectsKeepThePagesMemberOrder) {
  // Builds `{"k40":40,"k39":39,...,"k1":1,"k40":0}` and the expected
  // `{"k40":0,"k39":39,...,"k1":1}`. The names run downwards, so a reader that sorted its keys
  // would fail.
  std::string wide_text = "{";
  std::string wide_plain = "{";
  for (int i = 40; i > 0; --i) {
    wide_text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wide_plain += "\"k" + std::to_string(i) + "\":" + (i == 40 ? std::string("0") : std::to_string(i)) + ",";
  }
  wide_text += "\"k40\":0}";
  // Replaces the comma left by the last round of the loop with the closing brace.
  wide_plain.back() = '}';
  const struct {
    std::string text;
    std::string plain;
  } cases[] = {
      {R"({"width":3,"height":4})", R"({"width":3,"height":4})"},
      {R"({"z":{"b":[{"y":1,"x":2}],"a":null},"m":true})", R"({"z":{"b":[{"y":1,"x":2}],"a":null},"m":true})"},
      {R"({"\u0062":1,"a":2})", R"({"b":1,"a":2})"},
      {R"({"b":1,"a":2,"b":3})", R"({"b":3,"a":2})"},
      {R"({"\u0062":1,"a":2,"b":3})", R"({"b":3,"a":2})"},
      {wide_text, wide_plain},
  };
  // Compares the written text, in which a changed member order is visible.
  for (const auto& c : cases) EXPECT_EQ(velix::plain_json(parsed(c.text)).dump(), c.plain) << c.text;
  const Json wide = parsed(wide_text);
  EXPECT_TRUE(velix::is_duplicate_marker(wide["k40"]));
  EXPECT_FALSE(velix::is_duplicate_marker(wide["k39"]));
  const auto fields = velix::StructFields::open(wide, "S");
  ASSERT_TRUE(fields.has_value());
  // The struct reader refuses the repeated key by name, yet the object stays usable: `k1`, far
  // behind it, reads normally.
  EXPECT_EQ(fields->required<std::uint32_t>("k40").error(), "duplicate field `k40`");
  EXPECT_EQ(fields->required<std::uint32_t>("k1"), 1u);
}

// The nesting limit is 128 levels: 128 brackets parse and 129 do not. The error has to be a plain
// reason that can be shown as it is.
TEST(JsonArgs, PayloadParsingRefusesWhatThePageCannotMean) {
  std::string deep_ok = std::string(128, '[') + std::string(128, ']');
  std::string deep_bad = std::string(129, '[') + std::string(129, ']');
  EXPECT_TRUE(parse_exact(deep_ok).has_value());
  EXPECT_EQ(parse_exact(deep_bad).error(), "recursion limit exceeded");
  // The brackets are never closed, but the depth limit is hit first and is what gets reported.
  // Without a limit, a parser that recurses could run out of stack on such a text.
  EXPECT_EQ(parse_exact(std::string(100000, '[')).error(), "recursion limit exceeded");
  EXPECT_EQ(parse_exact(std::string(200, '[') + "1" + std::string(200, ']')).error(), "recursion limit exceeded");
  for (const char* bad :
       {"{\"n\":1e400}", "-1e400", "", "{", "{\"a\":}", "[1,]", "tru", "\"\\x\"", "{\"a\" 1}", "1 2", "\"\xff\""}) {
    SCOPED_TRACE(bad);
    const auto result = parse_exact(bad);
    // Reading `error()` from an expected that holds a value is undefined, so the test must stop
    // here if the text was accepted.
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().empty());
    // The messages of nlohmann's exceptions begin with "[json.exception...", so a leading bracket
    // would mean that this prefix had leaked through.
    EXPECT_NE(result.error().front(), '[') << result.error();
  }
  EXPECT_EQ(parsed(" {\"a\" : [ 1 , 2.5 , \"x\" , null , true ] } "), Json::parse(R"({"a":[1,2.5,"x",null,true]})"));
}

TEST(JsonArgs, PayloadParsingRefusesANulAfterTheValue) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"{\"cmd\":1}\0junk"sv,
       "parse error at line 1, column 10: syntax error - unexpected character U+0000 (NUL) after the value"},
      {"1\0"sv, "parse error at line 1, column 2: syntax error - unexpected character U+0000 (NUL) after the value"},
      {"[1]\n  \0[2]"sv,
       "parse error at line 2, column 3: syntax error - unexpected character U+0000 (NUL) after the value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto result = parse_exact(c.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
  // Inside a string a NUL is a control character the parser names itself.
  const auto in_string = parse_exact("\"a\0b\""sv);
  // The exact message is left open here; just the naming of the character is checked.
  ASSERT_FALSE(in_string.has_value());
  EXPECT_NE(in_string.error().find("U+0000"), std::string::npos) << in_string.error();
}

/// The value with the kind of every number spelled out, so that 1, 1u and 1.0 differ.
std::string typed(const Json& value) {
  // nlohmann's `==` treats 1, 1u and 1.0 as equal, so comparing values would miss a number read as
  // the wrong kind. The prefixes make the texts differ: 1 becomes "u1", -1 becomes "i-1" and 1.0
  // becomes "f1.0".
  switch (value.type()) {
    case Json::value_t::number_unsigned:
      return "u" + value.dump();
    case Json::value_t::number_integer:
      return "i" + value.dump();
    case Json::value_t::number_float:
      return "f" + value.dump();
    case Json::value_t::array: {
      std::string out = "[";
      // The comma after the last item is harmless, since both sides of the comparison are written
      // this way: `[1,-2]` becomes "[u1,i-2,]".
      for (const Json& item : value) out += typed(item) + ",";
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      // Members are written in iteration order, so the comparison also notices a different order.
      // Dumping the key quotes and escapes it.
      for (auto it = value.begin(); it != value.end(); ++it) out += Json(it.key()).dump() + ":" + typed(*it) + ",";
      return out + "}";
    }
    default:
      return value.dump();
  }
}

TEST(JsonArgs, PayloadsReadAsNlohmannReadsThem) {
  // Every kind of value, number edge and string form, against nlohmann's own reading of the same text (texts
  // without "-0" and without repeated keys, where the payload reader adds its own rules).
  for (const char* text : {
           "0",
           "7",
           "-7",
           "1.5",
           "-1.5",
           "1e2",
           "1E+2",
           "1e-2",
           "-0.0",
           "0.5e-3",
           "123456789012345678",
           "18446744073709551615",
           "18446744073709551616",
           "99999999999999999999999",
           "-9223372036854775808",
           "-9223372036854775809",
           "1e-400",
           "2.2250738585072011e-308",
           "0.30000000000000004",
           "true",
           "false",
           "null",
           "\"\"",
           R"("a\"b\\c\/d\b\f\n\r\t")",
           R"("\u00e9\ud83d\ude00")",
           "\"Zo\xc3\xab \xe6\x9d\x8e \xf0\x9f\x98\x80\"",
           "\xef\xbb\xbf[1]",
           " \t\r\n[ 1 , 2 ]\n",
           "[]",
           "{}",
           "[[],[{}],{\"a\":[]}]",
           R"({"rgba":[0,7,14,255],"width":2,"height":1,"name":"x","nested":{"list":[1.25,-3,true,null,"s"]}})",
       }) {
    SCOPED_TRACE(text);
    // Covers the step from one number kind to the next: 18446744073709551615 must stay unsigned,
    // while one more must become a double. The tiny 1e-400 is accepted, unlike 1e400, which the
    // payload reader refuses.
    EXPECT_EQ(typed(parsed(text)), typed(Json::parse(text)));
  }
  // Near-misses of the number and string grammar are refused, whichever reader meets them first.
  for (const char* bad : {"01", "-", "-a", "1.", ".5", "1e", "1e+", "+1", "[1 2]", "{\"a\":1,}", "\"\t\"", "\"\\u12\"",
                          "\"\xed\xa0\x80\"", "\"\xc0\xaf\"", "nul", "[1]x", "\"abc"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_exact(bad).has_value());
  }
  // A duplicate key deep inside a large array is still found.
  std::string large = "[";
  // The numbers stay within 0 to 255, so the array looks like a run of bytes until the object at
  // its end shows that it is not one.
  for (int i = 0; i < 100000; ++i) large += std::to_string(i % 256) + ",";
  large += R"({"k":1,"k":2}])";
  const Json read = parsed(large);
  // 100000 numbers and the object. Together with the next check this shows that nothing read
  // before the object was lost; the last number is 99999 % 256 = 159.
  ASSERT_EQ(read.size(), 100001u);
  EXPECT_EQ(read[99999], 99999 % 256);
  const auto object = velix::StructFields::open(read.back(), "S");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->required<std::uint32_t>("k").error(), "duplicate field `k`");
}

TEST(JsonArgs, ByteRunsReadAsTheArraysTheyWereWrittenAs) {
  // Every reader gives the same value or the same reason whether arrays of small integers were kept as byte runs
  // (here from the first element on) or as JSON values.
  const velix::PayloadParseOptions runs{.byte_run_min = 1};
  const velix::PayloadParseOptions no_runs{.byte_run_min = std::numeric_limits<std::size_t>::max()};
  using Reader = std::string (*)(const Json&);
  // The name is printed when two outcomes differ. The types are mostly wrong for a given text on
  // purpose, because the error texts have to agree as well.
  const std::pair<const char*, Reader> readers[] = {
      {"bytes", outcome<std::vector<std::uint8_t>>},
      {"u32s", outcome<std::vector<std::uint32_t>>},
      {"i8s", outcome<std::vector<std::int8_t>>},
      {"bools", outcome<std::vector<bool>>},
      {"doubles", outcome<std::vector<double>>},
      {"nested", outcome<std::vector<std::vector<std::uint8_t>>>},
      {"json", outcome<Json>},
      {"string", outcome<std::string>},
      {"optional bytes", outcome<std::optional<std::vector<std::uint8_t>>>},
      {"byte", outcome<std::uint8_t>},
      {"map", outcome<std::map<std::string, std::vector<std::uint8_t>>>},
      {"struct",
       [](const Json& v) {
         // Reads a run that sits in a struct field, as u16 and not as bytes. It also covers values
         // that are no map and the repeated "a", which must be refused in both modes.
         auto fields = velix::StructFields::open(v, "S");
         if (!fields) return "error " + fields.error();
         auto a = fields->required<std::vector<std::uint16_t>>("a");
         return a ? "ok " + Json(*a).dump() : "error " + a.error();
       }},
  };
  // Includes arrays that begin like a run and then stop being one: in `[1,256]` the second number
  // no longer fits a byte, and in `[1,"x"]` a string follows. What was already read must then
  // appear as ordinary values.
  for (const char* text : {"[0,1,2,255]", " [ 7 , 8 ,9 ] ", "[256]", "[1,256]", "[1.0,2]", "[1e0]", "[-0]", "[-1,2]",
                           "[]", "[0]", "[[1,2],[3],[]]", R"({"a":[1,2,3],"b":[4]})", R"({"a":[1],"a":[2,3]})",
                           R"({"a":[1,"x"]})", R"([1,2,{"a":[5]}])"}) {
    const auto with_runs = velix::parse_json_payload(text, runs);
    const auto without_runs = velix::parse_json_payload(text, no_runs);
    ASSERT_TRUE(with_runs.has_value() && without_runs.has_value()) << text;
    // Cleaning must turn runs back into ordinary arrays; otherwise the two trees would differ.
    EXPECT_EQ(velix::plain_json(*with_runs), velix::plain_json(*without_runs)) << text;
    EXPECT_EQ(velix::describe_value(*with_runs), velix::describe_value(*without_runs)) << text;
    for (const auto& [name, read] : readers) {
      EXPECT_EQ(read(*with_runs), read(*without_runs)) << text << " read as " << name;
    }
  }
  // Near-misses stay refused, with the same message.
  for (const char* bad : {"[01]", "[1,]", "[1 2]", "[1,2", "[0x1]", "[1,2]]", "[1e]"}) {
    const auto with_runs = velix::parse_json_payload(bad, runs);
    const auto without_runs = velix::parse_json_payload(bad, no_runs);
    ASSERT_FALSE(with_runs.has_value()) << bad;
    ASSERT_FALSE(without_runs.has_value()) << bad;
    // The positions in the messages have to match too, so a failed attempt at a run must not shift
    // where the error is reported.
    EXPECT_EQ(with_runs.error(), without_runs.error()) << bad;
  }
  // The runs are really taken: by default from 64 integers on, at any depth up to the nesting limit.
  EXPECT_TRUE(velix::is_byte_run(*velix::parse_json_payload("[1,2,3]", runs)));
  std::string pixels = R"({"rgba":[)";
  // Writes 0, 4, ... 252: exactly 64 integers that fit a byte, the shortest array that becomes a
  // run by default. The last round closes the array and the object.
  for (int i = 0; i < 64; ++i) pixels += std::to_string(i * 4) + (i < 63 ? "," : "]}");
  EXPECT_TRUE(velix::is_byte_run(parsed(pixels)["rgba"]));
  // Three integers are below the default minimum, although the same text became a run above with a
  // minimum of 1.
  EXPECT_FALSE(velix::is_byte_run(parsed("[1,2,3]")));
  // The innermost array is itself a run at level 127, still inside the limit of 128, so taking
  // runs must not lower the depth that is accepted.
  const std::string deepest = std::string(127, '[') + "1" + std::string(127, ']');
  EXPECT_TRUE(velix::parse_json_payload(deepest, runs).has_value());
  // Here the would-be run lies at level 129. Taking it as a run must not slip past the depth
  // check, so both modes have to give the same error.
  const std::string too_deep = std::string(129, '[') + "1" + std::string(129, ']');
  EXPECT_EQ(velix::parse_json_payload(too_deep, runs).error(), velix::parse_json_payload(too_deep, no_runs).error());
}

TEST(JsonArgs, TheInvalidArgsFrame) {
  // The parameters are command, key and reason, while the text names the key before the command;
  // swapped arguments would still compile and give a misleading message.
  EXPECT_EQ(velix::invalid_args("open_url", "url", "command open_url missing required key url"),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
}

}  // namespace
