// The shared argument reader: payload parsing with duplicate-key marks, value descriptions and reason texts.
#include "support/json_args.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace velix {
namespace detail {
namespace {

/// Deeper nesting is refused, which also keeps every later walk shallow.
constexpr std::size_t max_nesting = 128;

// JSON text has no binary values, so an ordinary two-element array from the page cannot pass for a
// marker. The empty binary in slot 0 carries the identifying subtype and slot 1 holds the value
// that won.
Json make_duplicate_marker(Json last_value) {
  Json marker = Json::array();
  marker.push_back(Json::binary({}, duplicate_marker_subtype));
  marker.push_back(std::move(last_value));
  return marker;
}

/// Builds the DOM from nlohmann's SAX events, marking duplicated keys and stopping at the nesting limit.
class PayloadBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  // The lexer reports "-0" as signed zero; the page's JSON reader reads it as the float -0.0.
  bool number_integer(number_integer_t value) { return add(value == 0 ? Json(-0.0) : Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t& /*text*/) {
    // JSON has no spelling for infinity, so a value that is not finite comes from a number too
    // large for a double, such as 1e999.
    if (!std::isfinite(value)) return fail("number out of range");
    return add(Json(value));
  }
  // Moves the text out of the caller's string, so a reader that reuses its buffer must clear it
  // before the next string.
  bool string(string_t& value) { return add(Json(std::move(value))); }
  bool binary(binary_t& value) { return add(Json(std::move(value))); }

  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool key(string_t& name) {
    Frame& frame = frames_.back();
    frame.repeated = frame.position_of(name);
    if (frame.repeated) frame.duplicates.push_back(*frame.repeated);
    frame.key = std::move(name);
    return true;
  }
  bool end_object() {
    Frame& frame = frames_.back();
    std::sort(frame.duplicates.begin(), frame.duplicates.end());
    frame.duplicates.erase(std::unique(frame.duplicates.begin(), frame.duplicates.end()), frame.duplicates.end());
    auto& members = frame.members();
    for (const std::size_t position : frame.duplicates) {
      Json& member = members[position].second;
      member = make_duplicate_marker(std::move(member));
    }
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  /// An array read as bytes; it counts towards the nesting limit as the array would.
  bool byte_run(std::vector<std::uint8_t> bytes) {
    if (frames_.size() >= max_nesting) return fail("recursion limit exceeded");
    return add(Json::binary(std::move(bytes), byte_run_subtype));
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }

  // A template because nlohmann passes different exception types here; what() is the part used.
  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error) {
    // nlohmann prefixes "[json.exception.parse_error.101] "; the page gets the message alone.
    std::string_view text = error.what();
    if (auto close = text.find("] "); !text.empty() && text.front() == '[' && close != std::string_view::npos) {
      text.remove_prefix(close + 2);
    }
    return fail(std::string(text));
  }

  // Leaves the builder without its tree, so it is called once, after a parse that succeeded.
  [[nodiscard]] Json take_root() { return std::move(root_); }
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }

 private:
  // An open container. An object keeps its members in the order the text gives them, so finding a key is a walk
  // over them; from `wide_object` members on, a hash index finds it instead.
  struct Frame {
    static constexpr std::size_t wide_object = 16;
    using Members = Json::object_t::Container;

    Json* container;
    std::string key;
    std::optional<std::size_t> repeated;  ///< where `key` already is, when it repeats an earlier member
    std::vector<std::size_t> duplicates;  ///< where repeated keys are
    /// Key hash → position; made once the object is wide.
    std::unique_ptr<std::unordered_multimap<std::size_t, std::size_t>> index;

    Members& members() { return container->get_ref<Json::object_t&>(); }
    static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    std::optional<std::size_t> position_of(std::string_view key) {
      const Members& all = members();
      if (!index) {
        for (std::size_t i = 0; i < all.size(); ++i)
          if (all[i].first == key) return i;
        return std::nullopt;
      }
      const auto [first, last] = index->equal_range(hash(key));
      for (auto it = first; it != last; ++it)
        if (all[it->second].first == key) return it->second;
      return std::nullopt;
    }

    Json& add_member(Json value) {
      if (repeated) {
        // A repeated key keeps its first place and takes the last value, as the page's JSON reader does.
        Json& slot = members()[*repeated].second;
        slot = std::move(value);
        return slot;
      }
      Members& all = members();
      if (index) index->emplace(hash(key), all.size());
      all.emplace_back(std::move(key), std::move(value));
      if (!index && all.size() >= wide_object) {
        index = std::make_unique<std::unordered_multimap<std::size_t, std::size_t>>();
        index->reserve(all.size() * 2);
        for (std::size_t i = 0; i < all.size(); ++i) index->emplace(hash(all[i].first), i);
      }
      return all.back().second;
    }
  };

  /// Places a finished value in the open container (or as the root) and returns where it lives.
  Json* place(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.container->is_array()) {
      frame.container->push_back(std::move(value));
      return &frame.container->back();
    }
    return &frame.add_member(std::move(value));
  }

  bool add(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (frames_.size() >= max_nesting) return fail("recursion limit exceeded");
    // Pointers to open containers stay valid: only the innermost one grows while it is open.
    frames_.push_back(Frame{place(std::move(container)), {}, {}, {}, {}});
    return true;
  }

  // Returning false from an event stops the reader. The first message is kept, so a later failure
  // cannot hide the original cause.
  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  // Owns the whole tree. The outermost frame points at this member, so the builder must stay where
  // it is while containers are open.
  Json root_;
  std::vector<Frame> frames_;
  std::optional<std::string> error_;
};

/// The common case of a call's JSON text, read in one pass straight into the builder; several times faster than
/// nlohmann's lexer, which copies every number's digits and converts them with the C library. It gives up (returns
/// false) on anything it does not take: any error, a \u escape, a byte-order mark. The text then goes to nlohmann's
/// parser, whose messages are the ones the page sees.
class QuickReader {
 public:
  // Keeps pointers into `text` and a reference to `builder`, so both must outlive the reader.
  QuickReader(std::string_view text, std::size_t byte_run_min, PayloadBuilder& builder)
      : at_(text.data()), end_(text.data() + text.size()), byte_run_min_(byte_run_min), builder_(builder) {}

  // Takes exactly one value with optional space around it. Empty text fails in value(), and
  // leftover text such as the 2 in "1 2" fails the final comparison.
  bool run() {
    skip_space();
    if (!value()) return false;
    skip_space();
    return at_ == end_;
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  void skip_space() {
    while (at_ != end_ && is_space(*at_)) ++at_;
  }

  // Nesting is bounded by the builder, which refuses to open the 129th container.
  bool value() {
    if (at_ == end_) return false;
    // The first byte decides the kind of value. Any byte that starts none of the named kinds falls
    // to number(), which refuses it unless it begins with a digit or a minus sign.
    switch (*at_) {
      case '{':
        return object();
      case '[':
        return array();
      case '"':
        return string(text_) && builder_.string(text_);
      case 't':
        return literal("true") && builder_.boolean(true);
      case 'f':
        return literal("false") && builder_.boolean(false);
      case 'n':
        return literal("null") && builder_.null();
      default:
        return number();
    }
  }

  bool object() {
    ++at_;
    // A size of -1 is nlohmann's way of saying that the element count is not known in advance.
    if (!builder_.start_object(std::size_t(-1))) return false;
    skip_space();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      return builder_.end_object();
    }
    for (;;) {
      // A quote is required here on each round, so a trailing comma as in {"a":1,} is refused.
      // key() moves the name out of text_ before value() fills the same buffer again.
      if (at_ == end_ || *at_ != '"' || !string(text_) || !builder_.key(text_)) return false;
      skip_space();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      skip_space();
      if (!value()) return false;
      skip_space();
      if (at_ == end_) return false;
      const char next = *at_++;
      if (next == '}') return builder_.end_object();
      if (next != ',') return false;
      skip_space();
    }
  }

  bool array() {
    // The largest size_t switches byte runs off and saves the extra scan.
    if (byte_run_min_ != std::numeric_limits<std::size_t>::max()) {
      // This must precede the step over the bracket: a failed attempt leaves at_ on it, and the
      // array is then read again element by element.
      if (std::vector<std::uint8_t> bytes; byte_run(bytes)) return builder_.byte_run(std::move(bytes));
    }
    ++at_;
    if (!builder_.start_array(std::size_t(-1))) return false;
    skip_space();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      return builder_.end_array();
    }
    for (;;) {
      if (!value()) return false;
      skip_space();
      if (at_ == end_) return false;
      const char next = *at_++;
      if (next == ']') return builder_.end_array();
      if (next != ',') return false;
      skip_space();
    }
  }

  // An array at its opening bracket that holds nothing but integers 0 to 255 in plain digits, at least
  // byte_run_min_ of them, read into `bytes` and passed; anything else leaves the reader where it was.
  bool byte_run(std::vector<std::uint8_t>& bytes) {
    // Scans with its own pointer and commits to at_ only on success, so the caller can start over
    // from the bracket.
    const char* p = at_ + 1;
    for (;;) {
      while (p != end_ && is_space(*p)) ++p;
      // Requiring a digit turns away an empty array, negative numbers, strings and nested values,
      // and also a trailing comma.
      if (p == end_ || !ascii::is_digit(*p)) return false;
      unsigned byte = static_cast<unsigned>(*p++ - '0');
      // A leading zero stands alone; two more digits at most.
      for (int more = 0; byte != 0 && more < 2 && p != end_ && ascii::is_digit(*p); ++more) {
        byte = byte * 10 + static_cast<unsigned>(*p++ - '0');
      }
      // Three digits at most were taken, so the value is at most 999 and cannot overflow. 256
      // fails the range test, 1234 fails because a digit follows 123, 07 because a digit follows
      // the lone zero, and 1.0 or 1e2 because it must stay a float.
      if (byte > 255 || (p != end_ && (ascii::is_digit(*p) || *p == '.' || *p == 'e' || *p == 'E'))) return false;
      bytes.push_back(static_cast<std::uint8_t>(byte));
      while (p != end_ && is_space(*p)) ++p;
      if (p == end_) return false;
      if (*p == ']') break;
      if (*p != ',') return false;
      ++p;
    }
    // The length is known only at the closing bracket. A shorter list is left to become an
    // ordinary array.
    if (bytes.size() < byte_run_min_) return false;
    at_ = p + 1;
    return true;
  }

  bool literal(std::string_view word) {
    // The length is compared first so that the view never reaches past the end of the text. What
    // follows the word is not looked at: in "truex" the caller meets the x where it needs a
    // separator or the end, and fails.
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A string at the opening quote, into `out`; well-formed UTF-8 is taken as it stands, as nlohmann does.
  bool string(std::string& out) {
    // The buffer is shared by keys and values and may have been moved from, so its old content is
    // dropped first.
    out.clear();
    ++at_;
    for (;;) {
      const char* run = at_;
      // Plain ASCII is skipped over and then appended in one piece; the loop stops at a quote, a
      // backslash, a control byte or the start of a longer UTF-8 sequence.
      while (at_ != end_) {
        const auto c = static_cast<unsigned char>(*at_);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++at_;
      }
      out.append(run, at_);
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      // JSON does not allow raw control bytes inside a string.
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::string_view rest(at_, static_cast<std::size_t>(end_ - at_));
        const utf8::Decoded decoded = utf8::decode(rest, 0);
        // Malformed UTF-8 is not repaired here; giving up lets nlohmann's parser word the error.
        if (!decoded.valid) return false;
        out.append(at_, decoded.length);
        at_ += decoded.length;
        continue;
      }
      // Steps over the backslash; text that ends right after it is an unfinished escape.
      if (++at_ == end_) return false;
      switch (*at_++) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        default:
          return false;  // \u and anything else
      }
    }
  }

  // JSON's number grammar. An integer is unsigned or, negative, signed when it fits in 64 bits, and a double
  // otherwise, as nlohmann reads it; a double out of range goes to nlohmann for its message.
  bool number() {
    // Kept for the conversion to double, which reads the number again from its first character,
    // sign included.
    const char* start = at_;
    const bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_ || !ascii::is_digit(*at_)) return false;
    std::uint64_t magnitude = 0;
    bool fits = true;
    // A leading zero stands alone. For 012 the reader stops before the 1 and the caller, expecting
    // a separator or the end, fails on it.
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && ascii::is_digit(*at_)) {
        // Once an overflow clears `fits` the arithmetic is skipped, but the loop keeps consuming
        // digits. 18446744073709551616 is one past the 64-bit range and therefore ends up as a
        // double.
        fits = fits && !__builtin_mul_overflow(magnitude, 10u, &magnitude) &&
               !__builtin_add_overflow(magnitude, static_cast<unsigned>(*at_ - '0'), &magnitude);
        ++at_;
      }
    }
    bool integer = true;
    if (at_ != end_ && *at_ == '.') {
      integer = false;
      // At least one digit must follow the point, so "1." is refused.
      if (++at_ == end_ || !ascii::is_digit(*at_)) return false;
      while (at_ != end_ && ascii::is_digit(*at_)) ++at_;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      integer = false;
      if (++at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || !ascii::is_digit(*at_)) return false;
      while (at_ != end_ && ascii::is_digit(*at_)) ++at_;
    }
    constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
    if (integer && fits && !negative) return builder_.number_unsigned(magnitude);
    // -9223372036854775808 has a magnitude of exactly 2^63, which cannot be negated as a signed
    // 64-bit value, so the minimum is named directly. One further, -9223372036854775809, falls
    // through to the double. "-0" arrives at the builder as 0 and becomes -0.0 there.
    if (integer && fits && magnitude <= most_negative) {
      return builder_.number_integer(magnitude == most_negative ? std::numeric_limits<std::int64_t>::min()
                                                                : -static_cast<std::int64_t>(magnitude));
    }
    double value = 0;
    // from_chars ignores the locale. It must stop exactly where the grammar check stopped, and it
    // reports an error for a magnitude too large or too small for a double.
    const auto [end, error] = std::from_chars(start, at_, value);
    if (error != std::errc{} || end != at_) return false;
    return builder_.number_float(value, text_);
  }

  // The next unread character; it may be dereferenced only while it differs from end_.
  const char* at_;
  const char* end_;
  std::size_t byte_run_min_;
  PayloadBuilder& builder_;
  // Scratch space for strings and keys, reused to save allocations. number() passes it along
  // merely to fill a parameter that the builder ignores.
  std::string text_;
};

}  // namespace

// Gives equal integers one form: a 5 stored as signed, as code may build it, is viewed as unsigned
// just like a parsed 5, so signed_int means negative. A value that is no number returns the view
// as it was initialised.
NumberView number_view(const Json& value) {
  NumberView view;
  // This test comes first because nlohmann's is_number_integer() is also true for unsigned values.
  if (value.is_number_unsigned()) {
    view.kind = NumberView::Kind::unsigned_int;
    view.u = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    const std::int64_t i = value.get<std::int64_t>();
    if (i >= 0) {
      view.kind = NumberView::Kind::unsigned_int;
      view.u = static_cast<std::uint64_t>(i);
    } else {
      view.kind = NumberView::Kind::signed_int;
      view.i = i;
    }
  } else if (value.is_number_float()) {
    view.kind = NumberView::Kind::floating;
    view.f = value.get<double>();
  }
  return view;
}

}  // namespace detail

namespace {

// The parser's refusal of a NUL after the value, placed as the parser places its own errors.
std::string nul_after_value(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, at);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto line_start = before.rfind('\n');
  const auto column = line_start == std::string_view::npos ? at + 1 : at - line_start;
  std::string message = "parse error at line ";
  message.append(std::to_string(line)).append(", column ").append(std::to_string(column));
  message.append(": syntax error - unexpected character U+0000 (NUL) after the value");
  return message;
}

}  // namespace

std::expected<Json, std::string> parse_json_payload(std::string_view text, PayloadParseOptions options) {
  if (detail::PayloadBuilder quick; detail::QuickReader(text, options.byte_run_min, quick).run() && !quick.error()) {
    return quick.take_root();
  }
  detail::PayloadBuilder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  if (!ok || builder.error()) return std::unexpected(builder.error().value_or("invalid JSON"));
  // nlohmann's lexer takes a NUL outside a string for the end of the input, so a value followed by a NUL and
  // anything at all would read as that value alone.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected(nul_after_value(text, nul));
  return builder.take_root();
}

// The order of the tests matters: the size is checked before value[0] is read, and the binary type
// before get_binary(), which throws on other types.
bool is_duplicate_marker(const Json& value) {
  return value.is_array() && value.size() == 2 && value[0].is_binary() && value[0].get_binary().has_subtype() &&
         value[0].get_binary().subtype() == duplicate_marker_subtype;
}

// The result refers into `value` and lives no longer than it does. A value without a marker comes
// back unchanged.
const Json& member_value(const Json& value) { return is_duplicate_marker(value) ? value[1] : value; }

// A binary value with no subtype set does not count as a run.
bool is_byte_run(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == byte_run_subtype;
}

namespace {

Json expanded_byte_run(const Json& run) {
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(run.get_binary().size());
  // Elements are stored as unsigned integers, the type the parser gives to the same digits.
  for (const std::uint8_t byte : run.get_binary()) array.push_back(std::uint64_t{byte});
  return array;
}

}  // namespace

// Undoes both internal encodings in a deep copy, so {"a":1,"a":2} becomes {"a":2} and a byte run
// becomes an array of numbers again. The argument is left untouched.
Json plain_json(const Json& value) {
  Json copy = member_value(value);
  // The walk below converts children only, so a run at the top is handled here.
  if (is_byte_run(copy)) return expanded_byte_run(copy);
  // Walk with an explicit stack: values built in code are not bound by the parser's nesting limit.
  std::vector<Json*> pending{&copy};
  while (!pending.empty()) {
    Json* current = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    for (auto& child : *current) {
      // Unwrapping comes before the run test because the value inside a marker may itself be a
      // byte run. It is moved out first, since the child about to be overwritten owns it.
      if (is_duplicate_marker(child)) {
        Json last = std::move(child[1]);
        child = std::move(last);
      }
      if (is_byte_run(child)) child = expanded_byte_run(child);
      // These pointers stay valid because the walk replaces elements in place and never adds or
      // removes any.
      if (child.is_structured()) pending.push_back(&child);
    }
  }
  return copy;
}

// The command comes first among the parameters but second in the text: command "open" and key "id"
// give "invalid args `id` for command `open`: " followed by the reason.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// The result has a decimal point for every finite value, so a float stays distinguishable from an
// integer: 1000 becomes "1000.0". Negative zero keeps its sign and becomes "-0.0".
std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits, then laid out without an exponent as the page's reader prints them.
  std::array<char, 64> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (ec != std::errc{}) return "NaN";
  std::string_view sci(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_at = sci.find('e');
  std::string digits;
  // Collects the significant digits without the point: 1.25e+01 gives "125", with the exponent 1
  // read separately below.
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e_at + 1);
  // from_chars accepts a minus sign but not a plus, so the plus is skipped.
  const char* exp_begin = exp_text.data() + (exp_text.front() == '+' ? 1 : 0);
  std::from_chars(exp_begin, exp_text.data() + exp_text.size(), exponent);
  // value = 0.d1d2d3... x 10^(exponent + 1)
  const int integer_digits = exponent + 1;
  // The value is below 1. 1.5e-03 has integer_digits -2, giving "0.", two zeros and "15", which is
  // 0.0015.
  if (integer_digits <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-integer_digits), '0');
    out.append(digits);
  } else if (static_cast<std::size_t>(integer_digits) >= digits.size()) {
    // The digits end at or before the point. 1e+03 has four integer digits and one significant
    // digit, so three zeros are added, then ".0".
    out.append(digits);
    out.append(static_cast<std::size_t>(integer_digits) - digits.size(), '0');
    out.append(".0");
  } else {
    // The point falls inside the digits: 1.25e+01 has two integer digits, so "125" splits into
    // 12.5.
    out.append(digits, 0, static_cast<std::size_t>(integer_digits));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(integer_digits));
  }
  return out;
}

namespace {

// Both ends are part of the range.
struct CodeRange {
  char32_t first, last;
};

// Characters a debug-quoted text writes as \u{...}: controls, format characters, separators other than the
// plain space, private use, noncharacters and the common combining marks. A compact stand-in for Unicode's full
// printable tables; letters, digits, punctuation, symbols and emoji of every script are kept as they are.
constexpr std::array escaped_ranges{
    CodeRange{0x0000, 0x001F},   CodeRange{0x007F, 0x00A0},    CodeRange{0x00AD, 0x00AD}, CodeRange{0x0300, 0x036F},
    CodeRange{0x0600, 0x0605},   CodeRange{0x061C, 0x061C},    CodeRange{0x06DD, 0x06DD}, CodeRange{0x070F, 0x070F},
    CodeRange{0x1680, 0x1680},   CodeRange{0x180E, 0x180E},    CodeRange{0x2000, 0x200F}, CodeRange{0x2028, 0x202F},
    CodeRange{0x205F, 0x206F},   CodeRange{0x3000, 0x3000},    CodeRange{0xD800, 0xF8FF}, CodeRange{0xFE00, 0xFE0F},
    CodeRange{0xFEFF, 0xFEFF},   CodeRange{0xFFF0, 0xFFFB},    CodeRange{0xFFFE, 0xFFFF}, CodeRange{0x1D173, 0x1D17A},
    CodeRange{0xE0000, 0xE0FFF}, CodeRange{0xF0000, 0x10FFFF},
};

bool needs_escape(char32_t c) {
  for (const CodeRange& range : escaped_ranges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

/// Decodes one UTF-8 sequence at `text[i]` and moves past it; malformed input yields U+FFFD for one byte.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
  const utf8::Decoded decoded = utf8::decode(text, i);
  i += decoded.length;
  return decoded.valid ? decoded.code_point : U'\uFFFD';
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  // Room for the text and its two quotes; escapes may still make it grow.
  out.reserve(text.size() + 2);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = decode_utf8(text, i);
    // Each short escape continues with the next character of the text; only the default case
    // reaches the code below the switch.
    switch (c) {
      case U'\0':
        out.append("\\0");
        continue;
      case U'\t':
        out.append("\\t");
        continue;
      case U'\r':
        out.append("\\r");
        continue;
      case U'\n':
        out.append("\\n");
        continue;
      case U'"':
        out.append("\\\"");
        continue;
      case U'\\':
        out.append("\\\\");
        continue;
      default:
        break;
    }
    const bool malformed = c == 0xFFFD && !(i - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD");
    if (malformed || needs_escape(c)) {
      std::array<char, 16> hex{};
      const auto [end, ec] = std::to_chars(hex.data(), hex.data() + hex.size(), static_cast<std::uint32_t>(c), 16);
      out.append("\\u{").append(hex.data(), end).append("}");
    } else {
      // Copies the original bytes, so no encoding step is needed.
      out.append(text.substr(start, i - start));
    }
  }
  out.push_back('"');
  return out;
}

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
      const detail::NumberView n = detail::number_view(value);
      if (n.kind == detail::NumberView::Kind::unsigned_int) return "integer `" + std::to_string(n.u) + "`";
      if (n.kind == detail::NumberView::Kind::signed_int) return "integer `" + std::to_string(n.i) + "`";
      return "floating point `" + format_float(n.f) + "`";
    }
    case Json::value_t::string:
      return "string " + debug_quote(value.get_ref<const std::string&>());
    case Json::value_t::array:
      // A marker is an array only internally, so the text describes the last value the page sent.
      return is_duplicate_marker(value) ? describe_value(value[1]) : "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      // The page wrote a run as an array, so it is named like one; other binary values are called
      // a byte array.
      return is_byte_run(value) ? "sequence" : "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

// For a value of the wrong kind. The string "a" with the expectation "u32" gives: invalid type:
// string "a", expected u32.
std::string invalid_type(const Json& value, std::string_view expectation) {
  std::string text = "invalid type: " + describe_value(value) + ", expected ";
  text.append(expectation);
  return text;
}

// For a value of the right kind that is out of range, such as the variant index in
// read_variant_tag.
std::string invalid_value(const Json& value, std::string_view expectation) {
  std::string text = "invalid value: " + describe_value(value) + ", expected ";
  text.append(expectation);
  return text;
}

std::string missing_field(std::string_view name) {
  std::string text = "missing field `";
  text.append(name).append("`");
  return text;
}

std::string duplicate_field(std::string_view name) {
  std::string text = "duplicate field `";
  text.append(name).append("`");
  return text;
}

// The wording follows the number of variants: one gives "expected `a`", two give "expected `a` or
// `b`", and three or more give "expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string text = "unknown variant `";
  text.append(name).append("`, ");
  const auto quoted = [](std::string_view v) {
    std::string out = "`";
    out.append(v).append("`");
    return out;
  };
  switch (variants.size()) {
    case 0:
      text.append("there are no variants");
      break;
    case 1:
      text.append("expected ").append(quoted(variants[0]));
      break;
    case 2:
      text.append("expected ").append(quoted(variants[0])).append(" or ").append(quoted(variants[1]));
      break;
    default:
      text.append("expected one of ");
      for (std::size_t i = 0; i < variants.size(); ++i) {
        if (i > 0) text.append(", ");
        text.append(quoted(variants[i]));
      }
  }
  return text;
}

std::string no_untagged_variant(std::string_view enum_name) {
  std::string text = "data did not match any variant of untagged enum ";
  text.append(enum_name);
  return text;
}

// A duplicated key holding the struct itself is looked through here; duplicates among its fields
// are reported by find().
std::expected<StructFields, std::string> StructFields::open(const Json& value, std::string_view struct_name) {
  const Json& object = member_value(value);
  if (!object.is_object()) return std::unexpected(invalid_type(object, "struct " + std::string(struct_name)));
  return StructFields(object);
}

// Three outcomes: nullptr for an absent field, an error for a repeated one, and otherwise a
// pointer into the object. A field explicitly set to null is present, so it yields a pointer to a
// null value.
std::expected<const Json*, std::string> StructFields::find(std::string_view field) const {
  const auto it = object_->find(field);
  if (it == object_->end()) return nullptr;
  if (is_duplicate_marker(*it)) return std::unexpected(duplicate_field(field));
  return &*it;
}

std::expected<std::size_t, std::string> read_variant_tag(const Json& value, std::string_view tag_field,
                                                         std::span<const std::string_view> variants,
                                                         std::string_view what) {
  auto fields = StructFields::open(value, "");
  // The error from open() is replaced by one that names `what`, which is why an empty struct name
  // is enough above.
  if (!fields) return std::unexpected(invalid_type(member_value(value), what));
  auto tag = fields->required<Json>(tag_field);
  if (!tag) return std::unexpected(std::move(tag.error()));
  if (tag->is_string()) {
    const auto& name = tag->get_ref<const std::string&>();
    // The returned index is the position in `variants`, so the caller's handling must follow the
    // same order.
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i] == name) return i;
    }
    return std::unexpected(unknown_variant(name, variants));
  }
  const detail::NumberView n = detail::number_view(*tag);
  if (n.kind == detail::NumberView::Kind::unsigned_int) {
    // A tag may also be the variant's index. With three variants 2 is accepted, while 3 gives
    // "invalid value: integer `3`, expected variant index 0 <= i < 3".
    if (n.u < variants.size()) return static_cast<std::size_t>(n.u);
    return std::unexpected(invalid_value(*tag, "variant index 0 <= i < " + std::to_string(variants.size())));
  }
  // Negative integers and floats end up here too, even a whole one such as 1.0.
  return std::unexpected(invalid_type(*tag, "variant identifier"));
}

}  // namespace velix
