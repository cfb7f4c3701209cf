// What the menu service shows: each window's menu bar (its own menu, else the app menu), context menus, and picks
// reported to the item's page channel.
#include <algorithm>

#include "builtin/menu_service.hpp"

namespace velix::builtin::menu {

std::vector<ItemPtr> MenuService::shown_roots() const {
  std::vector<ItemPtr> roots;
  for (const auto& [window, shown] : shown_) {
    ItemPtr root = shown.lock();
    if (root && std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
  }
  return roots;
}

std::expected<void, std::string> MenuService::fits(const Item& root) const {
  if (shown_entries(root) <= max_shown_entries) return {};
  return std::unexpected("a menu shows at most " + std::to_string(max_shown_entries) +
                         " entries, its submenus' entries counted at each place they appear; this one has more");
}

void MenuService::refresh(const std::string& window) {
  ItemPtr wanted;
  if (auto own = window_menus_.find(window); own != window_menus_.end()) wanted = own->second.lock();
  if (!wanted) wanted = app_menu_;
  auto shown = shown_.find(window);
  if (wanted) {
    if (shown != shown_.end() && shown->second.lock() == wanted) return;
    shown_[window] = wanted;
    platform_.set_menu_bar(window, describe_children(*wanted), activation(wanted));
  } else if (shown != shown_.end()) {
    shown_.erase(shown);
    platform_.set_menu_bar(window, std::nullopt, {});
  }
}

// Only the changed submenu's items are described again where the platform can; a change at the top describes the
// whole bar, of which the platform may build only what changed.
void MenuService::restructured(const Item& container) {
  for (const auto& [window, shown] : shown_) {
    const ItemPtr root = shown.lock();
    if (!root || !is_within(container, *root)) continue;
    if (&container != root.get() && container.kind() == Kind::submenu &&
        platform_.replace_menu_children(window, container.rid, describe_children(container)))
      continue;
    platform_.set_menu_bar(window, describe_children(*root), activation(root));
  }
}

// Attached menus outlive the document that made them (they stay on screen); the rest go with it.
void MenuService::keep_attached() {
  std::vector<ItemPtr> attached;
  if (app_menu_) attached.push_back(app_menu_);
  for (const auto& [window, menu] : window_menus_)
    if (ItemPtr own = menu.lock()) attached.push_back(std::move(own));
  for (const auto& weak : kept_) {
    const ItemPtr was = weak.lock();
    if (was && std::find(attached.begin(), attached.end(), was) == attached.end())
      resources_.keep(was->window, was->rid, false);
  }
  kept_.clear();
  for (const auto& menu : attached) {
    resources_.keep(menu->window, menu->rid, true);
    kept_.push_back(menu);
  }
}

void MenuService::watch_release(Item& menu) {
  menu.on_release = [self = weak_from_this()] {
    if (auto service = self.lock()) service->released();
  };
}

// A shown menu went (replaced, or its window gone): the windows that showed it fall back.
void MenuService::released() {
  std::erase_if(window_menus_, [](const auto& entry) { return entry.second.expired(); });
  std::vector<std::string> stale;
  for (const auto& [window, shown] : shown_)
    if (shown.expired()) stale.push_back(window);
  for (const auto& window : stale) {
    if (platform_.find_window(window) == nullptr) {
      shown_.erase(window);
      continue;
    }
    refresh(window);
  }
}

platform::MenuActivation MenuService::activation(const ItemPtr& root) {
  return [self = weak_from_this(), weak_root = std::weak_ptr<Item>(root)](std::uint32_t id) {
    if (auto service = self.lock()) service->activated(weak_root.lock(), id);
  };
}

// A context menu lives while it is shown, however soon the page closes it: the platform drops this (and the
// menu with it) once the menu is dismissed.
platform::MenuActivation MenuService::popup_activation(ItemPtr root) {
  return [self = weak_from_this(), root = std::move(root)](std::uint32_t id) {
    if (auto service = self.lock()) service->activated(root, id);
  };
}

void MenuService::activated(const ItemPtr& root, std::uint32_t id) {
  if (!root) return;
  const ItemPtr item = find_by_rid(*root, id);
  if (!item || item->is_container() || item->kind() == Kind::predefined || !item->state.enabled) return;
  // The platform has flipped the check mark wherever the item is shown.
  if (item->kind() == Kind::check) item->state.checked = !item->state.checked;
  if (item->channel) channels_.send(*item->channel, item->id());
}

}  // namespace velix::builtin::menu
