// Runs the web-platform-tests URL data (and our own extra cases in the same formats) against the parser.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conformance_data.hpp"
#include "url/url.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path wpt_dir = fs::path(NUBO_TESTDATA_DIR) / "wpt";
const fs::path own_dir = fs::path(NUBO_OWN_DATA_DIR);

// Entries that fail because of the IDNA data rather than the parser: the installed ICU carries the
// Unicode 15 IDNA mapping table, the test data follows the Unicode 16 one. Each entry names the change.
const std::set<std::string> idna_data_exclusions = {
    "look\u180Eout.net",  // Unicode 16 ignores U+180E MONGOLIAN VOWEL SEPARATOR; Unicode 15 disallows it
    "look\u206Bout.net",  // Unicode 16 ignores U+206B ACTIVATE SYMMETRIC SWAPPING; Unicode 15 disallows it
    "\u04C0.com",         // Unicode 16 maps U+04C0 CYRILLIC LETTER PALOCHKA to U+04CF; Unicode 15 disallows it
    "\U0002F868.com",     // Unicode 16 maps U+2F868 (a CJK compatibility ideograph) to U+36FC; Unicode 15 disallows it
    "\u2183.com",         // Unicode 16 maps U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED; Unicode 15 disallows it
    "\u1E9E.com",         // Unicode 16 maps U+1E9E to "ß" (xn--zca); Unicode 15 maps it to "ss"
    "\u1E9E.foo.com",     // as above
};

// WebIDL turns lone surrogates into U+FFFD before the URL parser sees them; nlohmann::json refuses them,
// so the escapes are rewritten the same way before parsing the data.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto escape_at = [&](std::size_t i) -> std::optional<unsigned> {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
    unsigned value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const char c = text[k];
      value *= 16;
      if (c >= '0' && c <= '9')
        value += static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value += static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value += static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return value;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
      continue;
    }
    const auto unit = escape_at(i);
    if (unit && *unit >= 0xD800 && *unit <= 0xDBFF) {
      const auto next = escape_at(i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    if (unit && *unit >= 0xDC00 && *unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::optional<json> load(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  std::stringstream content;
  content << stream.rdbuf();
  return json::parse(replace_lone_surrogate_escapes(content.str()));
}

// Inputs live in exact-size heap buffers so that a read past the end is caught by the sanitizers.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::string& text) : size_(text.size()), data_(new char[text.size()]) {
    if (size_ != 0) std::memcpy(data_.get(), text.data(), size_);
  }
  [[nodiscard]] std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

std::expected<velix::url::Url, velix::url::ParseError> api_parse(const std::string& input,
                                                                 const std::optional<std::string>& base) {
  std::optional<velix::url::Url> parsed_base;
  if (base) {
    const ExactBuffer base_buffer(*base);
    auto result = velix::url::parse(base_buffer.view());
    if (!result) return std::unexpected(result.error());
    parsed_base = std::move(*result);
  }
  const ExactBuffer input_buffer(input);
  return velix::url::parse(input_buffer.view(), parsed_base ? &*parsed_base : nullptr);
}

struct Tally {
  int passed = 0;
  std::vector<std::string> failures;             // not excluded
  std::vector<std::string> excluded_failures;    // expected by the exclusion list
  std::set<std::string> excluded_inputs_passed;  // excluded but passing: the list is stale
};

void record(Tally& tally, const std::string& input, const std::string& problem) {
  if (problem.empty()) {
    ++tally.passed;
    if (idna_data_exclusions.contains(input)) tally.excluded_inputs_passed.insert(input);
  } else if (idna_data_exclusions.contains(input)) {
    tally.excluded_failures.push_back(problem);
  } else {
    tally.failures.push_back(problem);
  }
}

std::string compare_components(const velix::url::Url& url, const json& expected) {
  const std::pair<const char*, std::string> actual[] = {
      {"href", url.href()},        {"protocol", url.protocol()},  {"username", url.username},
      {"password", url.password},  {"host", url.host_and_port()}, {"hostname", url.hostname()},
      {"port", url.port_string()}, {"pathname", url.pathname()},  {"search", url.search()},
      {"hash", url.hash()},        {"origin", url.origin()},
  };
  std::string problem;
  for (const auto& [key, value] : actual) {
    if (!expected.contains(key)) continue;
    const auto want = expected[key].get<std::string>();
    if (want != value) problem += std::string(" ") + key + ": got \"" + value + "\" want \"" + want + "\";";
  }
  return problem;
}

// urltestdata.json format: strings are comments; "failure": true must fail; otherwise compare components.
Tally run_url_cases(const json& cases) {
  Tally tally;
  for (const auto& entry : cases) {
    if (entry.is_string()) continue;
    const auto input = entry["input"].get<std::string>();
    std::optional<std::string> base;
    if (entry.contains("base") && !entry["base"].is_null()) base = entry["base"].get<std::string>();
    const auto label = "\"" + input + "\" against " + (base ? "\"" + *base + "\"" : std::string("no base"));
    const auto result = api_parse(input, base);
    std::string problem;
    if (entry.value("failure", false)) {
      if (result) problem = label + ": parsed as \"" + result->href() + "\" but must fail";
    } else if (!result) {
      problem = label + ": failed but must parse";
    } else {
      const auto mismatch = compare_components(*result, entry);
      if (!mismatch.empty()) problem = label + ":" + mismatch;
    }
    record(tally, input, problem);
  }
  return tally;
}

// toascii.json format: the host of "https://" + input + "/x", and the host and hostname setters.
Tally run_toascii_cases(const json& cases) {
  Tally tally;
  for (const auto& entry : cases) {
    if (entry.is_string()) continue;
    const auto input = entry["input"].get<std::string>();
    std::optional<std::string> output;
    if (!entry["output"].is_null()) output = entry["output"].get<std::string>();
    std::string problem;

    const auto result = api_parse("https://" + input + "/x", std::nullopt);
    if (output) {
      if (!result) {
        problem += " URL failed;";
      } else if (result->host_and_port() != *output || result->hostname() != *output || result->pathname() != "/x" ||
                 result->href() != "https://" + *output + "/x") {
        problem += " URL gave \"" + result->href() + "\";";
      }
    } else if (result) {
      problem += " URL parsed as \"" + result->href() + "\" but must fail;";
    }

    for (const bool hostname_setter : {false, true}) {
      auto url = *velix::url::parse("https://x/x");
      const ExactBuffer value(input);
      if (hostname_setter)
        url.set_hostname(value.view());
      else
        url.set_host(value.view());
      const std::string got = hostname_setter ? url.hostname() : url.host_and_port();
      const std::string want = output.value_or("x");
      if (got != want)
        problem += std::string(hostname_setter ? " hostname" : " host") + " setter gave \"" + got + "\";";
    }
    record(tally, input,
           problem.empty() ? problem : "\"" + input + "\" (want " + output.value_or("failure") + "):" + problem);
  }
  return tally;
}

// Our setter cases, in the web-platform-tests setters format: {setter: [{href, new_value, expected}]}.
Tally run_setter_cases(const json& cases) {
  using Setter = void (velix::url::Url::*)(std::string_view);
  const std::pair<const char*, Setter> setters[] = {
      {"href", &velix::url::Url::set_href},         {"protocol", &velix::url::Url::set_protocol},
      {"username", &velix::url::Url::set_username}, {"password", &velix::url::Url::set_password},
      {"host", &velix::url::Url::set_host},         {"hostname", &velix::url::Url::set_hostname},
      {"port", &velix::url::Url::set_port},         {"pathname", &velix::url::Url::set_pathname},
      {"search", &velix::url::Url::set_search},     {"hash", &velix::url::Url::set_hash},
  };
  Tally tally;
  for (const auto& [name, setter] : setters) {
    if (!cases.contains(name)) continue;
    for (const auto& entry : cases[name]) {
      const auto href = entry["href"].get<std::string>();
      const auto new_value = entry["new_value"].get<std::string>();
      const auto label = std::string(name) + " = \"" + new_value + "\" on \"" + href + "\"";
      auto url = velix::url::parse(href);
      std::string problem;
      if (!url) {
        problem = label + ": the starting URL does not parse";
      } else {
        const ExactBuffer value(new_value);
        ((*url).*setter)(value.view());
        const auto mismatch = compare_components(*url, entry["expected"]);
        if (!mismatch.empty()) problem = label + ":" + mismatch;
      }
      record(tally, new_value, problem);
    }
  }
  return tally;
}

void report(const char* name, const Tally& tally) {
  std::cout << name << ": " << tally.passed << " passed, " << tally.failures.size() + tally.excluded_failures.size()
            << " failed\n";
  if (!tally.excluded_failures.empty())
    std::cout << "  " << tally.excluded_failures.size() << " of the failures are excluded IDNA-data cases\n";
  for (const auto& failure : tally.excluded_failures) std::cout << "  excluded: " << failure << "\n";
  for (const auto& failure : tally.failures) ADD_FAILURE() << failure;
  for (const auto& input : tally.excluded_inputs_passed)
    ADD_FAILURE() << "\"" << input << "\" is excluded but passes: drop it from the exclusion list";
}

TEST(UrlConformance, UrlTestData) {
  NUBO_REQUIRE_CONFORMANCE_FILE(wpt_dir / "urltestdata.json");
  const auto cases = load(wpt_dir / "urltestdata.json");
  ASSERT_TRUE(cases) << "unreadable: " << wpt_dir / "urltestdata.json";
  report("url conformance", run_url_cases(*cases));
}

TEST(UrlConformance, ToAscii) {
  NUBO_REQUIRE_CONFORMANCE_FILE(wpt_dir / "toascii.json");
  const auto cases = load(wpt_dir / "toascii.json");
  ASSERT_TRUE(cases) << "unreadable: " << wpt_dir / "toascii.json";
  report("toascii", run_toascii_cases(*cases));
}

TEST(UrlConformance, OwnUrlCases) {
  const auto cases = load(own_dir / "url_extra.json");
  ASSERT_TRUE(cases) << "missing " << own_dir / "url_extra.json";
  report("own url cases", run_url_cases(*cases));
}

TEST(UrlConformance, OwnSetterCases) {
  const auto cases = load(own_dir / "url_setters.json");
  ASSERT_TRUE(cases) << "missing " << own_dir / "url_setters.json";
  report("own setter cases", run_setter_cases(*cases));
}

}  // namespace
