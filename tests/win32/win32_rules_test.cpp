// Tests of the Win32 edition's pure rules: DPI arithmetic, menu accelerators as ACCEL records and labels, and the
// WebView2 binding's addresses, answer headers and body rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "builtin/menu_accelerator.hpp"
#include "platform/win32/accelerator_keys.hpp"
#include "platform/win32/dpi.hpp"
#include "platform/win32/webview2_rules.hpp"

namespace velix::platform::win32 {
namespace {

// Bounds of the signed 32-bit coordinates that the clamping cases below run into; outer_size is
// also held to int_max although its result is unsigned.
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(Dpi, LogicalSizesScaleWithTheMonitorsDpi) {
  struct Case {
    LogicalSize logical;
    std::uint32_t dpi;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {{1360, 860}, 96, 1360, 860},    // the window at 100 %
      {{1360, 860}, 144, 2040, 1290},  // at 150 %
      {{960, 600}, 144, 1440, 900},    // the minimum at 150 %
      {{1360, 860}, 120, 1700, 1075},  // at 125 %
      {{1360, 860}, 168, 2380, 1505},  // at 175 %
      {{960, 600}, 192, 1920, 1200},   // at 200 %
      {{0.5, 1.5}, 96, 1, 2},          // halves round away from zero
      {{-10, 5}, 96, 0, 5},            // no negative lengths
  };
  for (const Case& c : cases) {
    const PhysicalSize size = to_physical(c.logical, c.dpi);
    EXPECT_EQ(size.width, c.width) << c.logical.width << " at " << c.dpi;
    EXPECT_EQ(size.height, c.height) << c.logical.height << " at " << c.dpi;
  }
  EXPECT_DOUBLE_EQ(scale_factor(96), 1.0);
  EXPECT_DOUBLE_EQ(scale_factor(144), 1.5);
}

// Unlike sizes, positions keep their sign, since a point may lie left of or above the origin. At
// 144 DPI 10.4 becomes 15.6 and rounds to 16, and -20.6 becomes -30.9 and rounds to -31. Clamping
// has to come before the conversion to an integer: converting an out-of-range double or a NaN is
// undefined in C++, so NaN is given the fixed answer 0.
TEST(Dpi, PopupPointsAreRoundedAndClampedToTheWindowSystemsRange) {
  struct Case {
    LogicalPosition at;
    std::uint32_t dpi;
    PhysicalPosition expected;
  };
  const Case cases[] = {
      {{10, 20}, 96, {10, 20}},
      {{10.4, -20.6}, 144, {16, -31}},
      {{1e12, -1e12}, 96, {int_max, int_min}},
      {{std::nan(""), std::numeric_limits<double>::infinity()}, 96, {0, int_max}},
  };
  for (const Case& c : cases) {
    const PhysicalPosition point = to_physical(c.at, c.dpi);
    EXPECT_EQ(point.x, c.expected.x) << c.at.x;
    EXPECT_EQ(point.y, c.expected.y) << c.at.y;
  }
}

// Width grows by the left and right borders, 1440 + 12 + 12 = 1464, and height by the caption and
// the bottom border, 900 + 45 + 12 = 957.
TEST(Dpi, OuterSizeAddsTheFrameOnEverySide) {
  // A frame at 150 %: 12 px borders, a 45 px caption above the client area.
  const PhysicalSize outer = outer_size({1440, 900}, {12, 45, 12, 12});
  EXPECT_EQ(outer.width, 1464U);
  EXPECT_EQ(outer.height, 957U);
  // Negative frame values reach both ends of the range: 4294967295 - 5 is still above int_max and
  // is cut to it, while 0 - 5 would be negative and becomes 0. The sum therefore can't be formed
  // in 32 bits.
  const PhysicalSize huge = outer_size({std::numeric_limits<std::uint32_t>::max(), 0}, {-5, -5, 0, 0});
  EXPECT_EQ(huge.width, static_cast<std::uint32_t>(int_max));
  EXPECT_EQ(huge.height, 0U);
}

// The text goes through parse_accelerator and then accel_record; the 7 is the command number
// handed in, which must come out unchanged in the record.
TEST(Accelerators, PageTextBecomesAnAccelRecord) {
  namespace flag = accel_flag;
  struct Case {
    std::string text;
    std::optional<AccelRecord> expected;
  };
  // Letters and digits use their character code as the virtual key, and function keys count up
  // from 0x70, so F4 is 0x73 and F24 is 0x87. In "Ctrl++" the first plus separates and the second
  // is the key. Modifier and key names are also accepted in lower case and in short forms such as
  // Esc and Del.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Z", AccelRecord{flag::virtkey | flag::control | flag::shift, 'Z', 7}},
      {"Alt+F4", AccelRecord{flag::virtkey | flag::alt, 0x73, 7}},
      {"F24", AccelRecord{flag::virtkey, 0x87, 7}},
      {"Ctrl+0", AccelRecord{flag::virtkey | flag::control, '0', 7}},
      {"Ctrl++", AccelRecord{flag::virtkey | flag::control, 0xBB, 7}},
      {"Ctrl+Minus", AccelRecord{flag::virtkey | flag::control, 0xBD, 7}},
      {"Shift+Backquote", AccelRecord{flag::virtkey | flag::shift, 0xC0, 7}},
      {"ctrl+backslash", AccelRecord{flag::virtkey | flag::control, 0xDC, 7}},
      {"Ctrl+Enter", AccelRecord{flag::virtkey | flag::control, 0x0D, 7}},
      {"Esc", AccelRecord{flag::virtkey, 0x1B, 7}},
      {"Ctrl+PageDown", AccelRecord{flag::virtkey | flag::control, 0x22, 7}},
      {"Alt+ArrowLeft", AccelRecord{flag::virtkey | flag::alt, 0x25, 7}},
      {"Ctrl+Del", AccelRecord{flag::virtkey | flag::control, 0x2E, 7}},
      // An accelerator table has no bit for the logo key: such an item shows its label but has no shortcut.
      {"Super+A", std::nullopt},
      {"Ctrl+Cmd+Q", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = builtin::menu::parse_accelerator(c.text);
    // Stops the test on a parse failure, since the next line dereferences the result. The error
    // text is read just in that case, as it exists only when there is no value.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(accel_record(*parsed, 7), c.expected) << c.text;
  }
}

// The lookup takes canonical spellings, so "+" has a virtual key while the word "Plus" and a
// lower-case "a" have none; other spellings must be normalised before they get here.
TEST(Accelerators, EveryCanonicalKeyHasAVirtualKey) {
  for (const char* key :
       {"A",      "Z",      "0",    "9",   "F1",     "F12",      "F24", "Enter", "Tab",  "Space", "Backspace", "Delete",
        "Escape", "Insert", "Home", "End", "PageUp", "PageDown", "Up",  "Down",  "Left", "Right", "+",         "-",
        "=",      ",",      ".",    "/",   ";",      "'",        "[",   "]",     "\\",   "`"}) {
    EXPECT_TRUE(virtual_key(key).has_value()) << key;
  }
  // F0 and F25 lie just outside the range F1 to F24, and F1x shows that the whole rest of the name
  // must be a number, not merely its start.
  for (const char* key : {"F0", "F25", "F1x", "a", "Plus", "", "Ctrl"}) EXPECT_FALSE(virtual_key(key)) << key;
}

TEST(Accelerators, AKeyPressInThePagePicksTheItemWhoseModifiersMatchExactly) {
  namespace flag = accel_flag;
  // Two records share the key Z and differ in Shift alone, so a lookup that ignored a modifier
  // would return the wrong command.
  const std::vector<AccelRecord> records = {
      {flag::virtkey | flag::control, 'Z', 1},
      {flag::virtkey | flag::control | flag::shift, 'Z', 2},
      {flag::virtkey | flag::alt, 0x73, 3},
      {flag::virtkey, 0x7A, 4},
  };
  struct Case {
    const char* name;
    std::uint16_t key;
    std::uint8_t virt;
    std::optional<std::uint16_t> command;
  };
  // The flags must be equal, not merely contained: Ctrl+Alt+Z includes the flags of Ctrl+Z but
  // must not run command 1. No value means that no menu item claims the key press.
  const Case cases[] = {
      {"Ctrl+Z", 'Z', flag::virtkey | flag::control, 1},
      {"Ctrl+Shift+Z is its own item", 'Z', flag::virtkey | flag::control | flag::shift, 2},
      {"Alt+F4", 0x73, flag::virtkey | flag::alt, 3},
      {"F11 alone", 0x7A, flag::virtkey, 4},
      {"a plain letter is the page's", 'Z', flag::virtkey, std::nullopt},
      {"an extra modifier is another shortcut", 'Z', flag::virtkey | flag::control | flag::alt, std::nullopt},
      {"Ctrl+F11 is the browser's", 0x7A, flag::virtkey | flag::control, std::nullopt},
      {"a key no item has", 'Q', flag::virtkey | flag::control, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(accelerator_command(records, c.key, c.virt), c.command) << c.name;
  EXPECT_EQ(accelerator_command({}, 'Z', flag::virtkey | flag::control), std::nullopt);
}

// The label is built from the parsed modifiers in the fixed order Ctrl, Alt, Shift, whatever order
// the text had, and the logo key is written as Win.
TEST(Accelerators, LabelsFollowWindowsOrder) {
  struct Case {
    std::string text;
    std::string label;
  };
  const Case cases[] = {
      {"Shift+Alt+Ctrl+S", "Ctrl+Alt+Shift+S"},
      {"CmdOrCtrl++", "Ctrl++"},
      {"Super+Tab", "Win+Tab"},
      {"F11", "F11"},
  };
  for (const Case& c : cases) {
    const auto parsed = builtin::menu::parse_accelerator(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(accelerator_label(*parsed), c.label) << c.text;
  }
}

TEST(WebView2Rules, EngineAddressesReachTheHandlersInTheirOwnForm) {
  // The expected scheme number is an index into this list, so the order here matters: 0 is velix
  // and 1 is ipc.
  const std::vector<std::string> schemes = {"velix", "ipc"};
  struct Case {
    std::string_view url;
    std::optional<std::size_t> scheme;
    std::string_view handler_url;
  };
  // The host's first part names the scheme and the rest is carried over, percent escapes included.
  // A missing path becomes "/", also in front of a query. The host is compared without regard to
  // case but as a whole, so a longer name that merely starts with velix.localhost gets no target.
  const Case cases[] = {
      {"http://velix.localhost/", 0, "velix://localhost/"},
      {"http://velix.localhost/assets/app.js?v=2#top", 0, "velix://localhost/assets/app.js?v=2#top"},
      {"http://velix.localhost", 0, "velix://localhost/"},
      {"HTTP://IPC.LOCALHOST/plugin%3Aevent%7Clisten", 1, "ipc://localhost/plugin%3Aevent%7Clisten"},
      {"http://ipc.localhost?x", 1, "ipc://localhost/?x"},
      {"https://velix.localhost/", std::nullopt, ""},      // only the http form is ours
      {"http://velix.localhost:8080/", std::nullopt, ""},  // nor another port
      {"http://user@velix.localhost/", std::nullopt, ""},  // nor user information
      {"http://asset.localhost/a", std::nullopt, ""},      // a scheme we do not register
      {"http://velix.localhost.evil.example/", std::nullopt, ""},
      {"velix://localhost/", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto target = scheme_target(c.url, schemes);
    // Once both sides agree on having a value, the dereference of c.scheme further down is valid
    // for the cases that get past the continue.
    ASSERT_EQ(target.has_value(), c.scheme.has_value()) << c.url;
    if (!target) continue;
    EXPECT_EQ(target->scheme, *c.scheme) << c.url;
    EXPECT_EQ(target->url, c.handler_url) << c.url;
  }
  EXPECT_EQ(scheme_filter("ipc"), "http://ipc.localhost/*");
}

TEST(WebView2Rules, AnswerHeadersKeepTheirFormAndDropWhatWouldBreakIt) {
  // A CR LF inside a value would start a new header line, so that header is dropped whole instead
  // of being trimmed. An empty name or one with a colon goes the same way, and its neighbours stay
  // in order with their spelling untouched.
  const HttpHeaders headers = {{"content-type", "application/json"},
                               {"Velix-Response", "ok"},
                               {"X-Split", "a\r\nSet-Cookie: injected=1"},
                               {"", "empty name"},
                               {"Bad:Name", "x"},
                               {"access-control-allow-origin", "*"}};
  // CR LF stands between headers and not after the last one.
  EXPECT_EQ(response_header_text(headers),
            "content-type: application/json\r\nVelix-Response: ok\r\naccess-control-allow-origin: *");
  EXPECT_EQ(response_header_text({}), "");
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(410), "Gone");
  EXPECT_EQ(reason_phrase(299), "Unknown");
}

// An origin is the scheme, host and any port in lower case, without path, query or fragment; an
// address with no host, such as about:blank, yields an empty string.
TEST(WebView2Rules, OriginsAndTheTopFrameGuard) {
  EXPECT_EQ(origin_of("http://velix.localhost/index.html?x"), "http://velix.localhost");
  EXPECT_EQ(origin_of("HTTPS://App.Example:8443/a#b"), "https://app.example:8443");
  EXPECT_EQ(origin_of("https://app.example"), "https://app.example");
  EXPECT_EQ(origin_of("about:blank"), "");
  EXPECT_EQ(origin_of(""), "");
  // The line break before the closing brace keeps a script that ends in a line comment from
  // swallowing the brace. Inside the block a var still reaches the global scope, whereas let and
  // const would not.
  EXPECT_EQ(top_frame_only("var a = 1;"), "if (window.self === window.top) {\nvar a = 1;\n}");
  // `window.ipc` is called with the longest text it passes on and the console text for a longer one; with no such
  // text it refuses nothing (null).
  const std::string limited = ipc_script(67108864, "request body exceeds the limit of 67108864 bytes");
  // Checks just the start and the arguments at the end, so the function's body can change without
  // touching this test.
  EXPECT_TRUE(limited.starts_with("((function")) << limited.substr(0, 40);
  EXPECT_TRUE(limited.ends_with(")(67108864, \"request body exceeds the limit of 67108864 bytes\");")) << limited;
  // With an empty text the limit of 10 is dropped too and passed as null.
  EXPECT_TRUE(ipc_script(10, "").ends_with(")(null, \"\");"));
}

// Unset and empty arguments both yield the bare switch with no leading space; existing ones stay
// in front, separated by one space. A debugging pipe counts as the driver's own channel just as a
// port does, so nothing is appended to it.
TEST(WebView2Rules, AStartForAutomationOpensADebuggingPortUnlessTheDriverGaveOne) {
  struct Case {
    std::optional<std::string_view> current;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "--remote-debugging-port=9222"},
      {"", "--remote-debugging-port=9222"},
      {"--lang=de", "--lang=de --remote-debugging-port=9222"},
      // msedgedriver starting the program passes its own port: that one is kept, and no second one is opened.
      {"--remote-debugging-port=51234", "--remote-debugging-port=51234"},
      {"--enable-automation --remote-debugging-pipe", "--enable-automation --remote-debugging-pipe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(automation_browser_arguments(c.current), c.expected) << c.current.value_or("(unset)");
  }
}

}  // namespace
}  // namespace velix::platform::win32
