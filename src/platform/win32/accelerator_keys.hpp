// Menu accelerators in the Win32 edition's terms: the ACCEL record of an accelerator table and the text a menu
// shows after its tab, without Windows headers so that it is tested on every build.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.hpp"

namespace velix::platform::win32 {

/// The `fVirt` bits of an ACCEL record.
namespace accel_flag {
inline constexpr std::uint8_t virtkey = 0x01, shift = 0x04, control = 0x08, alt = 0x10;
}

/// One ACCEL record: `fVirt`, `key` (a virtual-key code) and `cmd`.
struct AccelRecord {
  std::uint8_t virt = 0;
  std::uint16_t key = 0;
  std::uint16_t command = 0;
  friend bool operator==(const AccelRecord&, const AccelRecord&) = default;
};

/// The virtual-key code of a key by the core's canonical name (US layout for the punctuation keys), or nullopt.
[[nodiscard]] std::optional<std::uint16_t> virtual_key(std::string_view key);

/// The ACCEL record that picks `command`, or nullopt when the window system cannot express the combination: an
/// accelerator table has no bit for the logo key (Super), and an unknown key has no code.
[[nodiscard]] std::optional<AccelRecord> accel_record(const MenuAccelerator& accelerator, std::uint16_t command);

/// The command of the first record that a key press picks: `key` is the pressed virtual key and `virt` the
/// accel_flag bits of the modifiers held (virtkey included). Ctrl, Shift and Alt must match the record exactly, as an
/// accelerator table matches them.
[[nodiscard]] std::optional<std::uint16_t> accelerator_command(std::span<const AccelRecord> records, std::uint16_t key,
                                                               std::uint8_t virt);

/// The text Windows menus show right-aligned after a tab: "Ctrl+Shift+Z", "Alt+F4", "Ctrl++".
[[nodiscard]] std::string accelerator_label(const MenuAccelerator& accelerator);

}  // namespace velix::platform::win32
