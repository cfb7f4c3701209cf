// The `greet` command: which identifiers it takes, its reply and every rejection text.
#include "greet.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/json_args.hpp"

namespace {

// Starts with the '!' that directly follows the name, so an empty name gives "Hello, ! You've been
// ...".
constexpr std::string_view expected_tail = "! You've been greeted from Vesk!";

// Adds the prefix shared by the rejections in the table, so a row states just its reason.
std::string rejection(std::string_view reason) {
  return "invalid args `name` for command `greet`: " + std::string(reason);
}

std::string reply(std::string_view name) { return "Hello, " + std::string(name) + std::string(expected_tail); }

// Uses EXPECT because gtest's ASSERT macros return without a value and do not fit a function that
// returns one. If the text does not parse, the failure is recorded with it and a null JSON payload
// is returned instead of reading a missing value.
velix::Payload json_payload(std::string_view text) {
  auto parsed = velix::parse_json_payload(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(velix::Json());
}

// One row of the table below; `rejected` decides whether `expected` is compared with the error or
// with the reply.
struct GreetCase {
  const char* what;
  velix::Payload payload;
  std::string expected;  // the reply or the rejection text
  bool rejected;
};

// The "empty name" row spells its reply out in full instead of calling reply(), so the helper
// itself is checked against a literal. The rejected rows cover wrong value types, a missing or
// differently cased key, and payloads that are not objects.
TEST(Greet, RepliesOrRejectsWithTheExactText) {
  const GreetCase cases[] = {
      {"plain name", json_payload(R"({"name":"Ada"})"), reply("Ada"), false},
      {"empty name", json_payload(R"({"name":""})"), "Hello, ! You've been greeted from Vesk!", false},
      {"quotes, backslashes, line breaks", json_payload(R"({"name":"a \"q\" \\ b\r\nc\t"})"),
       reply("a \"q\" \\ b\r\nc\t"), false},
      {"non-ASCII", json_payload(R"({"name":"Zoë 李 \ud83d\ude00"})"), reply("Zoë 李 😀"), false},
      {"extra keys ignored", json_payload(R"({"x":1,"name":"Ada","y":null})"), reply("Ada"), false},
      {"null", json_payload(R"({"name":null})"), rejection("invalid type: null, expected a borrowed string"), true},
      {"integer", json_payload(R"({"name":5})"), rejection("invalid type: integer `5`, expected a borrowed string"),
       true},
      {"negative integer", json_payload(R"({"name":-5})"),
       rejection("invalid type: integer `-5`, expected a borrowed string"), true},
      {"floating", json_payload(R"({"name":1.5})"),
       rejection("invalid type: floating point `1.5`, expected a borrowed string"), true},
      {"whole floating", json_payload(R"({"name":2.0})"),
       rejection("invalid type: floating point `2.0`, expected a borrowed string"), true},
      {"boolean", json_payload(R"({"name":true})"),
       rejection("invalid type: boolean `true`, expected a borrowed string"), true},
      {"array", json_payload(R"({"name":["Ada"]})"), rejection("invalid type: sequence, expected a borrowed string"),
       true},
      {"object", json_payload(R"({"name":{"first":"Ada"}})"),
       rejection("invalid type: map, expected a borrowed string"), true},
      {"missing key (empty object)", json_payload("{}"), rejection("command greet missing required key name"), true},
      {"key in another case", json_payload(R"({"Name":"Ada"})"), rejection("command greet missing required key name"),
       true},
      {"array payload", json_payload(R"(["Ada"])"), rejection("command greet missing required key name"), true},
      {"string payload", json_payload(R"("Ada")"), rejection("command greet missing required key name"), true},
      {"null payload", json_payload("null"), rejection("command greet missing required key name"), true},
      {"bytes payload", velix::Payload(velix::Bytes{1, 2, 3}),
       rejection("command greet expected a value for key name but the IPC call used a bytes payload"), true},
      {"empty bytes payload", velix::Payload(velix::Bytes{}),
       rejection("command greet expected a value for key name but the IPC call used a bytes payload"), true},
  };
  for (const GreetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The answer has two layers: the outer one says whether the identifier was taken as this
    // command, the inner one holds the reply or the rejection. The outer one is asserted first
    // because the checks below dereference it.
    const auto answer = nubo::greet("greet", c.payload);
    ASSERT_TRUE(answer.has_value());
    if (c.rejected) {
      // gtest evaluates the streamed text only when the assertion fails, so value() is read only
      // when there is a value. The branch below does the same with error().
      ASSERT_FALSE(answer->has_value()) << answer->value();
      EXPECT_EQ(answer->error(), c.expected);
    } else {
      ASSERT_TRUE(answer->has_value()) << answer->error();
      EXPECT_EQ(answer->value(), c.expected);
    }
  }
}

// The payload is valid throughout, so the identifier alone explains an empty answer. The list
// tries other case, surrounding blanks, one letter less or more, the empty string and a plugin
// prefix.
TEST(Greet, OnlyTheExactIdentifierIsTheCommand) {
  const velix::Payload payload = json_payload(R"({"name":"Ada"})");
  for (std::string_view identifier : {"Greet", "greet ", " greet", "GREET", "gree", "greets", "", "plugin:app|greet"}) {
    SCOPED_TRACE(identifier);
    EXPECT_FALSE(nubo::greet(identifier, payload).has_value());
  }
  // An identifier that merely contains a NUL after the name is a different identifier.
  EXPECT_FALSE(nubo::greet(std::string_view("greet\0", 6), payload).has_value());
}

TEST(Greet, TheReplyEncodesAsAJsonStringThatDecodesToTheName) {
  // Mixes characters that JSON must escape (line break, quotes, backslash, control character) with
  // a non-ASCII letter. The space after \x01 ends the hex escape.
  const std::string name = "line1\nline2 \"quoted\" back\\slash \x01 é";
  const velix::Payload payload = velix::Json{{"name", name}};
  const auto answer = nubo::greet("greet", payload);
  ASSERT_TRUE(answer && answer->has_value());
  const velix::Json encoded = answer->value();
  // Compares after decoding, so the test holds whichever escapes dump() chooses.
  EXPECT_EQ(velix::Json::parse(encoded.dump()).get<std::string>(), reply(name));
}

}  // namespace
