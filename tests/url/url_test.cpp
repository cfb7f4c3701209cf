// Unit tests for the URL parser pieces the conformance data leaves out: decoding tables, encode sets,
// state overrides and hostile input.
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "url/percent_encoding.hpp"

namespace {

using velix::EncodeSet;
using velix::url::State;
using velix::url::Url;

const std::string fffd = "\xEF\xBF\xBD";

// Keeps the bytes in an exact-size heap buffer so that the sanitizers catch reads past the end.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view text) : size_(text.size()), data_(new char[text.size()]) {
    if (size_ != 0) std::memcpy(data_.get(), text.data(), size_);
  }
  [[nodiscard]] std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(PercentDecode, DecodesOnlyCompleteHexEscapes) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"%25%s%1G", "%%s%1G"},
      {"%41%62c", "Abc"},
      {"%4", "%4"},
      {"%", "%"},
      {"abc%", "abc%"},
      {"%%41", "%A"},
      {"%zz%4g", "%zz%4g"},
      {"%e2%80%BD", "\xE2\x80\xBD"},
      {"%ff%FE", "\xFF\xFE"},
      {"a%2Fb", "a/b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const ExactBuffer input(c.input);
    EXPECT_EQ(velix::percent_decode(input.view()), c.expected) << c.input;
  }
  // A decoded NUL byte is kept, not treated as the end of the string.
  EXPECT_EQ(velix::percent_decode("a%00b"), std::string("a\0b", 3));
}

TEST(Utf8DecodeLossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", "plain", "plain"},
      {"two-, three- and four-byte forms", "\xC3\xA9\xE2\x80\xBD\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x80\xBD\xF0\x9F\x98\x80"},
      {"lone continuation byte", "a\x80z", "a" + fffd + "z"},
      {"overlong two-byte slash", "\xC0\xAF", fffd + fffd},
      {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"overlong four-byte", "\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd},
      {"UTF-16 surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"last scalar value before surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"bytes that never start a sequence", "\xF5\xFF\xFE", fffd + fffd + fffd},
      {"truncated at the end", "ab\xE2\x82", "ab" + fffd},
      {"truncated four-byte at the end", "\xF0\x9F\x98", fffd},
      {"truncated before ASCII",
       "\xE2\x82"
       "A",
       fffd + "A"},
      {"truncated before another lead byte", "\xE2\xC3\xA9", fffd + "\xC3\xA9"},
      {"lead byte alone", "\xC3", fffd},
  };
  for (const auto& c : cases) {
    const ExactBuffer input(c.input);
    EXPECT_EQ(velix::utf8_decode_lossy(input.view()), c.expected) << c.name;
    // Valid input is exactly the input the lossy decoding leaves unchanged.
    EXPECT_EQ(velix::is_valid_utf8(input.view()), c.input == c.expected) << c.name;
  }
}

TEST(PercentEncode, SetsMatchTheirDefinitions) {
  struct Case {
    EncodeSet set;
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {EncodeSet::userinfo, "Say what\xE2\x80\xBD", "Say%20what%E2%80%BD"},
      {EncodeSet::userinfo, "a:b@c/d;e=f[g]h|i", "a%3Ab%40c%2Fd%3Be%3Df%5Bg%5Dh%7Ci"},
      {EncodeSet::form_urlencoded, "1+1 \xE2\x89\xA1 2%20\xE2\x80\xBD", "1%2B1+%E2%89%A1+2%2520%E2%80%BD"},
      {EncodeSet::component, "$&+,%", "%24%26%2B%2C%25"},
      {EncodeSet::query, "a b\"#<>'`", "a%20b%22%23%3C%3E'`"},
      {EncodeSet::special_query, "a b'", "a%20b%27"},
      {EncodeSet::path, "?^`{}%", "%3F%5E%60%7B%7D%"},
      {EncodeSet::fragment, " \"<>`#?", "%20%22%3C%3E%60#?"},
      {EncodeSet::c0_control, std::string_view("\x00\x1F \x7F~", 5), "%00%1F %7F~"},
  };
  for (const auto& c : cases) {
    const ExactBuffer input(c.input);
    EXPECT_EQ(velix::percent_encode(input.view(), c.set), c.expected) << c.input;
  }
}

TEST(PercentEncode, SetsNestAndFormSetLeavesOnlyUnreserved) {
  // Each set extends the previous one, and the form set keeps exactly alphanumerics and "*-._".
  const EncodeSet chain[] = {EncodeSet::c0_control, EncodeSet::query,     EncodeSet::path,
                             EncodeSet::userinfo,   EncodeSet::component, EncodeSet::form_urlencoded};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<unsigned char>(byte);
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
      if (velix::in_encode_set(b, chain[i])) {
        EXPECT_TRUE(velix::in_encode_set(b, chain[i + 1])) << byte;
      }
    }
    if (velix::in_encode_set(b, EncodeSet::c0_control)) {
      EXPECT_TRUE(velix::in_encode_set(b, EncodeSet::fragment)) << byte;
    }
    if (velix::in_encode_set(b, EncodeSet::query)) {
      EXPECT_TRUE(velix::in_encode_set(b, EncodeSet::special_query)) << byte;
    }
    const bool unreserved = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    const bool kept = unreserved || b == '*' || b == '-' || b == '.' || b == '_';
    EXPECT_EQ(velix::in_encode_set(b, EncodeSet::form_urlencoded), !kept) << byte;
  }
}

// The basic URL parser with a state override, run on a parsed URL (and with the URL's fields prepared
// the way the callers prepare them).
struct OverrideCase {
  const char* name;
  const char* start;
  State state;
  std::string_view input;
  bool succeeds;
  const char* href;
};

TEST(BasicParseWithOverride, FollowsTheOverrideBranches) {
  const OverrideCase cases[] = {
      // scheme start state
      {"scheme switch between special schemes", "https://a/", State::scheme_start, "http:", true, "http://a/"},
      {"scheme switch drops the new default port", "http://a:443/", State::scheme_start, "https:", true, "https://a/"},
      {"special to non-special is refused", "https://a/", State::scheme_start, "foo:", true, "https://a/"},
      {"non-special to special is refused", "foo://a/", State::scheme_start, "https:", true, "foo://a/"},
      {"file refused with credentials", "https://u@a/", State::scheme_start, "file:", true, "https://u@a/"},
      {"file refused with a port", "https://a:8080/", State::scheme_start, "file:", true, "https://a:8080/"},
      {"file with empty host keeps its scheme", "file:///x", State::scheme_start, "https:", true, "file:///x"},
      {"non-special to non-special", "foo://a/", State::scheme_start, "bar:", true, "bar://a/"},
      {"scheme must start with a letter", "https://a/", State::scheme_start, "1http:", false, "https://a/"},
      {"scheme with an invalid code point", "https://a/", State::scheme_start, "ht tp:", false, "https://a/"},
      {"scheme without a colon fails", "https://a/", State::scheme_start, "http", false, "https://a/"},
      // host state
      {"host with port", "https://a/p", State::host, "b:8080", true, "https://b:8080/p"},
      {"host with default port", "https://a:1/p", State::host, "b:443", true, "https://b/p"},
      {"host without port keeps the port", "https://a:1/p", State::host, "b", true, "https://b:1/p"},
      {"host stops at a slash", "https://a/p", State::host, "b/c?d#e", true, "https://b/p"},
      {"host keeps the new host when the port is out of range", "https://a/p", State::host, "b:65536", false,
       "https://b/p"},
      {"special URL refuses the empty host", "https://a/p", State::host, "", false, "https://a/p"},
      {"empty host refused with credentials", "foo://u@a/p", State::host, "", false, "foo://u@a/p"},
      {"empty host refused with a port", "foo://a:1/p", State::host, "", false, "foo://a:1/p"},
      {"empty host allowed otherwise", "foo://a/p", State::host, "", true, "foo:///p"},
      {"port without host", "https://a/p", State::host, ":80", false, "https://a/p"},
      {"IPv6 host with port", "https://a/", State::host, "[::1]:81", true, "https://[::1]:81/"},
      {"invalid host", "https://a/", State::host, "b c", false, "https://a/"},
      {"file host", "file:///p", State::host, "example.com", true, "file://example.com/p"},
      {"file host localhost becomes empty", "file://x/p", State::host, "localhost", true, "file:///p"},
      {"file host empty", "file://x/p", State::host, "", true, "file:///p"},
      // hostname state
      {"hostname stops at a colon", "https://a:1/", State::hostname, "b:2", false, "https://a:1/"},
      {"hostname", "https://a:1/", State::hostname, "B.example", true, "https://b.example:1/"},
      {"hostname with IPv6 colons", "https://a/", State::hostname, "[1::2]", true, "https://[1::2]/"},
      // port state
      {"port", "https://a/", State::port, "8080", true, "https://a:8080/"},
      {"default port becomes null", "https://a:1/", State::port, "443", true, "https://a/"},
      {"port stops at the first non-digit", "https://a/", State::port, "8080abc", true, "https://a:8080/"},
      {"port with leading zeros", "https://a/", State::port, "000000000000000000081", true, "https://a:81/"},
      {"port must start with a digit", "https://a:1/", State::port, "x1", false, "https://a:1/"},
      {"empty port input fails", "https://a:1/", State::port, "", false, "https://a:1/"},
      {"port out of range", "https://a:1/", State::port, "65536", false, "https://a:1/"},
      {"largest port", "https://a/", State::port, "65535", true, "https://a:65535/"},
      // path, query and fragment states
      {"query keeps a number sign", "https://a/?", State::query, "a b'#c", true, "https://a/?a%20b%27%23c"},
      {"non-special query leaves the apostrophe", "foo://a/?", State::query, "a'b", true, "foo://a/?a'b"},
      {"fragment", "https://a/#", State::fragment, "a b`#", true, "https://a/#a%20b%60#"},
      {"path start on a special URL", "https://a/", State::path_start, "x/./y/../z", true, "https://a//x/z"},
      {"path start keeps ? and # in the path", "foo://a/", State::path_start, "/x?y#z", true, "foo://a//x%3Fy%23z"},
  };
  for (const auto& c : cases) {
    auto url = velix::url::parse(c.start);
    ASSERT_TRUE(url) << c.name;
    const ExactBuffer input(c.input);
    EXPECT_EQ(velix::url::basic_parse_with_override(input.view(), *url, c.state), c.succeeds) << c.name;
    EXPECT_EQ(url->href(), c.href) << c.name;
  }
}

TEST(BasicParseWithOverride, PathStartOnAnEmptyPath) {
  // The pathname setter empties the path first; the override then builds it from the input.
  struct Case {
    const char* start;
    std::string_view input;
    const char* pathname;
  };
  const Case cases[] = {
      {"https://a/old", "x/./y/../z", "/x/z"},  {"https://a/old", "", "/"}, {"https://a/old", "\\x\\y", "/x/y"},
      {"foo://a/old", "x\\y", "/x\\y"},         {"foo:/old", "", "/"},      {"file:///old", "c|/x", "/c:/x"},
      {"https://a/old", "%2e%2E/.%2e/x", "/x"},
  };
  for (const auto& c : cases) {
    auto url = velix::url::parse(c.start);
    ASSERT_TRUE(url) << c.start;
    url->path.clear();
    EXPECT_TRUE(velix::url::basic_parse_with_override(c.input, *url, State::path_start)) << c.input;
    EXPECT_EQ(url->pathname(), c.pathname) << c.start << " + " << c.input;
  }
}

TEST(BasicParseWithOverride, OpaquePathOnAnEmptyOpaquePath) {
  auto url = velix::url::parse("dummy:x");
  ASSERT_TRUE(url);
  url->path.front().clear();
  EXPECT_TRUE(velix::url::basic_parse_with_override("a b\x01\xC3\xA9", *url, State::opaque_path));
  EXPECT_EQ(url->pathname(), "a b%01%C3%A9");
}

TEST(HostileInput, GivesAResultOrAFailure) {
  struct Case {
    const char* name;
    std::string input;
    const char* href;  // nullptr: must fail
  };
  const Case cases[] = {
      {"deep dot-dot run", "https://a/" + repeat("../", 200000) + "x", "https://a/x"},
      {"deep encoded dot-dot run", "https://a/b/" + repeat("%2E%2e/", 100000), "https://a/"},
      {"huge port", "https://a:" + repeat("9", 100000) + "/", nullptr},
      {"port with a long run of zeros", "https://a:" + repeat("0", 100000) + "8/", "https://a:8/"},
      {"NUL in the path", std::string("https://a/\0x", 12), "https://a/%00x"},
      {"NUL in the host", std::string("https://a\0b/", 12), nullptr},
      {"controls around the input", std::string("\0\x01 https://a/ \x1F", 15), "https://a/"},
      {"control in an opaque host",
       "foo://a\x01"
       "b/",
       "foo://a%01b/"},
      {"invalid UTF-8 in the path", "https://a/\xFF\xC0", "https://a/%EF%BF%BD%EF%BF%BD"},
      {"invalid UTF-8 in the host", "https://\xFF/", nullptr},
      {"long hex IPv4 number", "https://0x" + repeat("f", 10000) + "/", nullptr},
      {"many IPv4 parts", "https://" + repeat("1.", 10000) + "1/", nullptr},
      {"long IPv6 compression run", "https://[" + repeat(":", 10000) + "]/", nullptr},
      {"long IPv6 piece", "https://[" + repeat("0", 10000) + "::]/", nullptr},
      {"only at signs", "https://" + repeat("@", 10000) + "/", nullptr},
  };
  for (const auto& c : cases) {
    const ExactBuffer input(c.input);
    const auto result = velix::url::parse(input.view());
    if (c.href == nullptr) {
      EXPECT_FALSE(result) << c.name << " parsed as " << result->href();
    } else {
      ASSERT_TRUE(result) << c.name;
      EXPECT_EQ(result->href(), c.href) << c.name;
    }
  }
}

TEST(HostileInput, LargeButValidInputKeepsAllOfIt) {
  const std::string long_path = repeat("a/", 1 << 19);
  const ExactBuffer path_input("https://a/" + long_path);
  const auto long_url = velix::url::parse(path_input.view());
  ASSERT_TRUE(long_url);
  EXPECT_EQ(long_url->pathname(), "/" + long_path);

  // Every "@" but the last belongs to the credentials, encoded.
  const ExactBuffer at_input("https://u" + repeat("@", 1000) + "h/");
  const auto at_url = velix::url::parse(at_input.view());
  ASSERT_TRUE(at_url);
  EXPECT_EQ(at_url->hostname(), "h");
  EXPECT_EQ(at_url->username, "u" + repeat("%40", 999));

  // Without the DNS length limits a non-ASCII label over 63 octets is still a host; one beyond what the
  // IDNA library will encode is a plain failure.
  const ExactBuffer host_input("https://" + repeat("\xC3\xA9", 1000) + "/");
  const auto host_url = velix::url::parse(host_input.view());
  ASSERT_TRUE(host_url);
  EXPECT_TRUE(host_url->hostname().starts_with("xn--"));
  const ExactBuffer huge_host_input("https://" + repeat("\xC3\xA9", 50000) + "/");
  EXPECT_FALSE(velix::url::parse(huge_host_input.view()));
}

TEST(HostParser, NumberFormsAndOpaqueHosts) {
  struct Case {
    std::string_view input;
    bool opaque;
    const char* expected;  // nullptr: failure
  };
  const Case cases[] = {
      {"0x7f.1", false, "127.0.0.1"},
      {"0177.0.0.1", false, "127.0.0.1"},
      {"4294967295", false, "255.255.255.255"},
      {"4294967296", false, nullptr},
      {"1.2.3.4.", false, "1.2.3.4"},
      {"1.2.3.4..", false, "1.2.3.4.."},
      {"1.256", false, "1.0.1.0"},
      {"256.1", false, nullptr},
      {"08", false, nullptr},
      {"0x", false, "0.0.0.0"},
      {"a.0x", false, nullptr},
      {"1.2.3.09", false, nullptr},
      {"foo.09x", false, "foo.09x"},
      {"[::ffff:192.168.0.1]", false, "[::ffff:c0a8:1]"},
      {"[0:0:0:0:0:0:0:1]", false, "[::1]"},
      {"[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]"},
      {"[1:2:3:4:5:6:7::]", false, "[1:2:3:4:5:6:7:0]"},
      {"[1:2:3:4:5:6:7:8:9]", false, nullptr},
      {"[::1.2.3]", false, nullptr},
      {"[::1.2.3.04]", false, nullptr},
      {"[1]", false, nullptr},
      {"[", false, nullptr},
      {"EXAMPLE.com", true, "EXAMPLE.com"},
      {"a%zzb", true, "a%zzb"},
      {"a b", true, nullptr},
      {"a<b", true, nullptr},
      {"\xC3\xA9", true, "%C3%A9"},
      {"", true, ""},
      {"", false, nullptr},
      {"ex%41mple", false, "example"},
      {"ex%25ample", false, nullptr},
      {"xn--", false, "xn--"},
  };
  for (const auto& c : cases) {
    const ExactBuffer input(c.input);
    const auto host = velix::url::parse_host(input.view(), c.opaque);
    if (c.expected == nullptr) {
      EXPECT_FALSE(host) << c.input << " gave " << *host;
    } else {
      ASSERT_TRUE(host) << c.input;
      EXPECT_EQ(*host, c.expected) << c.input;
    }
  }
}

TEST(DomainToAscii, StrictModeAddsHyphenStd3AndLengthChecks) {
  struct Case {
    std::string_view input;
    const char* lenient;  // nullptr: failure
    const char* strict;
  };
  const std::string long_label = repeat("a", 64);
  const Case cases[] = {
      {"Example.COM", "example.com", "example.com"},
      {"b\xC3\xBC"
       "cher.de",
       "xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"-x.\xC3\x9F", "-x.xn--zca", nullptr},
      {"a_b.\xC3\x9F", "a_b.xn--zca", nullptr},
      {"\xE2\x98\x95.example", "xn--53h.example", "xn--53h.example"},
      {"\xE2\x80\x8D.example", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto lenient = velix::url::domain_to_ascii(c.input, false);
    const auto strict = velix::url::domain_to_ascii(c.input, true);
    EXPECT_EQ(lenient.value_or("<failure>"), c.lenient ? c.lenient : "<failure>") << c.input;
    EXPECT_EQ(strict.value_or("<failure>"), c.strict ? c.strict : "<failure>") << c.input;
  }
  // A label over 63 octets only fails the strict form.
  EXPECT_TRUE(velix::url::domain_to_ascii(long_label + ".\xC3\x9F", false));
  EXPECT_FALSE(velix::url::domain_to_ascii(long_label + ".\xC3\x9F", true));
}

TEST(UrlApi, OriginAndSetterPreconditions) {
  struct Case {
    const char* href;
    const char* origin;
  };
  const Case cases[] = {
      {"https://app.nubo.in:443/x", "https://app.nubo.in"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"wss://a:1/", "wss://a:1"},
      {"file:///etc/hosts", "null"},
      {"velix://localhost/index.html", "null"},
      {"blob:https://a.example:8443/uuid", "https://a.example:8443"},
      {"blob:ftp://a/", "null"},
      {"blob:blob:https://a/", "null"},
  };
  for (const auto& c : cases) {
    const auto url = velix::url::parse(c.href);
    ASSERT_TRUE(url) << c.href;
    EXPECT_EQ(url->origin(), c.origin) << c.href;
  }

  // URLs that cannot have credentials or a port ignore those setters.
  for (const char* href : {"file://host/x", "foo:/x", "mailto:me@example.com"}) {
    auto url = *velix::url::parse(href);
    const auto before = url.href();
    url.set_username("u");
    url.set_password("p");
    url.set_port("81");
    EXPECT_EQ(url.href(), before) << href;
  }
  // Opaque paths ignore the host, hostname and pathname setters.
  auto opaque = *velix::url::parse("mailto:me@example.com");
  opaque.set_host("example.org");
  opaque.set_hostname("example.org");
  opaque.set_pathname("/x");
  EXPECT_EQ(opaque.href(), "mailto:me@example.com");
  // Setting an unparsable href keeps the URL.
  auto url = *velix::url::parse("https://a/");
  url.set_href("not a url");
  EXPECT_EQ(url.href(), "https://a/");
  url.set_href("http://b/");
  EXPECT_EQ(url.href(), "http://b/");
}

}  // namespace
