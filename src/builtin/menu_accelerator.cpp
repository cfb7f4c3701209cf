// Menu accelerator syntax: names, aliases and the refusal texts.
#include "builtin/menu_accelerator.hpp"

#include <array>
#include <optional>
#include <vector>

#include "support/ascii.hpp"

namespace velix::builtin::menu {
namespace {

namespace mod = platform::menu_modifier;

// Turns accelerator text into modifier bits plus one canonical key name, and writes such a
// combination back as text. parse_accelerator first settles whether a final "+" is the key, then
// splits the rest at "+" signs and looks the parts up through modifier_bit and key_name. Both
// lookups work on lower-cased names against constant tables, and they are also used to choose the
// most fitting refusal text.
struct ModifierName {
  std::string_view name;
  std::uint8_t bit;
};

// Names must be lower case here, because modifier_bit lowers the input before comparing. Aliases
// share a bit, so they count as the same modifier.
constexpr std::array modifier_names{
    ModifierName{"cmdorctrl", mod::ctrl}, ModifierName{"commandorcontrol", mod::ctrl},
    ModifierName{"ctrl", mod::ctrl},      ModifierName{"control", mod::ctrl},
    ModifierName{"shift", mod::shift},    ModifierName{"alt", mod::alt},
    ModifierName{"option", mod::alt},     ModifierName{"super", mod::super},
    ModifierName{"cmd", mod::super},      ModifierName{"command", mod::super},
    ModifierName{"meta", mod::super},
};

struct KeyName {
  std::string_view name;
  std::string_view canonical;
};

// Also matched in lower case. A name of two or three letters starting with "f" would never be
// found here, since key_name treats it as a function key first.
constexpr std::array key_names{
    KeyName{"enter", "Enter"},
    KeyName{"return", "Enter"},
    KeyName{"tab", "Tab"},
    KeyName{"space", "Space"},
    KeyName{"backspace", "Backspace"},
    KeyName{"delete", "Delete"},
    KeyName{"del", "Delete"},
    KeyName{"escape", "Escape"},
    KeyName{"esc", "Escape"},
    KeyName{"insert", "Insert"},
    KeyName{"home", "Home"},
    KeyName{"end", "End"},
    KeyName{"pageup", "PageUp"},
    KeyName{"pagedown", "PageDown"},
    KeyName{"up", "Up"},
    KeyName{"arrowup", "Up"},
    KeyName{"down", "Down"},
    KeyName{"arrowdown", "Down"},
    KeyName{"left", "Left"},
    KeyName{"arrowleft", "Left"},
    KeyName{"right", "Right"},
    KeyName{"arrowright", "Right"},
    KeyName{"plus", "+"},
    KeyName{"minus", "-"},
    KeyName{"equal", "="},
    KeyName{"comma", ","},
    KeyName{"period", "."},
    KeyName{"slash", "/"},
    KeyName{"semicolon", ";"},
    KeyName{"quote", "'"},
    KeyName{"bracketleft", "["},
    KeyName{"bracketright", "]"},
    KeyName{"backslash", "\\"},
    KeyName{"backquote", "`"},
};

constexpr std::string_view key_characters = "+-=,./;'[]\\`";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint8_t> modifier_bit(std::string_view part) {
  const std::string name = ascii::lower(part);
  for (const auto& m : modifier_names)
    if (m.name == name) return m.bit;
  return std::nullopt;
}

// The part must not be empty, as front() is read below; parse_accelerator refuses empty parts
// before calling.
std::optional<std::string> key_name(std::string_view part) {
  if (part.size() == 1) {
    const char c = part.front();
    if (ascii::is_alpha(c)) return std::string(1, ascii::to_upper(c));
    if (ascii::is_digit(c) || key_characters.find(c) != std::string_view::npos) return std::string(1, c);
    return std::nullopt;
  }
  const std::string name = ascii::lower(part);
  // One-character parts have returned already, so one or two characters follow the "f" and name[1]
  // exists. "F12" builds 1, then 12; "F05" is refused for its leading zero and "F25" for its
  // range.
  if (name.size() <= 3 && name.front() == 'f') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (!ascii::is_digit(c)) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24 && name[1] != '0') return std::string(1, 'F').append(std::to_string(number));
    return std::nullopt;
  }
  for (const auto& k : key_names)
    if (k.name == name) return std::string(k.canonical);
  return std::nullopt;
}

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(text).push_back('"');
  return out;
}

}  // namespace

std::expected<platform::MenuAccelerator, std::string> parse_accelerator(std::string_view text) {
  const auto refuse = [&](std::string_view why) {
    return std::unexpected("invalid accelerator " + quoted(text) + ": " + std::string(why));
  };
  // "+" is both the separator and a key: a trailing "+" right after a separator (or alone) is the key.
  std::string_view body = trim(text);
  std::optional<std::string> plus_key;
  if (body == "+") {
    plus_key = "+";
    body = {};
  } else if (body.size() >= 2 && body.back() == '+' && trim(body.substr(0, body.size() - 1)).ends_with('+')) {
    plus_key = "+";
    // For "Ctrl++" this leaves "Ctrl+", and dropping the separator next leaves "Ctrl". Plain
    // "Ctrl+" does not come here; it splits into "Ctrl" and an empty part, which is refused.
    body = trim(body.substr(0, body.size() - 1));
    body.remove_suffix(1);
  }
  std::vector<std::string_view> parts;
  if (!body.empty()) {
    std::size_t start = 0;
    while (true) {
      const std::size_t at = body.find('+', start);
      // The tail is pushed before the loop ends. "CmdOrCtrl+Shift+S" splits at 9 and 15 into three
      // parts.
      parts.push_back(trim(body.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
      if (at == std::string_view::npos) break;
      start = at + 1;
    }
  }
  if (parts.empty() && !plus_key) return refuse("it names no key, as \"CmdOrCtrl+Shift+S\" names S");
  for (const auto part : parts)
    if (part.empty()) return refuse("a part between \"+\" signs is empty");

  platform::MenuAccelerator accelerator;
  // With "+" as the key, every part is a modifier; otherwise the last part is the key. The
  // subtraction cannot wrap, because an empty list without a "+" key was refused above.
  const std::size_t modifier_count = plus_key ? parts.size() : parts.size() - 1;
  for (std::size_t i = 0; i < modifier_count; ++i) {
    const auto bit = modifier_bit(parts[i]);
    if (!bit) {
      // The lookup only picks the message: "A+B" is told that it names two keys, not that A is an
      // unknown modifier.
      if (key_name(parts[i])) return refuse("it names more than one key; only the last part may be a key");
      return refuse("unknown modifier " + quoted(parts[i]));
    }
    // Bits are compared, not spellings, so "Ctrl+Control+S" is refused too.
    if ((accelerator.modifiers & *bit) != 0) return refuse("modifier " + quoted(parts[i]) + " is given twice");
    accelerator.modifiers |= *bit;
  }
  if (plus_key) {
    accelerator.key = *plus_key;
    return accelerator;
  }
  const std::string_view last = parts.back();
  auto key = key_name(last);
  if (!key) {
    if (modifier_bit(last)) return refuse("it ends with the modifier " + quoted(last) + " and names no key");
    return refuse("unknown key " + quoted(last));
  }
  accelerator.key = std::move(*key);
  return accelerator;
}

// A "+" key with Ctrl comes out as "Ctrl++", which parse_accelerator reads back as the same
// combination. Bits outside the four listed are left out.
std::string accelerator_text(const platform::MenuAccelerator& accelerator) {
  static constexpr std::array<std::pair<std::uint8_t, std::string_view>, 4> order{
      {{mod::ctrl, "Ctrl"}, {mod::shift, "Shift"}, {mod::alt, "Alt"}, {mod::super, "Super"}}};
  std::string out;
  for (const auto& [bit, name] : order) {
    if ((accelerator.modifiers & bit) == 0) continue;
    out.append(name).push_back('+');
  }
  return out + accelerator.key;
}

}  // namespace velix::builtin::menu
