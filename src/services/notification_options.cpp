// The notification service's command names and the reader of the "notify" argument `options`.
#include "services/notification_options.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "support/ascii.hpp"
#include "url/url.hpp"

namespace velix::notification {
namespace detail {

/// An attachment entry ({"id", "url"}); checked for form only.
struct Attachment {};

}  // namespace detail
}  // namespace velix::notification

namespace velix {

template <>
struct ArgReader<notification::detail::Attachment> {
  static constexpr std::string_view expectation() { return "struct Attachment"; }
  [[nodiscard]] static std::expected<notification::detail::Attachment, std::string> read(const Json& value);
};

}  // namespace velix

namespace velix::notification {
namespace detail {
namespace {

using Check = std::expected<void, std::string>;

/// Target of the tables whose values are only checked.
struct Checked {};

/// One known key of a JSON object and how its value is read into `Target`.
template <class Target>
struct Field {
  std::string_view key;
  Check (*read)(const Json& value, Target& out);
  bool required = false;
};

/// Reads the known keys of `object` in the order the object holds them (sorted, as in the page side's JSON map),
/// so that of two bad keys the same one is reported; absent required keys come after, in table order.
template <class Target, std::size_t N>
[[nodiscard]] Check read_fields(const Json& object, const std::array<Field<Target>, N>& fields, Target& out) {
  std::array<bool, N> seen{};
  for (auto it = object.begin(); it != object.end(); ++it) {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].key != it.key()) continue;
      if (is_duplicate_marker(it.value())) return std::unexpected(duplicate_field(fields[i].key));
      if (auto read = fields[i].read(it.value(), out); !read) return read;
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen[i]) return std::unexpected(missing_field(fields[i].key));
  }
  return {};
}

template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

/// Reads the value into the member it names.
template <auto member>
Check store(const Json& value, typename MemberOf<decltype(member)>::Class& out) {
  auto read = read_value<typename MemberOf<decltype(member)>::Type>(value);
  if (!read) return std::unexpected(std::move(read.error()));
  out.*member = std::move(*read);
  return {};
}

/// Reads the value as T and drops it.
template <class T, class Target>
Check check(const Json& value, Target& /*out*/) {
  auto read = read_value<T>(value);
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

template <class Target>
constexpr auto text = &check<std::optional<std::string>, Target>;
template <class Target>
constexpr auto flag = &check<bool, Target>;

// ---- date-time texts ----

constexpr std::string_view date_time_expectation = "an ISO 8601 date-time";

/// Reads fixed-width decimal fields left to right.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  [[nodiscard]] bool done() const { return pos_ == text_.size(); }
  [[nodiscard]] bool at_digit() const { return !done() && ascii::is_digit(text_[pos_]); }

  /// Takes `c` (or, when given, `alternative`) if it is next.
  bool eat(char c, char alternative = '\0') {
    if (done() || (text_[pos_] != c && (alternative == '\0' || text_[pos_] != alternative))) return false;
    ++pos_;
    return true;
  }

  /// Exactly `count` digits as a number.
  bool digits(std::size_t count, long& out) {
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!at_digit()) return false;
      out = out * 10 + (text_[pos_++] - '0');
    }
    return true;
  }

  /// One or more digits, skipped.
  bool some_digits() {
    if (!at_digit()) return false;
    while (at_digit()) ++pos_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

[[nodiscard]] long days_in_month(long year, long month) {
  constexpr std::array<long, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

/// ISO 8601 calendar date and time of day, in the extended form (2024-05-01T12:00:00.000Z, what the page's
/// Date serialises to, with ±YYYYYY years beyond 9999) or the basic form (20240501T120000Z). Seconds, their
/// fraction and the offset (Z, ±hh, ±hh:mm or ±hhmm) are optional; without an offset the time is local.
[[nodiscard]] bool is_date_time(std::string_view text) {
  Cursor c(text);
  long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (c.eat('+', '-')) {
    if (!c.digits(6, year)) return false;
  } else if (!c.digits(4, year)) {
    return false;
  }
  const bool extended = c.eat('-');
  if (!c.digits(2, month) || (extended && !c.eat('-')) || !c.digits(2, day)) return false;
  if (!c.eat('T', 't')) return false;
  if (!c.digits(2, hour) || (extended && !c.eat(':')) || !c.digits(2, minute)) return false;
  if (extended ? c.eat(':') : c.at_digit()) {
    if (!c.digits(2, second)) return false;
    if (c.eat('.', ',') && !c.some_digits()) return false;
  }
  if (!c.done() && !c.eat('Z', 'z')) {
    long offset_hours = 0, offset_minutes = 0;
    if (!c.eat('+', '-') || !c.digits(2, offset_hours)) return false;
    if (extended ? c.eat(':') : c.at_digit()) {
      if (!c.digits(2, offset_minutes)) return false;
    }
    if (offset_hours > 23 || offset_minutes > 59) return false;
  }
  // A second of 60 is a leap second, which ISO 8601 allows.
  return c.done() && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month) && hour <= 23 &&
         minute <= 59 && second <= 60;
}

Check check_date_time(const Json& value, Checked& /*out*/) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, date_time_expectation));
  if (!is_date_time(value.get_ref<const std::string&>())) {
    return std::unexpected(invalid_value(value, date_time_expectation));
  }
  return {};
}

// ---- URLs ----

constexpr std::string_view url_expectation = "a string representing an URL";

/// Whether the text starts with a scheme, past the leading controls and spaces the URL parser strips.
[[nodiscard]] bool starts_with_scheme(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
  if (i == text.size() || !ascii::is_alpha(text[i])) return false;
  for (++i; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!ascii::is_alnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

Check check_url(const Json& value, Checked& /*out*/) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, url_expectation));
  const auto& text = value.get_ref<const std::string&>();
  if (url::parse(text)) return {};
  // Without a base, text without a scheme can never parse; say so, as the page's URL reader does.
  return std::unexpected(
      invalid_value(value, starts_with_scheme(text) ? url_expectation : "relative URL without a base"));
}

// ---- externally tagged enums: "name" or {"name": content} ----

struct Variant {
  std::size_t index;
  const Json* content;  ///< nullptr for the bare-name form
};

[[nodiscard]] std::expected<Variant, std::string> read_variant(const Json& value,
                                                               std::span<const std::string_view> names) {
  std::string_view name;
  const Json* content = nullptr;
  if (value.is_string()) {
    name = value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(invalid_value(value, "map with a single key"));
    name = value.begin().key();
    content = &member_value(value.begin().value());
  } else {
    return std::unexpected(invalid_type(value, "string or map"));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return Variant{i, content};
  }
  return std::unexpected(unknown_variant(name, names));
}

constexpr std::array<std::string_view, 8> every_names{"year", "month", "twoWeeks", "week",
                                                      "day",  "hour",  "minute",   "second"};

/// An "every" interval: a unit variant, so {"day": null} is as good as "day".
Check check_every_interval(const Json& value, Checked& /*out*/) {
  auto variant = read_variant(value, every_names);
  if (!variant) return std::unexpected(std::move(variant.error()));
  if (variant->content != nullptr && !variant->content->is_null()) {
    return std::unexpected(invalid_type(*variant->content, "unit"));
  }
  return {};
}

using Whole = std::optional<std::uint32_t>;
constexpr std::array<Field<Checked>, 7> interval_fields{{
    {"year", &check<Whole, Checked>},
    {"month", &check<Whole, Checked>},
    {"day", &check<Whole, Checked>},
    {"weekday", &check<Whole, Checked>},
    {"hour", &check<Whole, Checked>},
    {"minute", &check<Whole, Checked>},
    {"second", &check<Whole, Checked>},
}};

Check check_interval_object(const Json& value, Checked& out) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct ScheduleInterval"));
  return read_fields(value, interval_fields, out);
}

constexpr std::array<Field<Checked>, 3> at_fields{{
    {"date", &check_date_time, true},
    {"repeating", flag<Checked>},
    {"allowWhileIdle", flag<Checked>},
}};
constexpr std::array<Field<Checked>, 2> interval_variant_fields{{
    {"interval", &check_interval_object, true},
    {"allowWhileIdle", flag<Checked>},
}};
constexpr std::array<Field<Checked>, 3> every_fields{{
    {"interval", &check_every_interval, true},
    {"count", &check<std::uint32_t, Checked>, true},
    {"allowWhileIdle", flag<Checked>},
}};

/// The fields of a struct variant, whose content is known to be an object.
template <const auto& fields>
Check check_struct_variant(const Json& content, Checked& out) {
  return read_fields(content, fields, out);
}

constexpr std::array<std::string_view, 3> schedule_names{"at", "interval", "every"};
// In the order of schedule_names.
constexpr std::array<Check (*)(const Json&, Checked&), 3> schedule_forms{
    &check_struct_variant<at_fields>,
    &check_struct_variant<interval_variant_fields>,
    &check_struct_variant<every_fields>,
};

/// A schedule: exactly one of "at", "interval" and "every" with its fields; null is no schedule.
Check check_schedule(const Json& raw, NotificationOptions& /*out*/) {
  const Json& value = member_value(raw);
  if (value.is_null()) return {};
  auto variant = read_variant(value, schedule_names);
  if (!variant) return std::unexpected(std::move(variant.error()));
  if (variant->content == nullptr) {
    return std::unexpected(std::string("invalid type: unit variant, expected struct variant"));
  }
  const Json& content = *variant->content;
  if (!content.is_object()) return std::unexpected(invalid_type(content, "struct variant"));
  Checked checked;
  return schedule_forms[variant->index](content, checked);
}

constexpr std::array<Field<Checked>, 2> attachment_fields{{
    {"id", &check<std::string, Checked>, true},
    {"url", &check_url, true},
}};

using Options = NotificationOptions;

// The options table. Only title, body, sound and icon are kept; the rest is read for form and dropped.
// Null is absent for the text keys and "schedule" and the wrong type for the others.
constexpr std::array<Field<Options>, 20> option_fields{{
    {"id", &check<std::int32_t, Options>},
    {"channelId", text<Options>},
    {"title", &store<&Options::title>},
    {"body", &store<&Options::body>},
    {"schedule", &check_schedule},
    {"largeBody", text<Options>},
    {"summary", text<Options>},
    {"actionTypeId", text<Options>},
    {"group", text<Options>},
    {"groupSummary", flag<Options>},
    {"sound", &store<&Options::sound>},
    {"inboxLines", &check<std::vector<std::string>, Options>},
    {"icon", &store<&Options::icon>},
    {"largeIcon", text<Options>},
    {"iconColor", text<Options>},
    {"attachments", &check<std::vector<Attachment>, Options>},
    {"extra", &check<std::map<std::string, Json>, Options>},
    {"ongoing", flag<Options>},
    {"autoCancel", flag<Options>},
    {"silent", flag<Options>},
}};

struct CommandName {
  std::string_view name;
  Command command;
};

// In the order the handler compares them.
constexpr std::array<CommandName, 3> command_names{{
    {"is_permission_granted", Command::is_permission_granted},
    {"request_permission", Command::request_permission},
    {"notify", Command::notify},
}};

}  // namespace
}  // namespace detail

std::optional<Command> command_of(std::string_view name) {
  for (const detail::CommandName& entry : detail::command_names) {
    if (entry.name == name) return entry.command;
  }
  return std::nullopt;
}

std::expected<NotificationOptions, std::string> read_notify_options(const Payload& payload) {
  return read_arg<NotificationOptions>(payload, "notify", "options");
}

}  // namespace velix::notification

namespace velix {

std::expected<notification::detail::Attachment, std::string> ArgReader<notification::detail::Attachment>::read(
    const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, expectation()));
  notification::detail::Checked checked;
  if (auto read = notification::detail::read_fields(value, notification::detail::attachment_fields, checked); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return notification::detail::Attachment{};
}

std::expected<notification::NotificationOptions, std::string> ArgReader<notification::NotificationOptions>::read(
    const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, expectation()));
  notification::NotificationOptions options;
  if (auto read = notification::detail::read_fields(value, notification::detail::option_fields, options); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return options;
}

}  // namespace velix
