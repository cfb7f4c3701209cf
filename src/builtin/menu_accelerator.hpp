// Menu accelerators as pages write them ("CmdOrCtrl+Shift+S"), read into the platform's key combination.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace velix::builtin::menu {

// The syntax: modifiers, then one key, joined by "+"; names are matched without regard to case and blanks around
// a part are ignored.
// - Modifiers: CmdOrCtrl, CommandOrControl, Ctrl, Control (all Ctrl on Linux and Windows); Shift; Alt, Option;
//   Super, Cmd, Command, Meta (the logo key). Each at most once.
// - Keys: a letter A-Z, a digit 0-9, F1-F24; Enter (Return), Tab, Space, Backspace, Delete (Del), Escape (Esc),
//   Insert, Home, End, PageUp, PageDown, Up/Down/Left/Right (also ArrowUp, …); the characters + - = , . / ; ' [ ]
//   \ ` or their names Plus, Minus, Equal, Comma, Period, Slash, Semicolon, Quote, BracketLeft, BracketRight,
//   Backslash, Backquote. "Ctrl++" is Ctrl with the + key.
// Anything else is refused with a text that names the accelerator and the part at fault.

/// Reads an accelerator; the error is the text the page sees.
[[nodiscard]] std::expected<platform::MenuAccelerator, std::string> parse_accelerator(std::string_view text);

/// The accelerator written back in the syntax above, modifiers in the order Ctrl, Shift, Alt, Super ("Ctrl+Shift+S").
[[nodiscard]] std::string accelerator_text(const platform::MenuAccelerator& accelerator);

}  // namespace velix::builtin::menu
