// Conformance runner for URL Pattern: the web-platform-tests data, unchanged, plus our own cases in the same format.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conformance_data.hpp"
#include "url/url_pattern.hpp"

namespace {

using nlohmann::json;
using velix::UrlPattern;
using velix::UrlPatternInit;
using velix::UrlPatternOptions;

// Runs URL Pattern test entries from JSON files. A file is read, its lone surrogate escapes are
// rewritten, and the parsed entries are run one at a time: build the pattern, compare its
// component strings, then match the inputs and compare the captured groups. Values an entry leaves
// out are worked out from its arguments, its base URL or the wildcard default. Reasons for failure
// are collected as strings, so one entry can report several mismatches, and the loop goes on to
// the next entry. These names drive the component comparisons and double as JSON keys.
constexpr std::array<const char*, 8> component_names{"protocol", "username", "password", "hostname",
                                                     "port",     "pathname", "search",   "hash"};

// Text held in a buffer of exactly its size, so that a read past the end is caught by the sanitizers.
class ExactBuffer {
 public:
  // No terminator is added, so the view's length is the sole mark of where the text ends.
  explicit ExactBuffer(const std::string& text) : size_(text.size()), data_(new char[text.size()]) {
    std::memcpy(data_.get(), text.data(), text.size());
  }
  // The view points into this object's buffer, so the object has to outlive each use of it.
  [[nodiscard]] std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

// Returns nullopt when the file cannot be opened. Binary mode keeps the bytes as they are on disk.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The data holds lone UTF-16 surrogates ("\ud83d "), which JSON parsers refuse. The API takes USVStrings, and
// converting to a USVString turns each lone surrogate into U+FFFD, so do that on the escapes first.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  const auto surrogate_at = [&](std::size_t i, unsigned low, unsigned high) -> bool {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    unsigned value = 0;
    for (std::size_t k = 2; k < 6; ++k) {
      const char c = text[i + k];
      const int digit = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return value >= low && value <= high;
  };
  std::string out;
  out.reserve(text.size());
  // The loop header does not advance `i`; each branch moves it by what it consumed: 1, 2, 6 or 12
  // characters.
  for (std::size_t i = 0; i < text.size();) {
    // Count the backslashes before this one so "\\ud83d" (an escaped backslash) is left alone.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (surrogate_at(i, 0xD800, 0xDBFF)) {
      if (surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
        // A high surrogate followed by a low one is a valid pair, so its twelve characters are
        // kept.
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        // Skips the high half alone; the text after it is examined afresh, as it may be another
        // surrogate escape.
        i += 6;
      }
      continue;
    }
    // A low surrogate seen here has no partner, since the branch above consumes complete pairs.
    if (surrogate_at(i, 0xDC00, 0xDFFF)) {
      out += "\\uFFFD";
      i += 6;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

// Builds the init from a JSON object and returns nullopt for other kinds of value. A key that is
// absent leaves its field unset, which is not the same as "": inherits_from_base depends on that
// difference. A value that is not a string throws, and run_file reports the entry as malformed.
std::optional<UrlPatternInit> to_init(const json& value) {
  if (!value.is_object()) return std::nullopt;
  UrlPatternInit init;
  const std::array<std::pair<const char*, std::optional<std::string>*>, 9> fields{{
      {"protocol", &init.protocol},
      {"username", &init.username},
      {"password", &init.password},
      {"hostname", &init.hostname},
      {"port", &init.port},
      {"pathname", &init.pathname},
      {"search", &init.search},
      {"hash", &init.hash},
      {"baseURL", &init.base_url},
  }};
  for (const auto& [key, field] : fields) {
    if (value.contains(key)) *field = value.at(key).get<std::string>();
  }
  return init;
}

// A name that matches none of the tests falls through to the hash, so callers should pass names
// from component_names.
const std::string& component_of(const UrlPattern& pattern, std::string_view name) {
  if (name == "protocol") return pattern.protocol();
  if (name == "username") return pattern.username();
  if (name == "password") return pattern.password();
  if (name == "hostname") return pattern.hostname();
  if (name == "port") return pattern.port();
  if (name == "pathname") return pattern.pathname();
  if (name == "search") return pattern.search();
  return pattern.hash();
}

const velix::UrlPatternComponentResult& component_of(const velix::UrlPatternResult& result, std::string_view name) {
  if (name == "protocol") return result.protocol;
  if (name == "username") return result.username;
  if (name == "password") return result.password;
  if (name == "hostname") return result.hostname;
  if (name == "port") return result.port;
  if (name == "pathname") return result.pathname;
  if (name == "search") return result.search;
  return result.hash;
}

// Entries list here the components whose pattern is the empty string rather than "*". This changes
// both the expected pattern string and the expected groups.
bool is_exactly_empty(const json& entry, std::string_view component) {
  if (!entry.contains("exactly_empty_components")) return false;
  for (const auto& name : entry.at("exactly_empty_components")) {
    if (name.get<std::string>() == component) return true;
  }
  return false;
}

// The getters of the URL API, for the components a pattern inherits from its base URL.
std::string base_url_component(const velix::url::Url& base, std::string_view component) {
  // Scheme, query and fragment are read as stored, because pattern components do not carry the
  // ":", "?" and "#" that the URL API's getters add. An absent query or fragment counts as "".
  if (component == "protocol") return base.scheme;
  if (component == "username") return base.username;
  if (component == "password") return base.password;
  if (component == "hostname") return base.hostname();
  if (component == "port") return base.port_string();
  if (component == "pathname") return base.pathname();
  if (component == "search") return base.query.value_or("");
  return base.fragment.value_or("");
}

// Whether a pattern takes this component from its base URL: only when the pattern names no component at least
// as specific (protocol, hostname, port, pathname, search, hash); never the username or password.
bool inherits_from_base(const json& first_arg, const std::optional<UrlPatternInit>& init, std::string_view component) {
  if (component == "username" || component == "password") return false;
  // Runs from least to most specific, and `fields` below must keep the same order, because the
  // loop uses one index for both.
  static constexpr std::array<std::string_view, 6> order{"protocol", "hostname", "port", "pathname", "search", "hash"};
  UrlPatternInit given = init.value_or(UrlPatternInit{});
  // A constructor string has no init, so it is parsed to learn which components it names.
  if (!init && first_arg.is_string()) {
    if (auto parsed = UrlPattern::parse_constructor_string(first_arg.get<std::string>())) given = *parsed;
  }
  const std::array<const std::optional<std::string>*, 6> fields{&given.protocol, &given.hostname, &given.port,
                                                                &given.pathname, &given.search,   &given.hash};
  // Stops at the first component the pattern names. With just a pathname given, "port" is reached
  // while the fields before it and its own are unset, so it inherits; "search" meets the pathname
  // first and does not.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (fields[i]->has_value()) return false;
    if (order[i] == component) return true;
  }
  return false;
}

// Runs one entry; returns the reasons it failed (empty when it passed).
std::vector<std::string> run_entry(const json& entry) {
  std::vector<std::string> failures;
  const json& args = entry.at("pattern");
  std::optional<std::string> pattern_string;
  std::optional<UrlPatternInit> pattern_init;
  std::optional<std::string> base_url;
  UrlPatternOptions options;
  if (!args.empty()) {
    if (args[0].is_string()) {
      pattern_string = args[0].get<std::string>();
    } else {
      pattern_init = to_init(args[0]);
    }
  } else {
    // No arguments means an empty init, as in a constructor call without parameters.
    pattern_init = UrlPatternInit{};
  }
  // The arguments as the bindings convert them: (input, options) or (input, baseURL, options). With three
  // arguments the second is a string, so an object there becomes "[object Object]".
  const auto read_options = [&](const json& value) {
    // Values that are not objects are passed over, so the two-argument case can hand in its second
    // argument even when that is a base URL string.
    if (value.is_object() && value.contains("ignoreCase")) options.ignore_case = value.at("ignoreCase").get<bool>();
  };
  if (args.size() == 2) {
    if (args[1].is_string()) base_url = args[1].get<std::string>();
    read_options(args[1]);
  } else if (args.size() == 3) {
    base_url = args[1].is_string() ? args[1].get<std::string>() : std::string("[object Object]");
    read_options(args[2]);
  }

  // Declared at function level because the views made from them must stay valid through the create
  // call.
  std::optional<ExactBuffer> pattern_buffer, base_buffer;
  if (pattern_string) pattern_buffer.emplace(*pattern_string);
  if (base_url) base_buffer.emplace(*base_url);
  // A missing base stays nullopt rather than turning into an empty string, which would be a base
  // URL that was given.
  const std::optional<std::string_view> base_view =
      base_buffer ? std::optional<std::string_view>(base_buffer->view()) : std::nullopt;
  // An init with a separate base URL is passed on as it is, so an entry can test how the
  // constructor treats that combination.
  auto pattern = pattern_string ? UrlPattern::create(pattern_buffer->view(), base_view, options)
                                : (base_url ? UrlPattern::create(*pattern_init, base_view, options)
                                            : UrlPattern::create(*pattern_init, options));

  // Falls back to an empty object, so the lookups below work for entries without this key. The
  // string "error" in its place means that construction must fail.
  const json expected_obj = entry.value("expected_obj", json::object());
  if (expected_obj.is_string() && expected_obj.get<std::string>() == "error") {
    if (pattern) failures.push_back("expected a TypeError from the constructor");
    return failures;
  }
  if (!pattern) {
    failures.push_back("constructor failed: " + pattern.error().message);
    return failures;
  }

  // Pattern strings: given ones, else "" for exactly empty components, else what the base URL supplies for an
  // init pattern, else "*".
  const json first_arg = args.empty() ? json::object() : args[0];
  std::optional<velix::url::Url> base_record;
  // For an init the base is its own baseURL; the separate argument counts just for a constructor
  // string.
  const std::optional<std::string> base_text = pattern_init ? pattern_init->base_url : base_url;
  if (base_text) {
    // A base that does not parse leaves the record empty, and no inherited values are expected.
    if (auto parsed = velix::url::parse(*base_text)) base_record = *parsed;
  }
  for (const char* component : component_names) {
    std::string expected;
    if (expected_obj.contains(component)) {
      expected = expected_obj.at(component).get<std::string>();
    } else if (is_exactly_empty(entry, component)) {
      expected = "";
    } else if (first_arg.is_object() && first_arg.contains(component)) {
      // The given text is expected back unchanged, so an entry whose pattern gets normalized has
      // to state the result in expected_obj.
      expected = first_arg.at(component).get<std::string>();
    } else if (base_record && inherits_from_base(first_arg, pattern_init, component)) {
      expected = base_url_component(*base_record, component);
    } else {
      expected = "*";
    }
    if (component_of(*pattern, component) != expected) {
      failures.push_back(std::string("pattern ") + component + ": got '" + component_of(*pattern, component) +
                         "', want '" + expected + "'");
    }
  }

  // Entries without this key test the constructor and the component strings alone.
  if (!entry.contains("expected_match")) return failures;
  // The reference is bound to the temporary that value() returns, which keeps that temporary alive
  // to the end of the function.
  const json& inputs = entry.value("inputs", json::array());
  std::optional<std::string> input_string;
  std::optional<UrlPatternInit> input_init;
  std::optional<std::string> input_base;
  if (inputs.empty()) {
    input_init = UrlPatternInit{};
  } else if (inputs[0].is_string()) {
    input_string = inputs[0].get<std::string>();
  } else {
    input_init = to_init(inputs[0]);
  }
  if (inputs.size() > 1) input_base = inputs[1].get<std::string>();

  std::optional<ExactBuffer> input_buffer, input_base_buffer;
  if (input_string) input_buffer.emplace(*input_string);
  if (input_base) input_base_buffer.emplace(*input_base);
  const std::optional<std::string_view> input_base_view =
      input_base_buffer ? std::optional<std::string_view>(input_base_buffer->view()) : std::nullopt;
  // The result has two layers: the outer one holds an error or an answer, and the inner one is
  // empty when nothing matched. Both exec and test get the same input so that their answers can be
  // compared.
  auto result =
      input_string ? pattern->exec(input_buffer->view(), input_base_view) : pattern->exec(*input_init, input_base_view);
  auto tested =
      input_string ? pattern->test(input_buffer->view(), input_base_view) : pattern->test(*input_init, input_base_view);

  const json& expected_match = entry.at("expected_match");
  if (expected_match.is_string() && expected_match.get<std::string>() == "error") {
    if (result) failures.push_back("expected a TypeError from exec");
    if (tested) failures.push_back("expected a TypeError from test");
    return failures;
  }
  if (!result || !tested) {
    // Reports exec's error if exec failed, and test's otherwise; asking a successful result for
    // its error is not allowed.
    failures.push_back("exec or test failed: " + (result ? tested.error() : result.error()).message);
    return failures;
  }
  if (*tested != result->has_value()) failures.push_back("test and exec disagree");
  if (expected_match.is_null()) {
    if (result->has_value()) failures.push_back("expected no match, got one");
    return failures;
  }
  if (!result->has_value()) {
    failures.push_back("expected a match, got none");
    return failures;
  }
  for (const char* component : component_names) {
    json expected;
    if (expected_match.contains(component)) {
      expected = expected_match.at(component);
    } else {
      // What an entry means by leaving a component out: a "*" pattern matched the empty string, so
      // the input is "" and group "0" is "". An exactly empty component has no wildcard and
      // therefore no groups.
      expected = json{{"input", ""}, {"groups", json::object()}};
      if (!is_exactly_empty(entry, component)) expected["groups"]["0"] = "";
    }
    const auto& actual = component_of(**result, component);
    if (actual.input != expected.at("input").get<std::string>()) {
      failures.push_back(std::string("match ") + component + " input: got '" + actual.input + "', want '" +
                         expected.at("input").get<std::string>() + "'");
    }
    std::map<std::string, std::optional<std::string>> expected_groups;
    for (const auto& [name, value] : expected.at("groups").items()) {
      // JSON null stands for a group that took no part in the match, which is distinct from one
      // that captured "".
      expected_groups[name] = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    }
    // Compares whole maps, so a surplus group is a mismatch just like a missing one.
    if (actual.groups != expected_groups) {
      std::string got;
      for (const auto& [name, value] : actual.groups) got += name + "=" + value.value_or("(undefined)") + " ";
      failures.push_back(std::string("match ") + component + " groups: got {" + got + "}, want " +
                         expected.at("groups").dump());
    }
  }
  return failures;
}

// Counts entries, not mismatches: an entry with three reasons adds one to `failed`.
struct Tally {
  int passed = 0;
  int failed = 0;
};

Tally run_file(const std::string& path) {
  Tally tally;
  auto text = read_file(path);
  if (!text) {
    ADD_FAILURE() << "cannot read " << path;
    return tally;
  }
  json entries;
  // Text that is not valid JSON is reported once and leaves the tally at zero.
  try {
    entries = json::parse(replace_lone_surrogate_escapes(*text));
  } catch (const json::exception& e) {
    ADD_FAILURE() << path << ": " << e.what();
    return tally;
  }
  for (const json& entry : entries) {
    if (!entry.is_object()) continue;  // comments
    std::vector<std::string> failures;
    // Caught per entry, so a missing key or a wrong type fails that entry and the rest still run.
    try {
      failures = run_entry(entry);
    } catch (const json::exception& e) {
      failures.push_back(std::string("malformed entry: ") + e.what());
    }
    if (failures.empty()) {
      ++tally.passed;
      continue;
    }
    ++tally.failed;
    std::string reasons;
    for (const auto& failure : failures) reasons += "\n    " + failure;
    // Non-fatal, so the loop continues; the entry is printed whole to make it easy to find in the
    // data.
    ADD_FAILURE() << entry.dump() << reasons;
  }
  return tally;
}

TEST(UrlPatternConformance, WebPlatformTests) {
  const std::string path = std::string(NUBO_TESTDATA_DIR) + "/wpt/urlpatterntestdata.json";
  // Has to stand in the test body itself, because the macro's skip and failure return from the
  // function they appear in.
  NUBO_REQUIRE_CONFORMANCE_FILE(path);
  const Tally tally = run_file(path);
  std::cout << "urlpattern conformance: " << tally.passed << " passed, " << tally.failed << " failed\n";
  // Without this, a file that holds nothing but comments would pass, as it yields no failures.
  EXPECT_GT(tally.passed, 0);
}

TEST(UrlPatternConformance, OwnCases) {
  // These cases have no skip: if the file cannot be read, run_file records a failure.
  const Tally tally = run_file(std::string(NUBO_OWN_DATA_DIR) + "/urlpattern_extra.json");
  std::cout << "urlpattern own cases: " << tally.passed << " passed, " << tally.failed << " failed\n";
  EXPECT_GT(tally.passed, 0);
}

}  // namespace
