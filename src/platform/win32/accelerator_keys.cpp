// Menu accelerators as ACCEL records and menu labels.
#include "platform/win32/accelerator_keys.hpp"

#include <array>
#include <utility>

#include "support/ascii.hpp"

namespace velix::platform::win32 {

namespace {

// Translates menu accelerators between three forms: a canonical key name with modifier bits, an
// ACCEL record, and the text a menu shows. virtual_key turns the name into a virtual-key code, and
// accel_record joins that code with the modifiers and a command. accelerator_command goes the
// other way, from a pressed key and the held modifiers back to the command. The functions read
// constant tables and keep no state, so they can be called in any order.
struct NamedKey {
  std::string_view name;
  std::uint16_t code;
};

// Virtual-key codes of the named keys; the punctuation keys as they sit on a US keyboard.
constexpr std::array<NamedKey, 27> named_keys{{
    {"Enter", 0x0D},  {"Tab", 0x09},  {"Space", 0x20}, {"Backspace", 0x08}, {"Delete", 0x2E},   {"Escape", 0x1B},
    {"Insert", 0x2D}, {"Home", 0x24}, {"End", 0x23},   {"PageUp", 0x21},    {"PageDown", 0x22}, {"Up", 0x26},
    {"Down", 0x28},   {"Left", 0x25}, {"Right", 0x27}, {"+", 0xBB},         {"=", 0xBB},        {"-", 0xBD},
    {",", 0xBC},      {".", 0xBE},    {"/", 0xBF},     {";", 0xBA},         {"'", 0xDE},        {"[", 0xDB},
    {"]", 0xDD},      {"\\", 0xDC},   {"`", 0xC0},
}};

constexpr std::uint16_t vk_f1 = 0x70;
constexpr int function_keys = 24;

}  // namespace

// The match is case-sensitive: "Z" gives 0x5A, while "z" fits no branch and ends as nullopt.
std::optional<std::uint16_t> virtual_key(std::string_view key) {
  if (key.size() == 1 && (ascii::is_upper(key[0]) || ascii::is_digit(key[0]))) {
    return static_cast<std::uint16_t>(key[0]);  // letters and digits are their own codes
  }
  // "F" alone was taken above as a letter. A leading zero fails this test, so "F0" and "F05" go on
  // to the table and find nothing there.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    int number = key[1] - '0';
    if (key.size() == 3) {
      if (key[2] < '0' || key[2] > '9') return std::nullopt;
      number = number * 10 + (key[2] - '0');
    }
    // "F12" gives number 12 and the code 0x70 + 12 - 1 = 0x7B; "F25" is above the limit and has no
    // code.
    if (number <= function_keys) return static_cast<std::uint16_t>(vk_f1 + number - 1);
    return std::nullopt;
  }
  for (const NamedKey& named : named_keys) {
    if (named.name == key) return named.code;
  }
  return std::nullopt;
}

std::optional<AccelRecord> accel_record(const MenuAccelerator& accelerator, std::uint16_t command) {
  if ((accelerator.modifiers & menu_modifier::super) != 0) return std::nullopt;
  const auto key = virtual_key(accelerator.key);
  if (!key) return std::nullopt;
  // virtkey is set in every record because `key` holds a virtual-key code and not a character.
  std::uint8_t virt = accel_flag::virtkey;
  if ((accelerator.modifiers & menu_modifier::ctrl) != 0) virt |= accel_flag::control;
  if ((accelerator.modifiers & menu_modifier::shift) != 0) virt |= accel_flag::shift;
  if ((accelerator.modifiers & menu_modifier::alt) != 0) virt |= accel_flag::alt;
  return AccelRecord{virt, *key, command};
}

std::optional<std::uint16_t> accelerator_command(std::span<const AccelRecord> records, std::uint16_t key,
                                                 std::uint8_t virt) {
  // Bits outside these four are masked off on both sides, so an extra flag in a record or in
  // `virt` cannot prevent a match.
  constexpr std::uint8_t compared = accel_flag::virtkey | accel_flag::control | accel_flag::shift | accel_flag::alt;
  for (const AccelRecord& record : records) {
    if (record.key == key && (record.virt & compared) == (virt & compared)) return record.command;
  }
  return std::nullopt;
}

std::string accelerator_label(const MenuAccelerator& accelerator) {
  // Windows' own order: Ctrl, Alt, Shift, then the key.
  constexpr std::array<std::pair<std::uint8_t, std::string_view>, 4> order{{
      {menu_modifier::ctrl, "Ctrl+"},
      {menu_modifier::alt, "Alt+"},
      {menu_modifier::shift, "Shift+"},
      {menu_modifier::super, "Win+"},
  }};
  std::string label;
  for (const auto& [bit, text] : order) {
    if ((accelerator.modifiers & bit) != 0) label += text;
  }
  label += accelerator.key;
  return label;
}

}  // namespace velix::platform::win32
