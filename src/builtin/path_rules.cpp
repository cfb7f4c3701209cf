// Path parsing, appending and normalising for the "path" service, in the Windows and POSIX flavours.
#include "builtin/path_rules.hpp"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>

#include "builtin/detail/path_rules_detail.hpp"
#include "support/ascii.hpp"
#include "url/percent_encoding.hpp"

namespace velix::path_rules {
namespace detail {

constexpr std::string_view verbatim_mark = R"(\\?\)";
constexpr std::string_view no_parent = "path does not have a parent";
constexpr std::string_view no_extension = "path does not have an extension";
constexpr std::string_view no_basename = "path does not have a basename";
constexpr std::string_view cwd_failure = "failed to read current dir: ";

constexpr char separator(Flavour flavour) { return flavour == Flavour::windows ? '\\' : '/'; }

constexpr bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  return std::equal(lower_prefix.begin(), lower_prefix.end(), text.begin(),
                    [](char want, char have) { return want == ascii::to_lower(have); });
}

/// True when `text` starts with a drive letter and ":".
constexpr bool has_drive(std::string_view text) {
  return text.size() >= 2 && ascii::is_alpha(text[0]) && text[1] == ':';
}

/// Separators of a path: POSIX "/" only; Windows "/" and "\", except that a verbatim path splits at "\" only.
struct Separators {
  Flavour flavour;
  bool verbatim;

  [[nodiscard]] constexpr bool operator()(char c) const {
    if (c == '/') return flavour == Flavour::posix || !verbatim;
    return c == '\\' && flavour == Flavour::windows;
  }
};

/// The first separator at or after `from`, or text.size().
std::size_t find_separator(std::string_view text, std::size_t from, Separators is_separator) {
  const auto it =
      std::find_if(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(), is_separator);
  return static_cast<std::size_t>(it - text.begin());
}

constexpr bool is_verbatim(PrefixKind kind) {
  return kind == PrefixKind::verbatim || kind == PrefixKind::verbatim_unc || kind == PrefixKind::verbatim_drive;
}

/// Prefix and root of a path: everything before its components.
struct Head {
  std::size_t prefix_end = 0;
  PrefixKind kind = PrefixKind::none;
  bool written_root = false;

  [[nodiscard]] bool verbatim() const { return is_verbatim(kind); }
  [[nodiscard]] bool root() const { return written_root || (kind != PrefixKind::none && kind != PrefixKind::drive); }
  [[nodiscard]] std::size_t body_start() const { return prefix_end + (written_root ? 1 : 0); }
  [[nodiscard]] Separators separators(Flavour flavour) const { return {flavour, verbatim()}; }
};

/// End of a "server\share" pair that starts at `from`: after the share, or after the server when the share is
/// empty. Returns `from` when the server is empty.
std::size_t server_share_end(std::string_view path, std::size_t from, Separators is_separator) {
  const std::size_t server_end = find_separator(path, from, is_separator);
  if (server_end == from || server_end == path.size()) return server_end;
  const std::size_t share_end = find_separator(path, server_end + 1, is_separator);
  return share_end == server_end + 1 ? server_end : share_end;
}

/// The Windows prefix of `path`: its kind and where it ends.
std::pair<PrefixKind, std::size_t> windows_prefix(std::string_view path) {
  const Separators verbatim_separators{Flavour::windows, true};
  const Separators separators{Flavour::windows, false};
  if (path.starts_with(verbatim_mark)) {
    const std::string_view rest = path.substr(verbatim_mark.size());
    if (starts_with_ignoring_case(rest, "unc\\")) {
      const std::size_t server = verbatim_mark.size() + 4;
      return {PrefixKind::verbatim_unc, server_share_end(path, server, verbatim_separators)};
    }
    if (has_drive(rest) && (rest.size() == 2 || rest[2] == '\\')) {
      return {PrefixKind::verbatim_drive, verbatim_mark.size() + 2};
    }
    return {PrefixKind::verbatim, find_separator(path, verbatim_mark.size(), verbatim_separators)};
  }
  if (path.size() >= 2 && separators(path[0]) && separators(path[1])) {
    // "\\.\" and any spelling of "\\?\" but the exact one name a device; parsing still applies to them.
    if (path.size() >= 4 && (path[2] == '.' || path[2] == '?') && separators(path[3])) {
      return {PrefixKind::device, find_separator(path, 4, separators)};
    }
    const std::size_t end = server_share_end(path, 2, separators);
    if (end > 2) return {PrefixKind::unc, end};
    return {PrefixKind::none, 0};  // no server: a root followed by empty components
  }
  if (has_drive(path)) return {PrefixKind::drive, 2};
  return {PrefixKind::none, 0};
}

Head parse_head(Flavour flavour, std::string_view path) {
  Head head;
  if (flavour == Flavour::windows) std::tie(head.kind, head.prefix_end) = windows_prefix(path);
  head.written_root = head.prefix_end < path.size() && head.separators(flavour)(path[head.prefix_end]);
  return head;
}

/// Calls `visit` with every non-empty piece of `text` between separators.
template <typename Visit>
void for_each_piece(std::string_view text, Separators is_separator, Visit&& visit) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = find_separator(text, start, is_separator);
    if (end > start) visit(text.substr(start, end - start));
    start = end + 1;
  }
}

bool ends_with_separator(Flavour flavour, std::string_view path) {
  return !path.empty() && parse_head(flavour, path).separators(flavour)(path.back());
}

/// A path being built by appending texts. The head is kept for the current text, so that appending many texts
/// costs their length, not the length of the whole path each time.
class Accumulator {
 public:
  Accumulator(Flavour flavour, std::string_view base)
      : flavour_(flavour), text_(base), head_(parse_head(flavour, text_)) {}

  void push(std::string_view path) {
    if (path.empty()) return;
    const Head head = parse_head(flavour_, path);
    if (head.kind == PrefixKind::drive && !head.written_root && same_drive(path)) {
      add_relative(path.substr(2), false);
    } else if (head.kind != PrefixKind::none || (head.written_root && flavour_ == Flavour::posix)) {
      replace(path, head);
    } else if (head.written_root) {
      // Root-relative: the base keeps its drive or share.
      text_.resize(head_.prefix_end);
      head_ = parse_head(flavour_, text_);
      add_relative(path, true);
    } else {
      add_relative(path, false);
    }
  }

  [[nodiscard]] std::string& text() { return text_; }

 private:
  void replace(std::string_view path, const Head& head) {
    text_.assign(path);
    head_ = head;
  }

  [[nodiscard]] bool same_drive(std::string_view path) const {
    std::size_t letter = 0;
    if (head_.kind == PrefixKind::verbatim_drive) {
      letter = verbatim_mark.size();
    } else if (head_.kind != PrefixKind::drive) {
      return false;
    }
    return ascii::to_lower(text_[letter]) == ascii::to_lower(path[0]);
  }

  /// Adds a path without a prefix; `rooted` when it starts with a root (then the text holds only the prefix).
  void add_relative(std::string_view path, bool rooted) {
    if (path.empty()) return;
    if (head_.verbatim()) return add_to_verbatim(path, rooted);
    const Separators is_separator = head_.separators(flavour_);
    const bool bare_drive = head_.kind == PrefixKind::drive && text_.size() == head_.prefix_end;
    if (!rooted && !text_.empty() && !is_separator(text_.back()) && !bare_drive) text_ += separator(flavour_);
    text_ += path;
    if (rooted) head_ = parse_head(flavour_, text_);
  }

  // A verbatim path reaches the file system as it is, so what is added to it must already be in final form.
  void add_to_verbatim(std::string_view path, bool rooted) {
    if (rooted && !text_.ends_with('\\')) text_ += '\\';
    head_ = parse_head(flavour_, text_);
    const std::size_t body = head_.body_start();
    for_each_piece(path, {Flavour::windows, false}, [&](std::string_view piece) {
      if (piece == ".") return;
      while (text_.size() > body && text_.back() == '\\') text_.pop_back();
      if (piece == "..") {
        const std::size_t last = text_.rfind('\\');
        text_.resize(last == std::string::npos ? body : std::max(last, body));
        return;
      }
      if (!text_.ends_with('\\')) text_ += '\\';
      text_ += piece;
    });
  }

  Flavour flavour_;
  std::string text_;
  Head head_;
};

/// The outcome of normalising: the text and whether anything but a bare prefix is in it.
struct Normalised {
  std::string text;
  bool rooted = false;
  std::size_t components = 0;
};

// Prefix, then root, then components: "." skipped, ".." takes off the last kept component (or is dropped when
// there is none), others joined by the flavour's separator. A bare drive takes no separator after it: "C:a" is
// relative to drive C's current folder and must not become "C:\a".
Normalised normalise(Flavour flavour, std::string_view path) {
  const ParsedPath parts = parse(flavour, path);
  const char sep = separator(flavour);
  Normalised out;
  out.text.assign(parts.prefix);
  if (!is_verbatim(parts.prefix_kind)) std::replace(out.text.begin(), out.text.end(), '/', sep);
  // "//?/" names a device; written with backslashes it would be the verbatim mark, another kind of path.
  if (parts.prefix_kind == PrefixKind::device && out.text.starts_with(verbatim_mark)) out.text.assign(parts.prefix);
  out.rooted = parts.root;
  // A device or verbatim prefix with an empty name ("\\.\") ends in a separator of its own: a root written after
  // it must still be written, or the first component would become the device's name.
  if (parts.root && (parts.written_root || !out.text.ends_with(sep))) out.text += sep;
  const std::size_t prefix_size = out.text.size();
  std::vector<std::size_t> starts;  // where each kept component begins, separator included
  for (const std::string_view component : parts.components) {
    if (component == ".") continue;
    if (component == "..") {
      if (!starts.empty()) {
        out.text.resize(starts.back());
        starts.pop_back();
      }
      continue;
    }
    starts.push_back(out.text.size());
    const bool bare_drive = parts.prefix_kind == PrefixKind::drive && !parts.root && out.text.size() == prefix_size;
    if (!out.text.empty() && !out.text.ends_with(sep) && !bare_drive) out.text += sep;
    out.text += component;
  }
  out.components = starts.size();
  // A relative path whose first kept component reads as a drive ("./c:x", "a/../c:x") must not become the
  // drive-relative path "c:x": it keeps ".\" in front.
  if (flavour == Flavour::windows && parts.prefix_kind == PrefixKind::none && !parts.root && has_drive(out.text)) {
    out.text.insert(0, 1, sep);
    out.text.insert(0, 1, '.');
  }
  // A share prefix without its share ("\\srv" in "\\srv\\c") needs the share's empty place kept before the
  // first component, or that component would become the share.
  const std::size_t server = parts.prefix_kind == PrefixKind::unc            ? 2
                             : parts.prefix_kind == PrefixKind::verbatim_unc ? verbatim_mark.size() + 4
                                                                             : 0;
  const std::string_view separators = is_verbatim(parts.prefix_kind) ? "\\" : "\\/";
  if (server != 0 && out.components > 0 && parts.prefix.find_first_of(separators, server) == std::string_view::npos) {
    out.text.insert(prefix_size, 1, sep);
  }
  return out;
}

/// The last component when it names something ("." and ".." do not).
std::optional<std::string_view> last_name(Flavour flavour, std::string_view path) {
  const ParsedPath parts = parse(flavour, path);
  if (parts.components.empty()) return std::nullopt;
  const std::string_view last = parts.components.back();
  if (last == "." || last == "..") return std::nullopt;
  return last;
}

/// Whether a Resource component could be read as a step up. Windows trims trailing dots and spaces from a
/// component, so ". ." or "..." may end up as ".." there; all of them are taken as "..".
bool climbs(Flavour flavour, std::string_view component) {
  if (flavour == Flavour::posix) return component == "..";
  return component.find_first_not_of(". ") == std::string_view::npos;
}

std::string rebuild_resource_path(Flavour flavour, std::string_view path) {
  const Head head = parse_head(flavour, path);
  const char sep = separator(flavour);
  std::string out;
  const auto add = [&](std::string_view component) {
    if (!out.empty()) out += sep;
    out += component;
  };
  if (head.root()) add("_root_");
  // Both separators split, even in a verbatim path: the result is appended to a folder that is not verbatim.
  for_each_piece(path.substr(head.body_start()), {flavour, false}, [&](std::string_view component) {
    if (component == ".") return;
    add(climbs(flavour, component) ? "_up_" : component);
  });
  return out;
}

}  // namespace detail

ParsedPath parse(Flavour flavour, std::string_view path) {
  const detail::Head head = detail::parse_head(flavour, path);
  ParsedPath parts;
  parts.prefix = path.substr(0, head.prefix_end);
  parts.prefix_kind = head.kind;
  parts.root = head.root();
  parts.written_root = head.written_root;
  const std::size_t body = head.body_start();
  detail::for_each_piece(path.substr(body), head.separators(flavour), [&](std::string_view component) {
    // "." says something only as the start of a relative path ("./a"); elsewhere it is nothing.
    const bool leading = component.data() == path.data() + body && !head.root();
    if (component != "." || leading) parts.components.push_back(component);
  });
  return parts;
}

std::string append(Flavour flavour, std::string_view base, std::string_view path) {
  detail::Accumulator accumulator(flavour, base);
  accumulator.push(path);
  return std::move(accumulator.text());
}

std::string join(Flavour flavour, std::span<const std::string> paths) {
  detail::Accumulator accumulator(flavour, "");
  for (const std::string& path : paths) accumulator.push(path);
  std::string joined = detail::normalise(flavour, accumulator.text()).text;
  if (joined.empty()) return ".";
  return answer_text(flavour, joined);
}

std::expected<std::string, std::string> resolve(Flavour flavour,
                                                const std::expected<std::string, std::string>& current_folder,
                                                std::span<const std::string> paths) {
  if (!current_folder) return std::unexpected(std::string(detail::cwd_failure) + current_folder.error());
  detail::Accumulator accumulator(flavour, *current_folder);
  for (const std::string& path : paths) accumulator.push(path);
  std::string& text = accumulator.text();
  // A drive-relative result is on another drive than the current folder, whose own current folder a process
  // only finds in hidden environment entries; Windows takes that drive's root when none is recorded.
  const detail::Head head = detail::parse_head(flavour, text);
  if (head.kind == PrefixKind::drive && !head.written_root) text.insert(head.prefix_end, 1, '\\');
  return answer_text(flavour, detail::normalise(flavour, text).text);
}

std::string normalize(Flavour flavour, std::string_view path) {
  if (path.empty()) return {};
  detail::Normalised normalised = detail::normalise(flavour, path);
  std::string& text = normalised.text;
  if (text.empty() && (path == "." || path == "..")) return std::string(path);
  const char sep = detail::separator(flavour);
  if (detail::ends_with_separator(flavour, path) && !text.ends_with(sep)) {
    // Nothing but a bare drive (or nothing at all) is left: "." keeps the separator from making it a root.
    if (!normalised.rooted && normalised.components == 0) text += '.';
    text += sep;
  }
  return answer_text(flavour, text);
}

std::expected<std::string, std::string> dirname(Flavour flavour, std::string_view path) {
  const ParsedPath parts = parse(flavour, path);
  const std::size_t count = parts.components.size();
  if (count == 0) return std::unexpected(std::string(detail::no_parent));
  std::size_t end = parts.prefix.size() + (parts.written_root ? 1 : 0);
  if (count >= 2) {
    const std::string_view previous = parts.components[count - 2];
    end = static_cast<std::size_t>(previous.data() - path.data()) + previous.size();
  }
  return answer_text(flavour, path.substr(0, end));
}

std::expected<std::string, std::string> extname(Flavour flavour, std::string_view path) {
  const std::optional<std::string_view> name = detail::last_name(flavour, path);
  if (!name) return std::unexpected(std::string(detail::no_extension));
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::unexpected(std::string(detail::no_extension));
  return answer_text(flavour, name->substr(dot + 1));
}

std::expected<std::string, std::string> basename(Flavour flavour, std::string_view path,
                                                 std::optional<std::string_view> ext) {
  std::optional<std::string_view> name = detail::last_name(flavour, path);
  if (!name) return std::unexpected(std::string(detail::no_basename));
  if (ext && name->ends_with(*ext)) name->remove_suffix(ext->size());
  return answer_text(flavour, *name);
}

bool is_absolute(Flavour flavour, std::string_view path) {
  const detail::Head head = detail::parse_head(flavour, path);
  return flavour == Flavour::posix ? head.written_root : head.kind != PrefixKind::none && head.root();
}

std::string answer_text(Flavour flavour, std::string_view path) {
  std::string unprefixed;
  if (flavour == Flavour::windows && path.starts_with(detail::verbatim_mark)) {
    const std::string_view rest = path.substr(detail::verbatim_mark.size());
    if (detail::starts_with_ignoring_case(rest, "unc\\")) {
      unprefixed = R"(\\)";
      unprefixed += rest.substr(4);
      path = unprefixed;
    } else if (detail::has_drive(rest) && (rest.size() == 2 || rest[2] == '\\')) {
      unprefixed.reserve(rest.size() + 1);
      unprefixed.append(rest);
      if (rest.size() == 2) unprefixed.push_back('\\');  // `\\?\C:` is the drive's root, not its current folder
      path = unprefixed;
    }
  }
  return utf8_decode_lossy(path);
}

}  // namespace velix::path_rules
