// Native menus of the Windows edition: a built menu with its command ids, placements and accelerators.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/accelerator_keys.hpp"

namespace velix::platform::win32 {

/// One built native menu: its handle, what each command id stands for, where each core item sits, and the
/// accelerators of its items.
struct BuiltMenu {
  struct Command {
    std::uint32_t id = 0;
    MenuEntryKind kind = MenuEntryKind::item;
    MenuAction action = MenuAction::none;
    std::shared_ptr<const AboutMetadata> about;
  };
  struct Placement {
    std::uint32_t id = 0;
    HMENU parent = nullptr;
    UINT position = 0;
    UINT command = 0;  ///< 0 for submenus
  };
  HMENU handle = nullptr;
  std::map<UINT, Command> commands;
  std::vector<Placement> placements;
  std::map<std::uint32_t, MenuItemState> states;  ///< by core id, as last shown
  std::vector<HBITMAP> bitmaps;
  MenuActivation on_activate;

  BuiltMenu() = default;
  BuiltMenu(const BuiltMenu&) = delete;
  BuiltMenu& operator=(const BuiltMenu&) = delete;
  /// Frees the bitmaps; the menu itself only when `owns_handle` (a menu bar dies with its window).
  ~BuiltMenu();
  bool owns_handle = true;

  /// The accelerator records of every item that has one the window system can express.
  [[nodiscard]] std::vector<AccelRecord> accelerators() const;
};

/// Builds a menu bar (`bar`) or a context menu from the core's entries.
[[nodiscard]] std::unique_ptr<BuiltMenu> build_menu(const std::vector<MenuEntry>& entries, bool bar);
/// Gives every placement of item `id` in `menu` this state; true when something changed on screen.
bool apply_menu_state(BuiltMenu& menu, std::uint32_t id, const MenuItemState& state);

}  // namespace velix::platform::win32
