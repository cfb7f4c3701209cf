// Native menus: HMENU trees built from the core's entries, their command table and accelerators, state updates,
// and what a picked command does.
#include "platform/win32/menus.hpp"

#include <algorithm>
#include <cstring>

#include "platform/win32/text.hpp"
#include "platform/win32/win32_platform.hpp"

namespace velix::platform::win32 {

namespace {

// Premultiplied BGRA, as menus draw 32-bit bitmaps with alpha.
HBITMAP menu_bitmap(const MenuImage& image) {
  // The copy loop trusts the byte count, so a picture without exactly four bytes per pixel gets no
  // bitmap; the item is then drawn without one.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = static_cast<LONG>(image.width);
  // A negative height makes the rows run from the top down; with a positive one the picture would
  // stand on its head.
  info.bmiHeader.biHeight = -static_cast<LONG>(image.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const unsigned alpha = image.rgba[i + 3];
    // Red and blue change places, and each colour is scaled by alpha: 200 at alpha 128 becomes 200
    // * 128 / 255 = 100.
    out[i] = static_cast<std::uint8_t>(image.rgba[i + 2] * alpha / 255);
    out[i + 1] = static_cast<std::uint8_t>(image.rgba[i + 1] * alpha / 255);
    out[i + 2] = static_cast<std::uint8_t>(image.rgba[i] * alpha / 255);
    out[i + 3] = static_cast<std::uint8_t>(alpha);
  }
  return bitmap;
}

std::wstring item_text(const MenuItemState& state) {
  std::string text = state.text;
  if (state.accelerator) text += "\t" + accelerator_label(*state.accelerator);
  return wide(text);
}

UINT state_flags(const MenuItemState& state, MenuEntryKind kind) {
  UINT flags = state.enabled ? MFS_ENABLED : MFS_GRAYED;
  // `checked` on any other kind of entry is ignored.
  if (kind == MenuEntryKind::check && state.checked) flags |= MFS_CHECKED;
  return flags;
}

// Fills one BuiltMenu by walking the entry tree depth first, recording where each item sits, its
// state and its command. The same builder serves all submenus, so command numbers stay unique
// across the whole tree.
class MenuBuilder {
 public:
  explicit MenuBuilder(BuiltMenu& menu) : menu_(menu) {}

  void fill(HMENU parent, const std::vector<MenuEntry>& entries) {
    // Counts only the items drawn. If a skipped entry advanced it, the recorded placements would
    // no longer match the real positions, and apply_menu_state would change the wrong item.
    UINT position = 0;
    for (const MenuEntry& entry : entries) {
      if (entry.kind == MenuEntryKind::predefined && macos_only(entry.action)) continue;
      append(parent, position, entry);
      ++position;
    }
  }

 private:
  void append(HMENU parent, UINT position, const MenuEntry& entry) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    if (entry.kind == MenuEntryKind::predefined && entry.action == MenuAction::separator) {
      // A separator takes up a position but gets no command, placement or state.
      item.fMask = MIIM_FTYPE;
      item.fType = MFT_SEPARATOR;
      InsertMenuItemW(parent, position, TRUE, &item);
      return;
    }
    // Kept in a local because the item only points at its characters, which must last until
    // InsertMenuItemW has run.
    std::wstring text = item_text(entry.state);
    item.fMask = MIIM_STRING | MIIM_STATE;
    item.dwTypeData = text.data();
    item.fState = state_flags(entry.state, entry.kind);
    // Stays 0 for a submenu, which cannot be picked; accelerators() skips such placements.
    UINT command = 0;
    if (entry.kind == MenuEntryKind::submenu) {
      // Once attached, the submenu is destroyed along with its parent, so its handle is not
      // recorded for clean-up.
      HMENU sub = CreatePopupMenu();
      fill(sub, entry.children);
      item.fMask |= MIIM_SUBMENU;
      item.hSubMenu = sub;
    } else {
      command = next_command_++;
      item.fMask |= MIIM_ID;
      item.wID = command;
      menu_.commands.emplace(command, BuiltMenu::Command{entry.id, entry.kind, entry.action, entry.about});
    }
    if (entry.state.icon && entry.state.icon->image) {
      if (HBITMAP bitmap = menu_bitmap(*entry.state.icon->image)) {
        // Windows does not delete an item's bitmap with the menu, so BuiltMenu keeps it and
        // deletes it in its destructor.
        menu_.bitmaps.push_back(bitmap);
        item.fMask |= MIIM_BITMAP;
        item.hbmpItem = bitmap;
      }
    }
    InsertMenuItemW(parent, position, TRUE, &item);
    menu_.placements.push_back({entry.id, parent, position, command});
    // There is one state per ID: if an ID is drawn in several places, the last one visited sets
    // it.
    menu_.states.insert_or_assign(entry.id, entry.state);
  }

  BuiltMenu& menu_;
  // Starts at 1 because 0 means "no command" in a placement.
  UINT next_command_ = 1;
};

}  // namespace

BuiltMenu::~BuiltMenu() {
  // The menu goes before its bitmaps, so that none of its items still refers to a deleted one.
  // Without `owns_handle` the menu is left alone, but the bitmaps are still deleted.
  if (owns_handle && handle != nullptr) DestroyMenu(handle);
  for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
}

std::vector<AccelRecord> BuiltMenu::accelerators() const {
  std::vector<AccelRecord> records;
  for (const Placement& placement : placements) {
    if (placement.command == 0) continue;
    const auto state = states.find(placement.id);
    // Disabled items give no record, so the list reflects the states at the time of the call and
    // has to be built again after an item is enabled or disabled.
    if (state == states.end() || !state->second.accelerator || !state->second.enabled) continue;
    if (auto record = accel_record(*state->second.accelerator, static_cast<std::uint16_t>(placement.command))) {
      records.push_back(*record);
    }
  }
  return records;
}

std::unique_ptr<BuiltMenu> build_menu(const std::vector<MenuEntry>& entries, bool bar) {
  auto menu = std::make_unique<BuiltMenu>();
  menu->handle = bar ? CreateMenu() : CreatePopupMenu();
  MenuBuilder(*menu).fill(menu->handle, entries);
  return menu;
}

// Updates each place where the ID is drawn and returns whether this menu has it at all; the stored
// state changes only in that case.
bool apply_menu_state(BuiltMenu& menu, std::uint32_t id, const MenuItemState& state) {
  bool changed = false;
  for (const BuiltMenu::Placement& placement : menu.placements) {
    if (placement.id != id) continue;
    std::wstring text = item_text(state);
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    // Only text and state are written; the item keeps its command number, submenu and bitmap.
    item.fMask = MIIM_STRING | MIIM_STATE;
    item.dwTypeData = text.data();
    const auto command = menu.commands.find(placement.command);
    // A submenu's command 0 is never in the table, so the search fails and the submenu kind is
    // used, which takes no check mark.
    item.fState = state_flags(state, command != menu.commands.end() ? command->second.kind : MenuEntryKind::submenu);
    SetMenuItemInfoW(placement.parent, placement.position, TRUE, &item);
    changed = true;
  }
  if (changed) menu.states.insert_or_assign(id, state);
  return changed;
}

void Win32Window::run_menu_command(BuiltMenu& menu, UINT command) {
  const auto found = menu.commands.find(command);
  if (found == menu.commands.end()) return;
  // A copy, so that `picked` stays valid whatever the calls below do to the table.
  const BuiltMenu::Command picked = found->second;
  switch (picked.action) {
    // Only entries without a predefined action go on to the check flip and the callback below; the
    // other cases return.
    case MenuAction::none:
      break;
    case MenuAction::copy:
    case MenuAction::cut:
    case MenuAction::paste:
    case MenuAction::select_all:
    case MenuAction::undo:
    case MenuAction::redo:
      if (view_) view_->edit(picked.action);
      return;
    case MenuAction::minimize:
      ShowWindow(hwnd_, SW_MINIMIZE);
      return;
    case MenuAction::maximize:
      toggle_maximize();
      return;
    case MenuAction::fullscreen:
      toggle_fullscreen();
      return;
    case MenuAction::hide:
      ShowWindow(hwnd_, SW_HIDE);
      return;
    case MenuAction::close_window:
      // The same request as the close button: the page may keep the window open.
      PostMessageW(hwnd_, WM_CLOSE, 0, 0);
      return;
    case MenuAction::quit:
      platform_.quit();
      return;
    case MenuAction::about: {
      std::string text;
      if (picked.about) {
        const AboutMetadata& about = *picked.about;
        text = about.name.value_or("");
        if (about.version) text += " " + *about.version;
        // Each text that is present and not empty gets a line of its own, in this order, below the
        // name and version.
        for (const auto* line : {&about.comments, &about.copyright, &about.license, &about.website}) {
          if (*line && !(*line)->empty()) text += "\n" + **line;
        }
        if (!about.authors.empty()) {
          text += "\n";
          for (std::size_t i = 0; i < about.authors.size(); ++i) text += (i == 0 ? "" : ", ") + about.authors[i];
        }
      }
      MessageBoxW(hwnd_, wide(text).c_str(),
                  wide(picked.about && picked.about->name ? *picked.about->name : "").c_str(),
                  MB_OK | MB_ICONINFORMATION);
      return;
    }
    default:
      return;  // the macOS-only items are not drawn and do nothing
  }
  if (picked.kind == MenuEntryKind::check) {
    // Check items flip on screen, wherever they are shown, before the core hears of them: it only flips its own
    // record, with nothing to send back down.
    const auto state = menu.states.find(picked.id);
    if (state != menu.states.end()) {
      MenuItemState flipped = state->second;
      flipped.checked = !flipped.checked;
      platform_.update_menu_item(picked.id, flipped);
    }
  }
  // Runs after a check item has flipped, and passes on the entry's ID rather than the command
  // number.
  if (menu.on_activate) menu.on_activate(picked.id);
}

}  // namespace velix::platform::win32
