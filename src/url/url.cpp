// WHATWG URL Standard: the basic URL parser state machine, the serialisers, origin and the URL API.
// https://url.spec.whatwg.org/
#include "url/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "support/ascii.hpp"
#include "url/percent_encoding.hpp"

namespace velix::url {
namespace detail {
namespace {

constexpr int eof = -1;

// The parser reads a byte or eof as an int; eof belongs to no character class.
constexpr bool is_ascii_alpha(int c) { return c != eof && ascii::is_alpha(static_cast<char>(c)); }
constexpr bool is_ascii_digit(int c) { return c != eof && ascii::is_digit(static_cast<char>(c)); }
constexpr bool is_ascii_alphanumeric(int c) { return c != eof && ascii::is_alnum(static_cast<char>(c)); }
constexpr bool is_c0_control_or_space(unsigned char c) { return c <= 0x20; }
constexpr bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

struct SpecialScheme {
  std::string_view scheme;
  std::optional<std::uint16_t> port;
};

// https://url.spec.whatwg.org/#special-scheme
constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& entry : special_schemes)
    if (entry.scheme == scheme) return &entry;
  return nullptr;
}

// https://url.spec.whatwg.org/#windows-drive-letter
constexpr bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
constexpr bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
constexpr bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) { return ascii::equals_ignoring_case(a, b); }

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

// shorten a url's path (https://url.spec.whatwg.org/#shorten-a-urls-path)
void shorten_path(Url& url) {
  auto& path = url.path;
  if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
  if (!path.empty()) path.pop_back();
}

// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser), one member function per
// state. `input` is already stripped and free of tabs and newlines.
class BasicUrlParser {
 public:
  BasicUrlParser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override)
      : input_(input),
        base_(base),
        url_(url),
        state_override_(state_override),
        state_(state_override.value_or(State::scheme_start)),
        special_(is_special_scheme(url.scheme)) {}

  /// Runs the state machine; false is failure.
  bool run() {
    for (;;) {
      switch (step()) {
        case Outcome::failure:
          return false;
        case Outcome::done:
          return true;
        case Outcome::next:
          break;
      }
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return true;
      ++pointer_;
    }
  }

 private:
  enum class Outcome { next, failure, done };

  [[nodiscard]] int c() const {
    return pointer_ >= 0 && pointer_ < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
               : eof;
  }
  // The code points after c (https://url.spec.whatwg.org/#remaining).
  [[nodiscard]] std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view{};
  }
  [[nodiscard]] std::string_view rest_from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here <= input_.size() ? input_.substr(here) : std::string_view{};
  }
  // Whether url is special is asked for nearly every code point, so it is kept beside the scheme.
  [[nodiscard]] bool url_is_special() const { return special_; }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
  }
  [[nodiscard]] bool overridden() const { return state_override_.has_value(); }

  Outcome step() {
    switch (state_) {
      case State::scheme_start:
        return scheme_start_state();
      case State::scheme:
        return scheme_state();
      case State::no_scheme:
        return no_scheme_state();
      case State::special_relative_or_authority:
        return special_relative_or_authority_state();
      case State::path_or_authority:
        return path_or_authority_state();
      case State::relative:
        return relative_state();
      case State::relative_slash:
        return relative_slash_state();
      case State::special_authority_slashes:
        return special_authority_slashes_state();
      case State::special_authority_ignore_slashes:
        return special_authority_ignore_slashes_state();
      case State::authority:
        return authority_state();
      case State::host:
      case State::hostname:
        return host_state();
      case State::port:
        return port_state();
      case State::file:
        return file_state();
      case State::file_slash:
        return file_slash_state();
      case State::file_host:
        return file_host_state();
      case State::path_start:
        return path_start_state();
      case State::path:
        return path_state();
      case State::opaque_path:
        return opaque_path_state();
      case State::query:
        return query_state();
      case State::fragment:
        return fragment_state();
    }
    return Outcome::failure;
  }

  // https://url.spec.whatwg.org/#scheme-start-state
  Outcome scheme_start_state() {
    // 1. ASCII alpha: lowercase into buffer, go to scheme state.
    if (is_ascii_alpha(c())) {
      buffer_.push_back(ascii::to_lower(static_cast<char>(c())));
      state_ = State::scheme;
    } else if (!overridden()) {
      // 2. No override: try without a scheme.
      state_ = State::no_scheme;
      --pointer_;
    } else {
      // 3. Otherwise, return failure.
      return Outcome::failure;
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#scheme-state
  Outcome scheme_state() {
    const int ch = c();
    // 1. Scheme code points go into the buffer.
    if (is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.') {
      buffer_.push_back(ascii::to_lower(static_cast<char>(ch)));
      return Outcome::next;
    }
    if (ch == ':') {
      // 2.1. The override may not switch between special and non-special, nor make file URLs with
      // credentials, ports or an empty host.
      if (overridden()) {
        const bool url_special = is_special_scheme(url_.scheme);
        const bool buffer_special = is_special_scheme(buffer_);
        if (url_special && !buffer_special) return Outcome::done;
        if (!url_special && buffer_special) return Outcome::done;
        if ((url_.includes_credentials() || url_.port) && buffer_ == "file") return Outcome::done;
        if (url_.scheme == "file" && url_.host && url_.host->empty()) return Outcome::done;
      }
      // 2.2. Set url's scheme to buffer.
      set_scheme(std::move(buffer_));
      buffer_.clear();
      // 2.3. With an override, drop a port that is now the default and stop.
      if (overridden()) {
        if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
        return Outcome::done;
      }
      // 2.5. file: go to file state.
      if (url_.scheme == "file") {
        state_ = State::file;
      } else if (url_is_special() && base_ != nullptr && base_->scheme == url_.scheme) {
        // 2.6. Special with a base of the same scheme.
        state_ = State::special_relative_or_authority;
      } else if (url_is_special()) {
        // 2.7.
        state_ = State::special_authority_slashes;
      } else if (remaining().starts_with('/')) {
        // 2.8.
        state_ = State::path_or_authority;
        ++pointer_;
      } else {
        // 2.9. An opaque path.
        url_.has_opaque_path = true;
        url_.path.assign(1, std::string{});
        state_ = State::opaque_path;
      }
      return Outcome::next;
    }
    // 3. No override: start over without a scheme.
    if (!overridden()) {
      buffer_.clear();
      state_ = State::no_scheme;
      pointer_ = -1;
      return Outcome::next;
    }
    // 4. Otherwise, return failure.
    return Outcome::failure;
  }

  // https://url.spec.whatwg.org/#no-scheme-state
  Outcome no_scheme_state() {
    // 1. Without a usable base, failure.
    if (base_ == nullptr || (base_->has_opaque_path && c() != '#')) return Outcome::failure;
    if (base_->has_opaque_path && c() == '#') {
      // 2. A fragment-only reference to an opaque-path base.
      set_scheme(base_->scheme);
      url_.has_opaque_path = true;
      url_.path = base_->path;
      url_.query = base_->query;
      url_.fragment.emplace();
      state_ = State::fragment;
    } else if (base_->scheme != "file") {
      // 3.
      state_ = State::relative;
      --pointer_;
    } else {
      // 4.
      state_ = State::file;
      --pointer_;
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#special-relative-or-authority-state
  Outcome special_relative_or_authority_state() {
    if (c() == '/' && remaining().starts_with('/')) {
      state_ = State::special_authority_ignore_slashes;
      ++pointer_;
    } else {
      state_ = State::relative;
      --pointer_;
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#path-or-authority-state
  Outcome path_or_authority_state() {
    if (c() == '/') {
      state_ = State::authority;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return Outcome::next;
  }

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  // https://url.spec.whatwg.org/#relative-state
  Outcome relative_state() {
    // 2. Set url's scheme to base's scheme.
    set_scheme(base_->scheme);
    const int ch = c();
    if (ch == '/') {
      // 3.
      state_ = State::relative_slash;
    } else if (url_is_special() && ch == '\\') {
      // 4.
      state_ = State::relative_slash;
    } else {
      // 5.1. Take everything but the fragment from base.
      copy_authority_from_base();
      url_.has_opaque_path = base_->has_opaque_path;
      url_.path = base_->path;
      url_.query = base_->query;
      if (ch == '?') {
        // 5.2.
        url_.query.emplace();
        state_ = State::query;
      } else if (ch == '#') {
        // 5.3.
        url_.fragment.emplace();
        state_ = State::fragment;
      } else if (ch != eof) {
        // 5.4. A relative path replaces base's last segment.
        url_.query.reset();
        shorten_path(url_);
        state_ = State::path;
        --pointer_;
      }
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#relative-slash-state
  Outcome relative_slash_state() {
    const int ch = c();
    if (url_is_special() && (ch == '/' || ch == '\\')) {
      // 1.
      state_ = State::special_authority_ignore_slashes;
    } else if (ch == '/') {
      // 2.
      state_ = State::authority;
    } else {
      // 3. Keep base's authority, parse a path.
      copy_authority_from_base();
      state_ = State::path;
      --pointer_;
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#special-authority-slashes-state
  Outcome special_authority_slashes_state() {
    if (c() == '/' && remaining().starts_with('/')) {
      state_ = State::special_authority_ignore_slashes;
      ++pointer_;
    } else {
      state_ = State::special_authority_ignore_slashes;
      --pointer_;
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
  Outcome special_authority_ignore_slashes_state() {
    if (c() != '/' && c() != '\\') {
      state_ = State::authority;
      --pointer_;
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#authority-state
  Outcome authority_state() {
    const int ch = c();
    if (ch == '@') {
      // 1.2. A second "@" belongs to the credentials.
      if (at_sign_seen_) buffer_.insert(0, "%40");
      // 1.3.
      at_sign_seen_ = true;
      // 1.4. Split the buffer at the first ":" into username and password, percent-encoding both.
      std::string_view rest = buffer_;
      if (!password_token_seen_) {
        const std::size_t colon = rest.find(':');
        percent_encode_append(url_.username, rest.substr(0, colon), EncodeSet::userinfo);
        if (colon == std::string_view::npos) {
          rest = {};
        } else {
          password_token_seen_ = true;
          rest = rest.substr(colon + 1);
        }
      }
      if (password_token_seen_) percent_encode_append(url_.password, rest, EncodeSet::userinfo);
      // 1.5.
      buffer_.clear();
    } else if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (url_is_special() && ch == '\\')) {
      // 2.1. Credentials without a host.
      if (at_sign_seen_ && buffer_.empty()) return Outcome::failure;
      // 2.2. Go back to the start of the host.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      // 3.
      buffer_.push_back(static_cast<char>(ch));
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#host-state and #hostname-state
  Outcome host_state() {
    const int ch = c();
    if (overridden() && url_.scheme == "file") {
      // 1. file URLs parse their host in file host state.
      --pointer_;
      state_ = State::file_host;
    } else if (ch == ':' && !inside_brackets_) {
      // 2.1. A port without a host.
      if (buffer_.empty()) return Outcome::failure;
      // 2.2. The hostname setter stops at ":".
      if (state_override_ == State::hostname) return Outcome::failure;
      // 2.3-2.5.
      auto host = parse_host(buffer_, !url_is_special());
      if (!host) return Outcome::failure;
      url_.host = std::move(*host);
      buffer_.clear();
      state_ = State::port;
    } else if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (url_is_special() && ch == '\\')) {
      --pointer_;
      // 3.1. Special URLs need a host.
      if (url_is_special() && buffer_.empty()) return Outcome::failure;
      // 3.2. An override may not empty the host of a URL with credentials or a port.
      if (overridden() && buffer_.empty() && (url_.includes_credentials() || url_.port)) return Outcome::failure;
      // 3.3-3.5.
      auto host = parse_host(buffer_, !url_is_special());
      if (!host) return Outcome::failure;
      url_.host = std::move(*host);
      buffer_.clear();
      state_ = State::path_start;
      // 3.6.
      if (overridden()) return Outcome::done;
    } else {
      // 4. Track brackets so an IPv6 address's ":" is not a port delimiter.
      if (ch == '[') inside_brackets_ = true;
      if (ch == ']') inside_brackets_ = false;
      buffer_.push_back(static_cast<char>(ch));
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#port-state
  Outcome port_state() {
    const int ch = c();
    if (is_ascii_digit(ch)) {
      // 1. Leading zeros do not count towards the range check, so only keep significant digits.
      if (!(buffer_ == "0"))
        buffer_.push_back(static_cast<char>(ch));
      else
        buffer_.assign(1, static_cast<char>(ch));
      // Anything longer than five significant digits is already out of range; stop it growing.
      if (buffer_.size() > 6) buffer_.resize(6);
      return Outcome::next;
    }
    if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (url_is_special() && ch == '\\') || overridden()) {
      if (!buffer_.empty()) {
        // 2.1.1-2.1.2. The port must be a 16-bit unsigned integer.
        unsigned long port = 0;
        for (char digit : buffer_) port = port * 10 + static_cast<unsigned long>(digit - '0');
        if (port > 65535) return Outcome::failure;
        // 2.1.3. The scheme's default port is stored as null.
        if (default_port(url_.scheme) == port)
          url_.port.reset();
        else
          url_.port = static_cast<std::uint16_t>(port);
        buffer_.clear();
        // 2.1.5.
        if (overridden()) return Outcome::done;
      }
      // 2.2.
      if (overridden()) return Outcome::failure;
      // 2.3.
      state_ = State::path_start;
      --pointer_;
      return Outcome::next;
    }
    // 3. Anything else is an invalid port.
    return Outcome::failure;
  }

  // https://url.spec.whatwg.org/#file-state
  Outcome file_state() {
    // 1-2.
    set_scheme("file");
    url_.host.emplace();
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      // 3.
      state_ = State::file_slash;
    } else if (base_ != nullptr && base_->scheme == "file") {
      // 4.1. Inherit from a file base.
      url_.host = base_->host;
      url_.has_opaque_path = base_->has_opaque_path;
      url_.path = base_->path;
      url_.query = base_->query;
      if (ch == '?') {
        // 4.2.
        url_.query.emplace();
        state_ = State::query;
      } else if (ch == '#') {
        // 4.3.
        url_.fragment.emplace();
        state_ = State::fragment;
      } else if (ch != eof) {
        // 4.4. A drive letter restarts the path; anything else replaces base's last segment.
        url_.query.reset();
        if (!starts_with_windows_drive_letter(rest_from_pointer()))
          shorten_path(url_);
        else
          url_.path.clear();
        state_ = State::path;
        --pointer_;
      }
    } else {
      // 5.
      state_ = State::path;
      --pointer_;
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#file-slash-state
  Outcome file_slash_state() {
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      // 1.
      state_ = State::file_host;
    } else {
      // 2.1. Keep a file base's host and drive letter.
      if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->has_opaque_path && !base_->path.empty() &&
            is_normalized_windows_drive_letter(base_->path[0]))
          url_.path.push_back(base_->path[0]);
      }
      // 2.2.
      state_ = State::path;
      --pointer_;
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#file-host-state
  Outcome file_host_state() {
    const int ch = c();
    if (ch == eof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
      --pointer_;
      if (!overridden() && is_windows_drive_letter(buffer_)) {
        // 1.1. A drive letter is not a host; the buffer becomes the first path segment.
        state_ = State::path;
      } else if (buffer_.empty()) {
        // 1.2. The empty host.
        url_.host.emplace();
        if (overridden()) return Outcome::done;
        state_ = State::path_start;
      } else {
        // 1.3. Parse the host; "localhost" becomes the empty host.
        auto host = parse_host(buffer_, !url_is_special());
        if (!host) return Outcome::failure;
        if (*host == "localhost") host->clear();
        url_.host = std::move(*host);
        if (overridden()) return Outcome::done;
        buffer_.clear();
        state_ = State::path_start;
      }
    } else {
      // 2.
      buffer_.push_back(static_cast<char>(ch));
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#path-start-state
  Outcome path_start_state() {
    const int ch = c();
    if (url_is_special()) {
      // 1.
      state_ = State::path;
      if (ch != '/' && ch != '\\') --pointer_;
    } else if (!overridden() && ch == '?') {
      // 2.
      url_.query.emplace();
      state_ = State::query;
    } else if (!overridden() && ch == '#') {
      // 3.
      url_.fragment.emplace();
      state_ = State::fragment;
    } else if (ch != eof) {
      // 4.
      state_ = State::path;
      if (ch != '/') --pointer_;
    } else if (overridden() && !url_.host) {
      // 5.
      url_.path.emplace_back();
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#path-state
  Outcome path_state() {
    const int ch = c();
    const bool slash = ch == '/' || (url_is_special() && ch == '\\');
    if (ch == eof || slash || (!overridden() && (ch == '?' || ch == '#'))) {
      if (is_double_dot_segment(buffer_)) {
        // 1.2. ".." removes the last segment; at the end it leaves a trailing slash.
        shorten_path(url_);
        if (!slash) url_.path.emplace_back();
      } else if (is_single_dot_segment(buffer_) && !slash) {
        // 1.3. A final "." leaves a trailing slash.
        url_.path.emplace_back();
      } else if (!is_single_dot_segment(buffer_)) {
        // 1.4. A drive letter first in a file path is normalised to "X:".
        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
        url_.path.push_back(std::move(buffer_));
      }
      // 1.5.
      buffer_.clear();
      if (ch == '?') {
        // 1.6.
        url_.query.emplace();
        state_ = State::query;
      }
      if (ch == '#') {
        // 1.7.
        url_.fragment.emplace();
        state_ = State::fragment;
      }
    } else {
      // 2.3. UTF-8 percent-encode c using the path percent-encode set.
      append_encoded(buffer_, ch, EncodeSet::path);
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
  Outcome opaque_path_state() {
    if (!url_.has_opaque_path || url_.path.empty()) {
      // Only reachable through an override on a URL without an opaque path: give it an empty one.
      url_.has_opaque_path = true;
      url_.path.assign(1, std::string{});
    }
    std::string& path = url_.path.front();
    const int ch = c();
    if (ch == '?') {
      // 1.
      url_.query.emplace();
      state_ = State::query;
    } else if (ch == '#') {
      // 2.
      url_.fragment.emplace();
      state_ = State::fragment;
    } else if (ch == ' ') {
      // 3. A space right before "?" or "#" is encoded so that it survives serialisation round trips.
      const std::string_view rest = remaining();
      if (rest.starts_with('?') || rest.starts_with('#'))
        path += "%20";
      else
        path.push_back(' ');
    } else if (ch != eof) {
      // 4.3. UTF-8 percent-encode c using the C0 control percent-encode set.
      append_encoded(path, ch, EncodeSet::c0_control);
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#query-state
  Outcome query_state() {
    const int ch = c();
    if ((!overridden() && ch == '#') || ch == eof) {
      // 2.1-2.2. Encode the buffered query with the (special-)query percent-encode set.
      const EncodeSet set = url_is_special() ? EncodeSet::special_query : EncodeSet::query;
      if (!url_.query) url_.query.emplace();
      percent_encode_append(*url_.query, buffer_, set);
      // 2.3.
      buffer_.clear();
      // 2.4.
      if (ch == '#') {
        url_.fragment.emplace();
        state_ = State::fragment;
      }
    } else if (ch != eof) {
      // 3.3. Append c to buffer.
      buffer_.push_back(static_cast<char>(ch));
    }
    return Outcome::next;
  }

  // https://url.spec.whatwg.org/#fragment-state
  Outcome fragment_state() {
    const int ch = c();
    if (ch != eof) {
      // 1.3. UTF-8 percent-encode c using the fragment percent-encode set.
      if (!url_.fragment) url_.fragment.emplace();
      append_encoded(*url_.fragment, ch, EncodeSet::fragment);
    }
    return Outcome::next;
  }

  // Appends one byte of the (valid UTF-8) input; encoding byte by byte equals encoding the code point.
  static void append_encoded(std::string& out, int ch, EncodeSet set) {
    const char byte = static_cast<char>(ch);
    if (!in_encode_set(static_cast<unsigned char>(ch), set))
      out.push_back(byte);
    else
      percent_encode_append(out, std::string_view(&byte, 1), set);
  }

  std::string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<State> state_override_;
  State state_;
  bool special_;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::ptrdiff_t pointer_ = 0;
};

// Steps 2-3 of the basic URL parser: remove all ASCII tab or newline. Step 1.3 (trimming C0 control or
// space) only applies without a given url. Input that is not UTF-8 is read as the lossy decoding, which
// is what a scalar value string made from those bytes holds. `storage` is only written when the input
// has to change, so the common case makes no copy.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  if (trim) {
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front()))) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back()))) input.remove_suffix(1);
  }
  const bool has_tab_or_newline = std::any_of(input.begin(), input.end(), is_ascii_tab_or_newline);
  const bool valid = is_valid_utf8(input);
  if (!has_tab_or_newline && valid) return input;
  storage.reserve(input.size());
  for (char c : input)
    if (!is_ascii_tab_or_newline(c)) storage.push_back(c);
  if (!valid) storage = utf8_decode_lossy(storage);
  return storage;
}

}  // namespace
}  // namespace detail

bool is_special_scheme(std::string_view scheme) { return detail::find_special(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const auto* entry = detail::find_special(scheme);
  return entry != nullptr ? entry->port : std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

bool Url::includes_credentials() const { return !username.empty() || !password.empty(); }

std::string Url::serialize(bool exclude_fragment) const {
  // https://url.spec.whatwg.org/#concept-url-serializer
  std::string output;
  output.reserve(scheme.size() + username.size() + password.size() + (host ? host->size() : 0) + 16 +
                 (query ? query->size() : 0) + (fragment ? fragment->size() : 0) + path.size() * 8);
  // 1. scheme ":".
  output += scheme;
  output.push_back(':');
  // 2. "//" userinfo host port when there is a host.
  if (host) {
    output += "//";
    if (includes_credentials()) {
      output += username;
      if (!password.empty()) {
        output.push_back(':');
        output += password;
      }
      output.push_back('@');
    }
    output += *host;
    if (port) {
      output.push_back(':');
      output += std::to_string(*port);
    }
  }
  // 3. "/." keeps a path starting with an empty segment from reading as an authority.
  if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) output += "/.";
  // 4-6.
  output += pathname();
  if (query) {
    output.push_back('?');
    output += *query;
  }
  if (!exclude_fragment && fragment) {
    output.push_back('#');
    output += *fragment;
  }
  return output;
}

std::string Url::origin() const {
  // https://url.spec.whatwg.org/#concept-url-origin
  if (scheme == "blob") {
    // The origin of the URL that the path holds, for http, https and file.
    auto path_url = parse(pathname());
    if (path_url && (path_url->scheme == "http" || path_url->scheme == "https" || path_url->scheme == "file"))
      return path_url->origin();
    return "null";
  }
  // file origins are opaque here, as the standard advises when in doubt.
  if (!is_special() || scheme == "file" || !host) return "null";
  // Tuple origin serialisation: scheme "://" host [":" port].
  std::string output;
  output.reserve(scheme.size() + 3 + host->size() + 6);
  output += scheme;
  output += "://";
  output += *host;
  if (port) {
    output.push_back(':');
    output += std::to_string(*port);
  }
  return output;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::hostname() const { return host.value_or(std::string{}); }

std::string Url::host_and_port() const {
  if (!host) return {};
  if (!port) return *host;
  std::string output = *host;
  output.push_back(':');
  output += std::to_string(*port);
  return output;
}

std::string Url::port_string() const { return port ? std::to_string(*port) : std::string{}; }

std::string Url::pathname() const {
  // URL path serializer (https://url.spec.whatwg.org/#url-path-serializer)
  if (has_opaque_path) return path.empty() ? std::string{} : path.front();
  std::string output;
  for (const auto& segment : path) {
    output.push_back('/');
    output += segment;
  }
  return output;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string{}; }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string{}; }

namespace detail {
namespace {
// cannot have a username/password/port (https://url.spec.whatwg.org/#cannot-have-a-username-password-port)
bool cannot_have_username_password_port(const Url& url) {
  return !url.host || url.host->empty() || url.scheme == "file";
}
}  // namespace
}  // namespace detail

void Url::set_href(std::string_view value) {
  auto parsed = parse(value);
  if (parsed) *this = std::move(*parsed);
}

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  input.push_back(':');
  (void)basic_parse_with_override(input, *this, State::scheme_start);
}

void Url::set_username(std::string_view value) {
  if (detail::cannot_have_username_password_port(*this)) return;
  username = percent_encode(value, EncodeSet::userinfo);
}

void Url::set_password(std::string_view value) {
  if (detail::cannot_have_username_password_port(*this)) return;
  password = percent_encode(value, EncodeSet::userinfo);
}

void Url::set_host(std::string_view value) {
  if (has_opaque_path) return;
  (void)basic_parse_with_override(value, *this, State::host);
}

void Url::set_hostname(std::string_view value) {
  if (has_opaque_path) return;
  (void)basic_parse_with_override(value, *this, State::hostname);
}

void Url::set_port(std::string_view value) {
  if (detail::cannot_have_username_password_port(*this)) return;
  if (value.empty()) {
    port.reset();
    return;
  }
  (void)basic_parse_with_override(value, *this, State::port);
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path) return;
  path.clear();
  (void)basic_parse_with_override(value, *this, State::path_start);
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  query.emplace();
  (void)basic_parse_with_override(value, *this, State::query);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment.reset();
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  fragment.emplace();
  (void)basic_parse_with_override(value, *this, State::fragment);
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  std::string storage;
  const std::string_view prepared = detail::prepare_input(input, true, storage);
  Url url;
  if (!detail::BasicUrlParser(prepared, base, url, std::nullopt).run())
    return std::unexpected(ParseError{"invalid URL"});
  return url;
}

bool basic_parse_with_override(std::string_view input, Url& url, State state_override) {
  std::string storage;
  const std::string_view prepared = detail::prepare_input(input, false, storage);
  return detail::BasicUrlParser(prepared, nullptr, url, state_override).run();
}

}  // namespace velix::url
