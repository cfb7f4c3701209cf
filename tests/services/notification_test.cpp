// The notification service's rules: command names, the options reader, the toast and the parts and document forms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "services/desktop_notification.hpp"
#include "services/notification_options.hpp"
#include "services/toast.hpp"
#include "support/json_args.hpp"

namespace {

using velix::Json;
using velix::Payload;
using velix::notification::AppNames;
using velix::notification::Command;
using velix::notification::NotificationOptions;
using velix::platform::Notification;
using velix::platform::NotificationSound;

// The product name is the app name and stands in for a missing title; the identifier is the
// identity notifications are shown under.
constexpr AppNames nubo{"NUBO", "in.nubo.desktop"};
// The start of each refusal by the options reader. outcome() cuts it off so that the tables hold
// only the reasons.
constexpr std::string_view invalid_options = "invalid args `options` for command `notify`: ";

/// Parses from a heap buffer of exactly the text's size, so the sanitizers see any read past the end.
std::expected<Json, std::string> parse_exact(std::string_view text) {
  auto buffer = std::make_unique<char[]>(text.size());
  // No terminator is copied, so a parser that looked for one instead of keeping to the length
  // would read past the buffer.
  std::copy(text.begin(), text.end(), buffer.get());
  return velix::parse_json_payload(std::string_view(buffer.get(), text.size()));
}

/// The call's payload with `options` under its key, read as the "notify" command reads it.
std::expected<NotificationOptions, std::string> read_options(std::string_view options) {
  // The options are spliced in as raw text, so repeated keys and the order the page wrote them in
  // reach the parser unchanged.
  const std::string text = "{\"options\":" + std::string(options) + "}";
  auto json = parse_exact(text);
  // A prefix of its own keeps a typing error in a test's JSON from passing for a refusal by the
  // reader.
  if (!json) return std::unexpected("payload does not parse: " + json.error());
  return velix::notification::read_notify_options(Payload{*json});
}

/// "ok" + the kept options as JSON, or the reason after the invalid-args prefix (the whole text if it lacks it).
std::string outcome(std::string_view options) {
  // Turns either result into one text, so a table can list accepted and refused options side by
  // side.
  auto read = read_options(options);
  if (!read) {
    // A view into `read`, which lives until the function returns; the result is copied into a
    // string of its own.
    std::string_view error = read.error();
    // Cut only when present: a refusal without the prefix comes back whole and so fails the
    // comparison with the bare reason.
    if (error.starts_with(invalid_options)) error.remove_prefix(invalid_options.size());
    return std::string(error);
  }
  // Starts as an empty object, so options that keep nothing give "ok {}" rather than "ok null".
  Json kept = Json::object();
  // Tests for presence, not for content: an empty title still appears as "title":"", while an
  // absent one leaves no key.
  if (read->title) kept["title"] = *read->title;
  if (read->body) kept["body"] = *read->body;
  if (read->sound) kept["sound"] = *read->sound;
  if (read->icon) kept["icon"] = *read->icon;
  // The expected texts rely on the keys coming out in the order they were set above: title, body,
  // sound, icon.
  return "ok " + kept.dump();
}

/// An RFC 3339 UTC text for now + `offset`, as the page's Date serialises it.
std::string iso_utc_from_now(std::chrono::seconds offset) {
  using namespace std::chrono;
  // Calendar arithmetic of <chrono>: the same on every system, unlike gmtime_r.
  const auto instant = floor<seconds>(system_clock::now() + offset);
  // Midnight UTC of the day. What is left of `instant` is the time of day, so 3661 seconds past
  // midnight prints as 01:01:01.
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  // A four-digit year gives 24 characters, as in 2030-05-01T12:00:00.000Z, plus the terminator.
  char text[32];
  // The milliseconds can be a fixed .000 because the instant was rounded down to whole seconds.
  const int size = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.000Z", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                 static_cast<int>(time.seconds().count()));
  return {text, static_cast<std::size_t>(size)};
}

// Empty lines in the middle are kept, but a newline at the very end adds no line: "a\n\nb" and
// "a\n\nb\n" both give three. A caller that cares about the last newline must check for it
// separately.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- command table ----

TEST(NotificationCommands, HandlesThreeNamesAndLeavesTheRest) {
  // command_of() takes the bare name, without the service and the bar in front of it.
  EXPECT_EQ(velix::notification::command_of("is_permission_granted"), Command::is_permission_granted);
  EXPECT_EQ(velix::notification::command_of("request_permission"), Command::request_permission);
  EXPECT_EQ(velix::notification::command_of("notify"), Command::notify);
  // The granted commands a desktop does not serve, and near misses of the handled ones.
  for (const std::string_view name :
       {"register_action_types", "register_listener", "cancel", "get_pending", "remove_active", "get_active",
        "check_permissions", "show", "batch", "list_channels", "delete_channel", "create_channel", "permission_state",
        "listChannels", "remove_listener", "Notify", "notify ", "isPermissionGranted", ""}) {
    // The match is exact, so a capital letter, a trailing space or the camel-case spelling is
    // enough to miss. The name is printed because the loop covers many.
    EXPECT_EQ(velix::notification::command_of(name), std::nullopt) << name;
  }
}

// ---- options reader ----

TEST(NotificationOptionsReader, KeepsTitleBodySoundAndIcon) {
  // Covers the accepted options. The long case sets keys that are checked but not kept, with `id`
  // at the lowest 32-bit value, and the last case has the highest. Line breaks inside the raw
  // strings are plain JSON whitespace.
  const struct {
    const char* options;
    const char* expected;
  } cases[] = {
      {R"({"title":"Hi"})", R"(ok {"title":"Hi"})"},
      // The page's JSON drops an undefined title; the desktop then uses the product name.
      {R"({"body":"b"})", R"(ok {"body":"b"})"},
      {R"({})", R"(ok {})"},
      {R"({"title":"t","body":"b","sound":"Default","icon":"i"})",
       R"(ok {"title":"t","body":"b","sound":"Default","icon":"i"})"},
      {R"({"title":"a\nb \"q\" & <x>"})", R"(ok {"title":"a\nb \"q\" & <x>"})"},
      // Unknown keys, other case included, are ignored, even when repeated.
      {R"({"title":"a","Title":5,"colour":[1],"colour":{}})", R"(ok {"title":"a"})"},
      // Every key of the table with a well-formed value; only four are kept.
      {R"({"id":-2147483648,"channelId":"c","title":"t","body":"b","schedule":{"at":{"date":"2030-01-01T00:00:00Z"}},
          "largeBody":"l","summary":"s","actionTypeId":"a","group":"g","groupSummary":true,"sound":"IM",
          "inboxLines":["x","y"],"icon":"i","largeIcon":"li","iconColor":"#fff",
          "attachments":[{"id":"a","url":"https://example.com/a.png"}],"extra":{"k":[null,{"n":1}]},
          "ongoing":false,"autoCancel":true,"silent":true})",
       R"(ok {"title":"t","body":"b","sound":"IM","icon":"i"})"},
      {R"({"id":2147483647,"inboxLines":[],"attachments":[],"extra":{}})", R"(ok {})"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.options), c.expected) << c.options;
}

// Splits the keys by how they treat null: texts and the schedule read it as absent, while the
// number, the flags, the lists and the map refuse it with the type they expect.
TEST(NotificationOptionsReader, NullIsAbsentOnlyForTextsAndSchedule) {
  for (const char* key : {"channelId", "title", "body", "schedule", "largeBody", "summary", "actionTypeId", "group",
                          "sound", "icon", "largeIcon", "iconColor"}) {
    // The pieces join to an object with one key, for example {"title":null}.
    EXPECT_EQ(outcome(R"({")" + std::string(key) + R"(":null})"), "ok {}") << key;
  }
  const struct {
    const char* key;
    const char* reason;
  } refused[] = {
      {"id", "invalid type: null, expected i32"},
      {"groupSummary", "invalid type: null, expected a boolean"},
      {"inboxLines", "invalid type: null, expected a sequence"},
      {"attachments", "invalid type: null, expected a sequence"},
      {"extra", "invalid type: null, expected a map"},
      {"ongoing", "invalid type: null, expected a boolean"},
      {"autoCancel", "invalid type: null, expected a boolean"},
      {"silent", "invalid type: null, expected a boolean"},
  };
  for (const auto& c : refused) EXPECT_EQ(outcome(R"({")" + std::string(c.key) + R"(":null})"), c.reason) << c.key;
}

// A wrong JSON type is an "invalid type", while a number of the right kind outside the range is an
// "invalid value". So 1.5 for `id` is the first, and 2147483648, one past the 32-bit maximum, is
// the second.
TEST(NotificationOptionsReader, RefusesWrongTypesAndRepeatedKeys) {
  const struct {
    // The whole `options` value, which need not be an object: the last cases pass a number, a
    // string, null and a list.
    const char* options;
    const char* reason;
  } cases[] = {
      {R"({"title":5})", "invalid type: integer `5`, expected a string"},
      {R"({"body":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"sound":["Default"]})", "invalid type: sequence, expected a string"},
      {R"({"silent":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"id":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"id":"7"})", "invalid type: string \"7\", expected i32"},
      {R"({"inboxLines":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"inboxLines":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"extra":[1]})", "invalid type: sequence, expected a map"},
      {R"({"title":"a","title":"b"})", "duplicate field `title`"},
      {R"({"silent":true,"silent":true})", "duplicate field `silent`"},
      {R"({"schedule":null,"schedule":null})", "duplicate field `schedule`"},
      // Of two bad keys, the first the page wrote is reported.
      {R"({"title":5,"body":6})", "invalid type: integer `5`, expected a string"},
      {R"({"body":6,"title":5})", "invalid type: integer `6`, expected a string"},
      {R"(5)", "invalid type: integer `5`, expected struct NotificationData"},
      {R"("Hi")", "invalid type: string \"Hi\", expected struct NotificationData"},
      {R"(null)", "invalid type: null, expected struct NotificationData"},
      {R"([])", "invalid type: sequence, expected struct NotificationData"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.options), c.reason) << c.options;
}

// Compares the full error texts, which outcome() would have shortened, so this test is the one
// that pins the prefix itself.
TEST(NotificationOptionsReader, NamesTheArgumentWhenThereIsNone) {
  // The payload is an object without the `options` key.
  EXPECT_EQ(velix::notification::read_notify_options(Payload{Json::object()}).error(),
            "invalid args `options` for command `notify`: command notify missing required key options");
  // A payload of raw bytes has no keys at all, and it gets a reason different from the missing
  // key.
  EXPECT_EQ(velix::notification::read_notify_options(Payload{velix::Bytes{1, 2}}).error(),
            "invalid args `options` for command `notify`: command notify expected a value for key options but "
            "the IPC call used a bytes payload");
  EXPECT_EQ(read_options(R"({"title":5})").error(),
            "invalid args `options` for command `notify`: invalid type: integer `5`, expected a string");
}

// A schedule is parsed strictly and then leaves no trace: a good one gives "ok {}" because none of
// the kept options come from it, and a bad one refuses the whole call.
TEST(NotificationOptionsReader, SchedulesAreCheckedForFormOnly) {
  // The outer object must have exactly one key, which names the variant. A bare "at" is a known
  // name without its contents, so it fails differently from the unknown "soon". Inside `interval`
  // a null field counts as absent, but in `every` a null `count` is refused. The unit may be
  // written "day" or {"day":null}, and a count of 0 passes.
  const struct {
    const char* schedule;
    const char* expected;
  } cases[] = {
      // The three forms as the page's Schedule helpers build them, and their defaults.
      {R"({"at":{"date":"2030-05-01T12:00:00.000Z","repeating":true,"allowWhileIdle":false}})", "ok {}"},
      {R"({"at":{"date":"2030-05-01T12:00:00.000Z"}})", "ok {}"},
      {R"({"interval":{"interval":{"year":2030,"month":1,"day":2,"weekday":3,"hour":4,"minute":5,"second":6},
           "allowWhileIdle":true}})",
       "ok {}"},
      {R"({"interval":{"interval":{"hour":null}}})", "ok {}"},
      {R"({"every":{"interval":"twoWeeks","count":2,"allowWhileIdle":false}})", "ok {}"},
      {R"({"every":{"interval":"second","count":0}})", "ok {}"},
      {R"({"every":{"interval":{"day":null},"count":1}})", "ok {}"},
      {R"({"at":{"date":"2030-05-01T12:00:00Z","unknown":1}})", "ok {}"},
      // The schedule itself.
      {R"({"on":{"date":"2030-05-01T12:00:00Z"}})", "unknown variant `on`, expected one of `at`, `interval`, `every`"},
      {R"({"At":{}})", "unknown variant `At`, expected one of `at`, `interval`, `every`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"at":{"date":"2030-05-01T12:00:00Z"},"every":{"interval":"day","count":1}})",
       "invalid value: map, expected map with a single key"},
      {R"("at")", "invalid type: unit variant, expected struct variant"},
      {R"("soon")", "unknown variant `soon`, expected one of `at`, `interval`, `every`"},
      {R"(5)", "invalid type: integer `5`, expected string or map"},
      {R"([])", "invalid type: sequence, expected string or map"},
      {R"({"at":null})", "invalid type: null, expected struct variant"},
      {R"({"every":"day"})", "invalid type: string \"day\", expected struct variant"},
      // "at".
      {R"({"at":{}})", "missing field `date`"},
      {R"({"at":{"date":null}})", "invalid type: null, expected an ISO 8601 date-time"},
      {R"({"at":{"date":1714564800000}})", "invalid type: integer `1714564800000`, expected an ISO 8601 date-time"},
      {R"({"at":{"date":"tomorrow"}})", "invalid value: string \"tomorrow\", expected an ISO 8601 date-time"},
      {R"({"at":{"date":"2030-05-01T12:00:00Z","repeating":null}})", "invalid type: null, expected a boolean"},
      {R"({"at":{"date":"2030-05-01T12:00:00Z","date":"2030-05-01T12:00:00Z"}})", "duplicate field `date`"},
      // "interval".
      {R"({"interval":{"allowWhileIdle":true}})", "missing field `interval`"},
      {R"({"interval":{"interval":"hourly"}})", "invalid type: string \"hourly\", expected struct ScheduleInterval"},
      {R"({"interval":{"interval":{"hour":-1}}})", "invalid value: integer `-1`, expected u32"},
      {R"({"interval":{"interval":{"minute":1.5}}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"interval":{"interval":{},"allowWhileIdle":null}})", "invalid type: null, expected a boolean"},
      // "every".
      {R"({"every":{"interval":"fortnight","count":1}})",
       "unknown variant `fortnight`, expected one of `year`, `month`, `twoWeeks`, `week`, `day`, `hour`, `minute`, "
       "`second`"},
      {R"({"every":{"interval":"Day","count":1}})",
       "unknown variant `Day`, expected one of `year`, `month`, `twoWeeks`, `week`, `day`, `hour`, `minute`, "
       "`second`"},
      {R"({"every":{"interval":{"day":1},"count":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"every":{"interval":null,"count":1}})", "invalid type: null, expected string or map"},
      {R"({"every":{"count":1}})", "missing field `interval`"},
      {R"({"every":{"interval":"day"}})", "missing field `count`"},
      {R"({"every":{"interval":"day","count":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"every":{"interval":"day","count":null}})", "invalid type: null, expected u32"},
  };
  for (const auto& c : cases) {
    // Wraps the case as the only option, for example {"schedule":{"at":null}}.
    EXPECT_EQ(outcome(R"({"schedule":)" + std::string(c.schedule) + "}"), c.expected) << c.schedule;
  }
}

// Checks the date reader through the whole options reader, so a refused date also shows the text
// the page would get.
TEST(NotificationOptionsReader, ScheduleDatesAreIso8601DateTimes) {
  // Separators are all or nothing: 20300501T120000Z passes and 20300501T12:00Z does not. Seconds
  // and the offset may be left out, but not the minutes. A year of more than four digits needs a
  // sign. February 29 exists in 2000 and 2028 but not in 2100, which divides by 100 and not by
  // 400. Second 60 passes for leap seconds, 61 does not.
  const struct {
    const char* date;
    bool accepted;
  } cases[] = {
      {"2030-05-01T12:00:00.000Z", true},
      {"2030-05-01T12:00:00Z", true},
      {"2030-05-01t12:00:00z", true},
      {"2030-05-01T12:00:00,5+02:00", true},
      {"2030-05-01T12:00-05:30", true},
      {"2030-05-01T12:00:00+02", true},
      {"2030-05-01T12:00:00", true},
      {"20300501T120000Z", true},
      {"20300501T1200+0200", true},
      {"+275760-09-13T00:00:00.000Z", true},
      {"2028-02-29T00:00:00Z", true},
      {"2000-02-29T00:00:00Z", true},
      {"2016-12-31T23:59:60Z", true},
      {"", false},
      {"2030-05-01", false},
      {"2030-05-01 12:00:00Z", false},
      {"2030-05-01T12Z", false},
      {"2030-05-01T12:00:00.Z", false},
      {"2030-05-01T12:00:00Z ", false},
      {"2030-05-01T12:00:00+2:00", false},
      {"2030-05-01T12:00:00+24:00", false},
      {"2030-05-01T1200Z", false},
      {"20300501T12:00Z", false},
      {"2030-5-01T12:00:00Z", false},
      {"275760-09-13T00:00:00Z", false},
      {"2030-13-01T00:00:00Z", false},
      {"2030-00-01T00:00:00Z", false},
      {"2030-04-31T00:00:00Z", false},
      {"2029-02-29T00:00:00Z", false},
      {"2100-02-29T00:00:00Z", false},
      {"2030-05-01T24:00:00Z", false},
      {"2030-05-01T12:60:00Z", false},
      {"2030-05-01T12:00:61Z", false},
  };
  for (const auto& c : cases) {
    // dump() adds the quotes and any escapes, and the same text serves in both the request and the
    // expected message.
    const std::string quoted = Json(c.date).dump();
    const std::string expected =
        c.accepted ? "ok {}" : "invalid value: string " + quoted + ", expected an ISO 8601 date-time";
    // The three braces close `at`, `schedule` and the options object.
    EXPECT_EQ(outcome(R"({"schedule":{"at":{"date":)" + quoted + "}}}"), expected) << c.date;
  }
}

TEST(NotificationOptionsReader, AScheduleAnHourAheadChangesNothingShown) {
  // Computed from the clock, so that it is a future date on any day the test runs.
  const std::string date = iso_utc_from_now(std::chrono::hours(1));
  auto scheduled = read_options(R"({"title":"Later","schedule":{"at":{"date":")" + date +
                                R"(","repeating":false,"allowWhileIdle":false}}})");
  // Stops here on a refusal, because the next line dereferences the result.
  ASSERT_TRUE(scheduled) << scheduled.error();
  // Compares the complete options with those of a call that had no schedule, so a trace of the
  // date in any compared field would fail.
  EXPECT_EQ(*scheduled, read_options(R"({"title":"Later"})").value());
}

// Attachments are checked and then dropped, so a good list also gives "ok {}".
TEST(NotificationOptionsReader, AttachmentsNeedAnIdAndAParsableUrl) {
  const struct {
    const char* attachments;
    const char* expected;
  } cases[] = {
      {R"([{"id":"a","url":"https://example.com/a.png"},{"id":"b","url":"file:///tmp/b.png","alt":1}])", "ok {}"},
      {R"([{"id":"a","url":"data:image/png;base64,AAAA"}])", "ok {}"},
      {R"([{"id":"a","url":"a.png"}])", "invalid value: string \"a.png\", expected relative URL without a base"},
      {R"([{"id":"a","url":"/img/a.png"}])",
       "invalid value: string \"/img/a.png\", expected relative URL without a base"},
      {R"([{"id":"a","url":"http://"}])", "invalid value: string \"http://\", expected a string representing an URL"},
      {R"([{"id":"a","url":"https://exa mple.com/"}])",
       "invalid value: string \"https://exa mple.com/\", expected a string representing an URL"},
      {R"([{"id":"a","url":5}])", "invalid type: integer `5`, expected a string representing an URL"},
      {R"([{"id":"a","url":null}])", "invalid type: null, expected a string representing an URL"},
      {R"([{"id":"a"}])", "missing field `url`"},
      {R"([{"url":"https://example.com/"}])", "missing field `id`"},
      {R"([{"id":1,"url":"https://example.com/"}])", "invalid type: integer `1`, expected a string"},
      {R"([{"id":"a","id":"b","url":"https://example.com/"}])", "duplicate field `id`"},
      {R"(["https://example.com/"])", "invalid type: string \"https://example.com/\", expected struct Attachment"},
      {R"({"id":"a","url":"https://example.com/"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    // Wraps the case as the only option, so a refusal can come from nothing but the attachments.
    EXPECT_EQ(outcome(R"({"attachments":)" + std::string(c.attachments) + "}"), c.expected) << c.attachments;
  }
}

// ---- Windows toast ----

TEST(Toast, EscapesTheFiveXmlCharactersOnly) {
  // Escaping is plain substitution that does not look for text already escaped: "&amp;" becomes
  // "&amp;amp;", so escaping twice would show on screen. Line breaks, tabs and non-ASCII
  // characters pass through, and of "]]>" only the last character changes.
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {R"(a"b&c'd<e>f)", "a&quot;b&amp;c&apos;d&lt;e&gt;f"},
      {"&amp;", "&amp;amp;"},
      {"line\nbreak\tand\r\nmore", "line\nbreak\tand\r\nmore"},
      {"é ✓ 😀 ]]> /", "é ✓ 😀 ]]&gt; /"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(velix::notification::escape_xml(c.text), c.escaped) << c.text;
}

// Checks the audio element alone; the document tests below check where it lands.
TEST(Toast, SoundTableSelectsTheAudioElement) {
  // The element for an absent sound and for a name the table does not know, so a misspelt sound
  // makes the toast silent rather than refusing it.
  const std::string silent = R"(<audio silent="true" />)";
  // One-shot sounds: "Mail" gives an element whose source ends in Notification.Mail.
  const auto plain = [](std::string_view name) {
    return R"(<audio src="ms-winsoundevent:Notification.)" + std::string(name) + R"(" />)";
  };
  // Alarms and calls have "Looping." before the name: "Call2" gives Notification.Looping.Call2.
  const auto looping = [](std::string_view name) {
    return R"(<audio src="ms-winsoundevent:Notification.Looping.)" + std::string(name) + R"(" />)";
  };
  // Default is the only known name with no element at all, which leaves the choice of sound to
  // Windows. The numbered names start at 2, because the first of each family has no number, so
  // "Alarm1" and "Call1" are unknown.
  const struct {
    std::optional<std::string_view> sound;
    std::string element;
  } cases[] = {
      {std::nullopt, silent},
      {"Default", ""},
      {"IM", plain("IM")},
      {"Mail", plain("Mail")},
      {"Reminder", plain("Reminder")},
      {"SMS", plain("SMS")},
      {"Alarm", looping("Alarm")},
      {"Alarm2", looping("Alarm2")},
      {"Alarm9", looping("Alarm9")},
      {"Alarm10", looping("Alarm10")},
      {"Call", looping("Call")},
      {"Call2", looping("Call2")},
      {"Call10", looping("Call10")},
      // Matched exactly: other case, other numbers and near misses are silent.
      {"alarm2", silent},
      {"default", silent},
      {"Alarm1", silent},
      {"Alarm11", silent},
      {"Call1", silent},
      {"Call02", silent},
      {"Looping.Alarm", silent},
      {"IM ", silent},
      {"", silent},
  };
  for (const auto& c : cases) {
    // An absent sound has no text to print, so the failure message shows a label instead.
    EXPECT_EQ(velix::notification::toast_audio(c.sound), c.element) << c.sound.value_or("(absent)");
  }
}

// Pins the whole text, including the indents and the lines that hold only spaces, so a change of
// layout shows here first.
TEST(Toast, DocumentOfATitleOnlyNotification) {
  NotificationOptions options;
  options.title = "Hi";
  // The options have a title, so the product name passed here must not appear in the document.
  EXPECT_EQ(velix::notification::toast_document(options, nubo.product_name, 10),
            "<toast duration=\"short\" >\n"
            "                <visual>\n"
            "                    <binding template=\"ToastGeneric\">\n"
            "                        \n"
            "                        <text id=\"1\">Hi</text><text id=\"2\"></text><text id=\"3\"></text>\n"
            "                        \n"
            "                    </binding>\n"
            "                </visual>\n"
            "                <audio silent=\"true\" />\n"
            "                \n"
            "            </toast>");
}

// Checks only the lines that vary between the cases; the test above fixes the rest of the layout.
TEST(Toast, DocumentFillsTitleBodySoundAndTemplate) {
  const struct {
    const char* name;
    // In the order title, body, sound, icon. An absent title is replaced by the product name, but
    // an empty one is kept as an empty text.
    NotificationOptions options;
    // The template depends on the major version: 6 gives ToastText04, while 7 and 10 give
    // ToastGeneric.
    std::uint32_t windows_major;
    std::string binding;  // line 3 without its indent
    std::string texts;    // line 5 without its indent
    std::string audio;    // line 9 without its indent
  } cases[] = {
      {"ampersand body, default sound",
       {std::nullopt, "Tom & Jerry", "Default", std::nullopt},
       10,
       R"(<binding template="ToastGeneric">)",
       R"(<text id="1">NUBO</text><text id="2"></text><text id="3">Tom &amp; Jerry</text>)",
       ""},
      {"markup in the title",
       {R"(<b>"x"</b>)", std::nullopt, "Alarm2", std::nullopt},
       7,
       R"(<binding template="ToastGeneric">)",
       R"(<text id="1">&lt;b&gt;&quot;x&quot;&lt;/b&gt;</text><text id="2"></text><text id="3"></text>)",
       R"(<audio src="ms-winsoundevent:Notification.Looping.Alarm2" />)"},
      {"old Windows, empty title kept",
       {"", "tab\there", "alarm2", "icon.png"},
       6,
       R"(<binding template="ToastText04">)",
       "<text id=\"1\"></text><text id=\"2\"></text><text id=\"3\">tab\there</text>",
       R"(<audio silent="true" />)"},
  };
  for (const auto& c : cases) {
    const std::string document = velix::notification::toast_document(c.options, nubo.product_name, c.windows_major);
    // split_lines() drops a final newline without a trace, so it has to be ruled out on the
    // document itself.
    EXPECT_FALSE(document.ends_with("\n")) << c.name;
    const std::vector<std::string> lines = split_lines(document);
    // An assert, because the indexes below, up to 8, would otherwise read past a shorter list.
    ASSERT_EQ(lines.size(), 11u) << c.name;
    // Indexes count from 0, so lines[2] is the third line. The indent is compared too, since the
    // notifier gets these spaces.
    EXPECT_EQ(lines[2], std::string(20, ' ') + c.binding) << c.name;
    EXPECT_EQ(lines[4], std::string(24, ' ') + c.texts) << c.name;
    // For the default sound `audio` is empty and the line must still be there, as 16 spaces.
    EXPECT_EQ(lines[8], std::string(16, ' ') + c.audio) << c.name;
  }
}

// The identity depends only on how the folder path ends.
TEST(Toast, DevelopmentBuildsBorrowPowerShellsIdentity) {
  const std::string_view powershell = "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";
  // The path must end in \target\release or \target\debug, exactly as written. A subfolder, a
  // trailing backslash, capitals, forward slashes or a longer name such as "mytarget" all give the
  // app's own identifier, and so does an empty path.
  const struct {
    const char* dir;
    std::string_view identity;
  } cases[] = {
      {R"(C:\src\nubo\target\release)", powershell},
      {R"(C:\src\nubo\target\debug)", powershell},
      {R"(\target\debug)", powershell},
      {R"(C:\Program Files\NUBO)", nubo.identifier},
      {R"(C:\src\nubo\target\release\deps)", nubo.identifier},
      {R"(C:\src\nubo\target\release\)", nubo.identifier},
      {R"(C:\src\nubo\Target\Release)", nubo.identifier},
      {R"(C:\src\nubo\mytarget\debug)", nubo.identifier},
      {"/src/nubo/target/release", nubo.identifier},
      {"", nubo.identifier},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velix::notification::toast_app_id(c.dir, nubo.identifier), c.identity) << c.dir;
  }
}

// ---- the parts and document forms ----

TEST(DesktopNotification, PartsOfATitleOnlyNotification) {
  // The body, sound and icon stay unset, so the expected values below show what each becomes when
  // absent.
  NotificationOptions options;
  options.title = "Hi";
  // Names each field, the empty ones included, so that a value turning up where none belongs fails
  // the comparison. An absent sound is silent, not the system default.
  const Notification expected{
      .app_name = "NUBO",
      .app_id = "in.nubo.desktop",
      .title = "Hi",
      .body = "",
      .icon = "",
      .sound = NotificationSound::silent,
      .sound_name = "",
      .document = "",
  };
  // Run with both markup settings: without a body there is nothing to escape, so the flag must
  // make no difference.
  EXPECT_EQ(velix::notification::parts_form(options, nubo, true), expected);
  EXPECT_EQ(velix::notification::parts_form(options, nubo, false), expected);
}

// The title goes out as written in all the cases, while the body follows the server's markup
// setting. Text that looks like tags is shown as typed instead of being read as formatting.
TEST(DesktopNotification, BodyIsEscapedOnlyForServersThatReadMarkup) {
  const struct {
    std::optional<std::string> title;
    std::optional<std::string> body;
    bool body_markup;
    // The expected title, which is the product name when the page gave none.
    std::string summary;
    std::string sent_body;
  } cases[] = {
      {"t", "a & b <c>", true, "t", "a &amp; b &lt;c&gt;"},
      {"t", "a & b <c>", false, "t", "a & b <c>"},
      {"t", R"(<b>it's "x"</b>)", true, "t", "&lt;b&gt;it&apos;s &quot;x&quot;&lt;/b&gt;"},
      // The summary is never markup.
      {"<b>x & y</b>", std::nullopt, true, "<b>x & y</b>", ""},
      {std::nullopt, "b", true, "NUBO", "b"},
  };
  for (const auto& c : cases) {
    // The braces fill the options in order: title, body, sound, icon.
    const Notification parts =
        velix::notification::parts_form({c.title, c.body, std::nullopt, std::nullopt}, nubo, c.body_markup);
    EXPECT_EQ(parts.title, c.summary) << c.body.value_or("(absent)");
    EXPECT_EQ(parts.body, c.sent_body) << c.body.value_or("(absent)");
  }
}

// Maps the page's sound names to freedesktop sound names by family: IM and SMS share one, Reminder
// goes with the alarms, and the numbered alarms and calls sound like the unnumbered ones.
TEST(DesktopNotification, SoundsBecomeSoundThemeNames) {
  const struct {
    std::optional<std::string> sound;
    NotificationSound kind;
    // Filled only for the `named` kind. A theme name given by the page itself, such as
    // "message-new-instant", is not in the table and is therefore silent.
    std::string name;
  } cases[] = {
      {std::nullopt, NotificationSound::silent, ""},
      {"Default", NotificationSound::system_default, ""},
      {"IM", NotificationSound::named, "message-new-instant"},
      {"SMS", NotificationSound::named, "message-new-instant"},
      {"Mail", NotificationSound::named, "message-new-email"},
      {"Reminder", NotificationSound::named, "alarm-clock-elapsed"},
      {"Alarm", NotificationSound::named, "alarm-clock-elapsed"},
      {"Alarm10", NotificationSound::named, "alarm-clock-elapsed"},
      {"Call", NotificationSound::named, "phone-incoming-call"},
      {"Call2", NotificationSound::named, "phone-incoming-call"},
      {"alarm2", NotificationSound::silent, ""},
      {"message-new-instant", NotificationSound::silent, ""},
      {"", NotificationSound::silent, ""},
  };
  for (const auto& c : cases) {
    // Only the sound varies; the fixed title and the unset body and icon keep the other parts out
    // of the comparison.
    const Notification parts = velix::notification::parts_form({"t", std::nullopt, c.sound, std::nullopt}, nubo, true);
    EXPECT_EQ(parts.sound, c.kind) << c.sound.value_or("(absent)");
    EXPECT_EQ(parts.sound_name, c.name) << c.sound.value_or("(absent)");
  }
}

TEST(DesktopNotification, TheDocumentFormCarriesTheToastUnderItsIdentity) {
  const NotificationOptions options{"a & b", "c", "Mail", std::nullopt};
  // The identity is passed in separately and replaces the identifier in `nubo`, so that
  // toast_app_id() can decide it beforehand.
  const Notification document = velix::notification::document_form(options, nubo, "some.identity", 10);
  EXPECT_EQ(document.app_id, "some.identity");
  // Compared with toast_document() itself, since the text of the document is covered by the toast
  // tests above.
  EXPECT_EQ(document.document, velix::notification::toast_document(options, "NUBO", 10));
  // The parts stay as the page wrote them: the document escapes its own texts.
  EXPECT_EQ(document.title, "a & b");
  // The sound name is filled in as in the parts form, although the document carries its own audio
  // element.
  EXPECT_EQ(document.sound_name, "message-new-email");
}

// An icon is passed on only if it looks like a theme name, so a page cannot make the desktop open
// a file or an address through it.
TEST(DesktopNotification, OnlyIconThemeNamesArePassedOn) {
  // Letters, digits, hyphens, underscores and inner dots pass. A slash, a space or a leading dot
  // drops the icon, which then looks the same as none given.
  const struct {
    std::optional<std::string> icon;
    std::string app_icon;
  } cases[] = {
      {"dialog-information", "dialog-information"},
      {"in.nubo.desktop", "in.nubo.desktop"},
      {"mail_new2", "mail_new2"},
      {std::nullopt, ""},
      {"", ""},
      {"/etc/passwd", ""},
      {"/dev/zero", ""},
      {"file:///home/user/x.png", ""},
      {"https://example.com/i.png", ""},
      {"../x", ""},
      {".hidden", ""},
      {"a b", ""},
  };
  for (const auto& c : cases) {
    const Notification parts = velix::notification::parts_form({"t", std::nullopt, std::nullopt, c.icon}, nubo, true);
    // A dropped icon becomes an empty string, and the rest of the notification is still built.
    EXPECT_EQ(parts.icon, c.app_icon) << c.icon.value_or("(absent)");
  }
}

}  // namespace
