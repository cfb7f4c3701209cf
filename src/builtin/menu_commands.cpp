// The menu service's commands: the command table, looking items up by [rid, kind], and the commands on existing
// menus and items.
#include <algorithm>
#include <cmath>
#include <limits>

#include "builtin/menu_accelerator.hpp"
#include "builtin/menu_service.hpp"

namespace velix::builtin::menu {
namespace {

// These three predicates say which kinds carry which state. The commands test them after reading
// their arguments, so a bad argument is reported ahead of a wrong kind.
bool has_enabled_state(Kind kind) { return kind != Kind::menu && kind != Kind::predefined; }
bool has_accelerator(Kind kind) { return kind == Kind::menu_item || kind == Kind::check || kind == Kind::icon; }
bool has_icon(Kind kind) { return kind == Kind::icon || kind == Kind::submenu; }

// Rounds to a whole number within the signed 32-bit range, so a page's huge or infinite coordinate
// ends at a bound: 10.5 gives 11, infinity gives 2147483647. NaN has to be caught first, because
// std::clamp's comparisons are all false for it and would hand it back unchanged.
double clamp_coordinate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return std::round(std::clamp(value, low, high));
}

}  // namespace

// The array's size is fixed in the class declaration. Adding a command means raising it there too;
// a size larger than the list would leave trailing entries with an empty name and a null member
// pointer.
const std::array<MenuService::CommandEntry, 22> MenuService::commands{{
    {"new", &MenuService::new_item},
    {"create_default", &MenuService::create_default},
    {"append", &MenuService::append},
    {"prepend", &MenuService::prepend},
    {"insert", &MenuService::insert},
    {"remove", &MenuService::remove},
    {"remove_at", &MenuService::remove_at},
    {"items", &MenuService::items},
    {"get", &MenuService::get},
    {"popup", &MenuService::popup},
    {"set_as_app_menu", &MenuService::set_as_app_menu},
    {"set_as_window_menu", &MenuService::set_as_window_menu},
    {"text", &MenuService::text},
    {"set_text", &MenuService::set_text},
    {"is_enabled", &MenuService::is_enabled},
    {"set_enabled", &MenuService::set_enabled},
    {"set_accelerator", &MenuService::set_accelerator},
    {"is_checked", &MenuService::is_checked},
    {"set_checked", &MenuService::set_checked},
    {"set_icon", &MenuService::set_icon},
    {"set_as_windows_menu_for_nsapp", &MenuService::macos_only},
    {"set_as_help_menu_for_nsapp", &MenuService::macos_only},
}};

// Returns false for an unknown name without touching the responder. For a known one the responder
// gets one resolve or one reject before true is returned.
bool MenuService::handle(std::string_view command, Invoke& invoke, Responder& responder) {
  for (const auto& entry : commands) {
    if (entry.name != command) continue;
    // The Call borrows `invoke` by reference, so it is good only while this call runs; a command
    // must not store it for later.
    Reply reply = (this->*entry.run)(Call{entry.name, invoke});
    if (reply)
      responder.resolve(std::move(*reply));
    else
      responder.reject(reply.error());
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------- lookups

std::expected<ItemPtr, std::string> MenuService::lookup(const Call& call, std::uint32_t rid, Kind kind) const {
  // Only the calling window's table is searched, so a rid has meaning just within the window that
  // sent it.
  auto item = resources_.get<Item>(call.invoke.window_label, rid);
  // The kind must match exactly: the rid of a Submenu sent with kind "Menu" gets the same refusal
  // as a rid that is not in the table.
  if (!item || item->kind() != kind) return std::unexpected(invalid_resource_text(rid));
  return item;
}

std::expected<ItemPtr, std::string> MenuService::target(const Call& call) const {
  auto rid = call.arg<std::uint32_t>("rid");
  if (!rid) return std::unexpected(rid.error());
  auto kind = call.arg<Kind>("kind");
  if (!kind) return std::unexpected(kind.error());
  return lookup(call, *rid, *kind);
}

std::expected<ItemPtr, std::string> MenuService::container(const Call& call) const {
  auto item = target(call);
  // A failed target() skips this test and its error is returned as it is.
  if (item && !(*item)->is_container()) return std::unexpected(article_name((*item)->kind()) + " has no items");
  return item;
}

std::expected<std::string, std::string> MenuService::window_arg(const Call& call) const {
  auto window = call.arg<std::optional<std::string>>("window");
  if (!window) return std::unexpected(window.error());
  // Without a label from the page, the window that made the call is meant.
  std::string label = window->value_or(call.invoke.window_label);
  // popup() dereferences find_window() for the returned label without a null test, and relies on
  // this check for that.
  if (platform_.find_window(label) == nullptr) return std::unexpected("window \"" + label + "\" not found");
  return label;
}

// ------------------------------------------------------------------------------------------------ menu commands

Reply MenuService::remove(const Call& call) {
  auto menu = container(call);
  if (!menu) return std::unexpected(menu.error());
  auto ref = call.arg<ItemRef>("item");
  if (!ref) return std::unexpected(ref.error());
  auto item = lookup(call, ref->rid, ref->kind);
  if (!item) return std::unexpected(item.error());
  // Finds the first occurrence, so an item placed twice in the menu loses one place per call and
  // stays at the other.
  const auto position = (*menu)->position_of(**item);
  if (!position) return std::unexpected(std::string("the item is not in this menu"));
  (void)(*menu)->remove_at(*position);
  // Must follow the removal, since the shown bars are described again from the children as they
  // are now.
  restructured(**menu);
  return Json(nullptr);
}

Reply MenuService::remove_at(const Call& call) {
  auto menu = container(call);
  if (!menu) return std::unexpected(menu.error());
  auto position = call.arg<std::uint32_t>("position");
  if (!position) return std::unexpected(position.error());
  // A position past the end is answered with null, not an error, and nothing is redrawn. The local
  // pointer keeps the item alive for the answer even if the menu was its last holder.
  const ItemPtr removed = (*menu)->remove_at(*position);
  if (!removed) return Json(nullptr);
  restructured(**menu);
  return triple(*removed);
}

Reply MenuService::items(const Call& call) {
  auto menu = container(call);
  if (!menu) return std::unexpected(menu.error());
  Json out = Json::array();
  for (const auto& child : (*menu)->children()) out.push_back(triple(*child));
  return out;
}

Reply MenuService::get(const Call& call) {
  auto menu = container(call);
  if (!menu) return std::unexpected(menu.error());
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  // The search goes down into submenus and leaves out the menu itself; with duplicate ids the
  // first in pre-order wins.
  const ItemPtr found = find_by_id(**menu, *id);
  return found ? triple(*found) : Json(nullptr);
}

Reply MenuService::popup(const Call& call) {
  auto menu = container(call);
  if (!menu) return std::unexpected(menu.error());
  auto at = call.arg<std::optional<PositionArg>>("at");
  if (!at) return std::unexpected(at.error());
  auto window = window_arg(call);
  if (!window) return std::unexpected(window.error());
  // Checked before describing, because shared submenus multiply: 16 container levels, each holding
  // the next item twice, make 2 + 4 + … + 65536 = 131070 entries out of very few items.
  if (auto size = fits(**menu); !size) return std::unexpected(size.error());
  std::optional<platform::LogicalPosition> point;
  if (*at) {
    double scale = platform_.find_window(*window)->scale_factor();
    // Written as !(scale > 0) so that NaN is caught along with zero and negatives; the division
    // below then has a usable divisor.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    const double divisor = (*at)->physical ? scale : 1.0;
    // Physical points become logical ones: x = 300 at scale 1.5 gives 200, while a logical 300
    // stays 300.
    point = platform::LogicalPosition{clamp_coordinate((*at)->x / divisor), clamp_coordinate((*at)->y / divisor)};
  }
  // The entries are a snapshot. A context menu is not recorded in shown_, so restructured() does
  // not redraw it when items are added or removed.
  platform_.popup_menu(*window, describe_children(**menu), point, popup_activation(*menu));
  return Json(nullptr);
}

Reply MenuService::set_as_app_menu(const Call& call) {
  auto rid = call.arg<std::uint32_t>("rid");
  if (!rid) return std::unexpected(rid.error());
  auto menu = lookup(call, *rid, Kind::menu);
  if (!menu) return std::unexpected(menu.error());
  // All refusals come before the first change of state, so a refused call leaves the current app
  // menu in place.
  if (auto size = fits(**menu); !size) return std::unexpected(size.error());
  // Keeps the old menu alive until the answer is built and the windows have moved to the new one;
  // its on_release can run no earlier than the return.
  const ItemPtr previous = app_menu_;
  app_menu_ = *menu;
  watch_release(**menu);
  // Works out the menus to keep from app_menu_ and window_menus_, so it has to run after the
  // assignment.
  keep_attached();
  // A window with a live menu of its own is left as it is, since refresh() prefers that menu.
  for (const auto& label : platform_.window_labels()) refresh(label);
  return previous ? pair(*previous) : Json(nullptr);
}

Reply MenuService::set_as_window_menu(const Call& call) {
  auto rid = call.arg<std::uint32_t>("rid");
  if (!rid) return std::unexpected(rid.error());
  auto menu = lookup(call, *rid, Kind::menu);
  if (!menu) return std::unexpected(menu.error());
  auto window = window_arg(call);
  if (!window) return std::unexpected(window.error());
  if (auto size = fits(**menu); !size) return std::unexpected(size.error());
  // operator[] creates the entry if the window had none, which is why it comes after every check
  // that can refuse.
  auto& slot = window_menus_[*window];
  // Locked before hold() replaces the window's strong reference; the slot itself is weak and would
  // not keep the old menu for the answer.
  const ItemPtr previous = slot.lock();
  slot = *menu;
  // Attached until replaced or the window goes: a page's close of the menu frees only its handle.
  resources_.hold(*window, "menu bar", *menu);
  // When this menu goes, the callback makes the windows that showed it fall back to the app menu
  // or to no bar.
  watch_release(**menu);
  keep_attached();
  refresh(*window);
  return previous ? pair(*previous) : Json(nullptr);
}

// Checks that a rid can be read but does not look it up, then answers null and changes nothing.
Reply MenuService::macos_only(const Call& call) {
  auto rid = call.arg<std::uint32_t>("rid");
  if (!rid) return std::unexpected(rid.error());
  return Json(nullptr);
}

// ------------------------------------------------------------------------------------------------ item commands

Reply MenuService::text(const Call& call) {
  auto item = target(call);
  if (!item) return std::unexpected(item.error());
  if ((*item)->kind() == Kind::menu) return std::unexpected(std::string("a Menu has no text"));
  return Json((*item)->state.text);
}

Reply MenuService::set_text(const Call& call) {
  auto item = target(call);
  if (!item) return std::unexpected(item.error());
  auto text = call.arg<std::string>("text");
  if (!text) return std::unexpected(text.error());
  if ((*item)->kind() == Kind::menu) return std::unexpected(std::string("a Menu has no text"));
  // Counts bytes, not characters: 1024 bytes pass, which is 512 letters of two UTF-8 bytes each.
  if (text->size() > max_text_bytes)
    return std::unexpected(invalid_args(call.command, "text", long_text_error(text->size())));
  (*item)->state.text = std::move(*text);
  // Sends the new state under the item's rid; the menu's structure is the same, so no bar is
  // described again.
  changed(**item);
  return Json(nullptr);
}

Reply MenuService::is_enabled(const Call& call) {
  auto item = target(call);
  if (!item) return std::unexpected(item.error());
  if (!has_enabled_state((*item)->kind()))
    return std::unexpected(article_name((*item)->kind()) + " has no enabled state");
  return Json((*item)->state.enabled);
}

Reply MenuService::set_enabled(const Call& call) {
  auto item = target(call);
  if (!item) return std::unexpected(item.error());
  auto enabled = call.arg<bool>("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  if (!has_enabled_state((*item)->kind()))
    return std::unexpected(article_name((*item)->kind()) + " has no enabled state");
  (*item)->state.enabled = *enabled;
  changed(**item);
  return Json(nullptr);
}

Reply MenuService::set_accelerator(const Call& call) {
  auto item = target(call);
  if (!item) return std::unexpected(item.error());
  auto text = call.arg<std::optional<std::string>>("accelerator");
  if (!text) return std::unexpected(text.error());
  if (!has_accelerator((*item)->kind())) return std::unexpected(article_name((*item)->kind()) + " has no accelerator");
  // Stays empty when the page passes null, and the assignment below then clears the accelerator.
  std::optional<platform::MenuAccelerator> accelerator;
  if (*text) {
    auto parsed = parse_accelerator(**text);
    // Returns before the state is touched, so text that cannot be parsed leaves the old
    // accelerator working.
    if (!parsed) return std::unexpected(invalid_args(call.command, "accelerator", parsed.error()));
    accelerator = std::move(*parsed);
  }
  (*item)->state.accelerator = std::move(accelerator);
  changed(**item);
  return Json(nullptr);
}

Reply MenuService::is_checked(const Call& call) {
  auto rid = call.arg<std::uint32_t>("rid");
  if (!rid) return std::unexpected(rid.error());
  // The kind is fixed here, so pages send only the rid, and one of another kind is refused as an
  // invalid resource.
  auto item = lookup(call, *rid, Kind::check);
  if (!item) return std::unexpected(item.error());
  return Json((*item)->state.checked);
}

Reply MenuService::set_checked(const Call& call) {
  auto rid = call.arg<std::uint32_t>("rid");
  if (!rid) return std::unexpected(rid.error());
  auto item = lookup(call, *rid, Kind::check);
  if (!item) return std::unexpected(item.error());
  auto checked = call.arg<bool>("checked");
  if (!checked) return std::unexpected(checked.error());
  (*item)->state.checked = *checked;
  // Sets the mark to the given value and sends nothing to the item's channel, unlike a pick, which
  // flips it and reports.
  changed(**item);
  return Json(nullptr);
}

Reply MenuService::set_icon(const Call& call) {
  auto item = target(call);
  if (!item) return std::unexpected(item.error());
  auto icon = call.arg<std::optional<IconArg>>("icon");
  if (!icon) return std::unexpected(icon.error());
  if (!has_icon((*item)->kind())) return std::unexpected(article_name((*item)->kind()) + " has no icon");
  std::optional<platform::MenuIcon> resolved;
  if (*icon) {
    // The icon is resolved in full before the item changes, so a failure keeps the old icon; null
    // skips this and clears it.
    auto made = resolve_icon(**icon, call.invoke.window_label);
    if (!made) return std::unexpected(std::move(made.error()));
    resolved = std::move(*made);
  }
  (*item)->state.icon = std::move(resolved);
  changed(**item);
  return Json(nullptr);
}

}  // namespace velix::builtin::menu
