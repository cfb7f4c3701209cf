// The menu model: item graph rules, predefined items and the platform description.
#include "builtin/menu_model.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace velix::builtin::menu {
namespace {

// Indexed by the numeric value of Kind in kind_name(), so the order has to match the enum.
constexpr std::array<std::string_view, 6> kind_texts{"Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"};

namespace mod = platform::menu_modifier;
using platform::MenuAccelerator;
using platform::MenuAction;

// find_predefined() hands out pointers into this table, which lives as long as the program. An
// entry with std::nullopt has no accelerator of its own.
const std::array<Predefined, 18> predefined_table{{
    {"Separator", MenuAction::separator, "", std::nullopt},
    {"Copy", MenuAction::copy, "Copy", MenuAccelerator{mod::ctrl, "C"}},
    {"Cut", MenuAction::cut, "Cut", MenuAccelerator{mod::ctrl, "X"}},
    {"Paste", MenuAction::paste, "Paste", MenuAccelerator{mod::ctrl, "V"}},
    {"SelectAll", MenuAction::select_all, "Select All", MenuAccelerator{mod::ctrl, "A"}},
    {"Undo", MenuAction::undo, "Undo", MenuAccelerator{mod::ctrl, "Z"}},
    {"Redo", MenuAction::redo, "Redo", MenuAccelerator{mod::ctrl | mod::shift, "Z"}},
    {"Minimize", MenuAction::minimize, "Minimize", std::nullopt},
    {"Maximize", MenuAction::maximize, "Maximize", std::nullopt},
    {"Fullscreen", MenuAction::fullscreen, "Toggle Full Screen", MenuAccelerator{0, "F11"}},
    {"Hide", MenuAction::hide, "Hide", std::nullopt},
    {"HideOthers", MenuAction::hide_others, "Hide Others", std::nullopt},
    {"ShowAll", MenuAction::show_all, "Show All", std::nullopt},
    {"CloseWindow", MenuAction::close_window, "Close Window", MenuAccelerator{mod::ctrl, "W"}},
    {"Quit", MenuAction::quit, "Quit", MenuAccelerator{mod::ctrl, "Q"}},
    {"About", MenuAction::about, "About", std::nullopt},
    {"Services", MenuAction::services, "Services", std::nullopt},
    {"BringAllToFront", MenuAction::bring_all_to_front, "Bring All to Front", std::nullopt},
}};

constexpr std::array<std::string_view, 56> native_icons{
    "Add",
    "Advanced",
    "Bluetooth",
    "Bookmarks",
    "Caution",
    "ColorPanel",
    "ColumnView",
    "Computer",
    "EnterFullScreen",
    "Everyone",
    "ExitFullScreen",
    "FlowView",
    "Folder",
    "FolderBurnable",
    "FolderSmart",
    "FollowLinkFreestanding",
    "FontPanel",
    "GoLeft",
    "GoRight",
    "Home",
    "IChatTheater",
    "IconView",
    "Info",
    "InvalidDataFreestanding",
    "LeftFacingTriangle",
    "ListView",
    "LockLocked",
    "LockUnlocked",
    "MenuMixedState",
    "MenuOnState",
    "MobileMe",
    "MultipleDocuments",
    "Network",
    "Path",
    "PreferencesGeneral",
    "QuickLook",
    "RefreshFreestanding",
    "Refresh",
    "Remove",
    "RevealFreestanding",
    "RightFacingTriangle",
    "Share",
    "Slideshow",
    "SmartBadge",
    "StatusAvailable",
    "StatusNone",
    "StatusPartiallyAvailable",
    "StatusUnavailable",
    "StopProgressFreestanding",
    "StopProgress",
    "TrashEmpty",
    "TrashFull",
    "User",
    "UserAccounts",
    "UserGroup",
    "UserGuest",
};

// Takes out one entry, not every match, because parents_ holds one per occurrence: a child placed
// twice in a menu and removed once still lists that menu as a parent.
void erase_one(std::vector<Item*>& list, const Item* item) {
  if (auto it = std::find(list.begin(), list.end(), item); it != list.end()) list.erase(it);
}

// Memoised walks: an item shared by several containers is measured once, however many paths reach it. The
// depth bound keeps the recursion shallow.
std::size_t level_of(const Item& item, std::unordered_map<const Item*, std::size_t>& memo) {
  if (auto it = memo.find(&item); it != memo.end()) return it->second;
  // The longest way up counts when an item has several parents. Containers add one and plain items
  // nothing: in Menu > Submenu > MenuItem the levels are 1, 2 and 2.
  std::size_t above = 0;
  for (const Item* parent : item.parents()) above = std::max(above, level_of(*parent, memo));
  const std::size_t value = above + (item.is_container() ? 1 : 0);
  memo.emplace(&item, value);
  return value;
}

// Mirror of level_of(), going down: a Submenu of plain items has height 1, and a Menu holding just
// that Submenu has 2. An empty container also counts 1. The recursion relies on can_hold() having
// kept cycles out.
std::size_t height_of(const Item& item, std::unordered_map<const Item*, std::size_t>& memo) {
  if (!item.is_container()) return 0;
  if (auto it = memo.find(&item); it != memo.end()) return it->second;
  std::size_t below = 0;
  for (const auto& child : item.children()) below = std::max(below, height_of(*child, memo));
  memo.emplace(&item, below + 1);
  return below + 1;
}

// A Menu is described as a submenu entry, and an Icon item as a plain one whose icon travels in
// the entry's state.
platform::MenuEntryKind entry_kind(Kind kind) {
  switch (kind) {
    case Kind::check:
      return platform::MenuEntryKind::check;
    case Kind::submenu:
    case Kind::menu:
      return platform::MenuEntryKind::submenu;
    case Kind::predefined:
      return platform::MenuEntryKind::predefined;
    case Kind::menu_item:
    case Kind::icon:
      break;
  }
  return platform::MenuEntryKind::item;
}

platform::MenuEntry describe_one(const Item& item) {
  platform::MenuEntry entry;
  // The platform passes this id back on a pick, and find_by_rid() turns it into the item again.
  entry.id = item.rid;
  entry.kind = entry_kind(item.kind());
  entry.state = item.state;
  entry.action = item.action;
  entry.about = item.about;
  return entry;
}

}  // namespace

std::string_view kind_name(Kind kind) { return kind_texts[static_cast<std::size_t>(kind)]; }

std::string article_name(Kind kind) {
  switch (kind) {
    case Kind::predefined:
    case Kind::check:
      return "a " + std::string(kind_name(kind)) + " item";
    case Kind::icon:
      return "an Icon item";
    case Kind::menu:
    case Kind::menu_item:
    case Kind::submenu:
      break;
  }
  return "a " + std::string(kind_name(kind));
}
std::span<const std::string_view> kind_names() { return kind_texts; }

std::string long_text_error(std::size_t bytes) {
  return "a menu item's text is at most " + std::to_string(max_text_bytes) + " bytes long; this one has " +
         std::to_string(bytes);
}

Item::~Item() {
  // Children can outlive this item through another container, so their raw back pointers to it are
  // removed first. A child held twice is visited twice, which clears both entries.
  for (const auto& child : children_) erase_one(child->parents_, this);
  children_.clear();
  // Runs last, with the children already let go. For an item owned by shared_ptr, the weak
  // pointers to it have expired by now, which is what released() tests for.
  if (on_release) on_release();
}

std::expected<void, std::string> Item::can_hold(const Item& child) const {
  if (!is_container()) return std::unexpected(article_name(kind_) + " has no items");
  if (child.kind() == Kind::menu) return std::unexpected(std::string("a Menu cannot be an item of another menu"));
  // A cycle would form if this container were the child or lay below it. Plain items cannot close
  // a cycle, so the walk is skipped for them.
  if (child.is_container() && is_within(*this, child)) {
    return std::unexpected(&child == this ? "a menu cannot be an item of itself"
                                          : "a menu cannot be an item of a menu inside it");
  }
  std::unordered_map<const Item*, std::size_t> levels, heights;
  // The longest chain above, this container included, plus the child's own containers: at level 31
  // a Submenu of height 1 makes 32 and fits, one of height 2 makes 33 and is refused.
  if (level_of(*this, levels) + height_of(child, heights) > max_depth)
    return std::unexpected("menus nest at most " + std::to_string(max_depth) + " levels deep");
  return {};
}

void Item::insert(std::size_t position, std::shared_ptr<Item> child) {
  position = std::min(position, children_.size());
  // The back pointer has to be added before `child` is moved from in the next line.
  child->parents_.push_back(this);
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), std::move(child));
}

std::shared_ptr<Item> Item::remove_at(std::size_t position) {
  if (position >= children_.size()) return nullptr;
  // Moved out before the erase, so the child stays alive for erase_one() and for the caller.
  std::shared_ptr<Item> child = std::move(children_[position]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  erase_one(child->parents_, this);
  return child;
}

std::optional<std::size_t> Item::position_of(const Item& child) const {
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == &child) return i;
  return std::nullopt;
}

std::size_t level(const Item& item) {
  std::unordered_map<const Item*, std::size_t> memo;
  return level_of(item, memo);
}

std::size_t height(const Item& item) {
  std::unordered_map<const Item*, std::size_t> memo;
  return height_of(item, memo);
}

// Walks upwards through parents(), so the cost depends on what lies above `item`, not on the size
// of the menu. `seen` keeps shared containers from being expanded twice.
bool is_within(const Item& item, const Item& ancestor) {
  std::vector<const Item*> pending{&item};
  std::unordered_set<const Item*> seen;
  while (!pending.empty()) {
    const Item* current = pending.back();
    pending.pop_back();
    if (current == &ancestor) return true;
    if (!seen.insert(current).second) continue;
    for (const Item* parent : current->parents()) pending.push_back(parent);
  }
  return false;
}

namespace {

// Pre-order over the distinct items below `root`; `visit` returns true to stop.
template <class Visit>
std::shared_ptr<Item> walk_below(const Item& root, Visit visit) {
  // Points at the shared_ptr elements inside the children vectors, so `visit` must not add or
  // remove items. Children are pushed last to first to be popped in order: [A, B] goes in as B, A
  // and comes out as A, B.
  std::vector<const std::shared_ptr<Item>*> pending;
  for (auto it = root.children().rbegin(); it != root.children().rend(); ++it) pending.push_back(&*it);
  std::unordered_set<const Item*> seen;
  while (!pending.empty()) {
    const std::shared_ptr<Item>& current = *pending.back();
    pending.pop_back();
    if (!seen.insert(current.get()).second) continue;
    if (visit(*current)) return current;
    const auto& children = current->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(&*it);
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<Item> find_by_id(const Item& root, std::string_view id) {
  return walk_below(root, [id](const Item& item) { return item.id() == id; });
}

std::shared_ptr<Item> find_by_rid(const Item& root, std::uint32_t rid) {
  return walk_below(root, [rid](const Item& item) { return item.rid == rid; });
}

namespace {

// A child counts one plus whatever is below it, at each place: a Submenu of 3 items placed twice
// gives 2 * (1 + 3) = 8. The memo saves walking it again.
std::size_t count_shown(const Item& item, std::size_t limit, std::unordered_map<const Item*, std::size_t>& memo) {
  if (auto it = memo.find(&item); it != memo.end()) return it->second;
  std::size_t total = 0;
  for (const auto& child : item.children()) {
    total += 1 + count_shown(*child, limit, memo);
    // Stopping at limit + 1 still tells the caller the menu is too big and keeps the sum small, as
    // nested submenus that each hold the next one twice double the count per level.
    if (total > limit) {
      total = limit + 1;
      break;
    }
  }
  memo.emplace(&item, total);
  return total;
}

}  // namespace

std::size_t shown_entries(const Item& root, std::size_t limit) {
  std::unordered_map<const Item*, std::size_t> memo;
  return count_shown(root, limit, memo);
}

// Recurses with describe_children(), at most as deep as can_hold() lets menus nest. Shared items
// are written out again at each place, which is the size shown_entries() measures beforehand.
platform::MenuEntry describe(const Item& item) {
  platform::MenuEntry entry = describe_one(item);
  if (item.is_container()) entry.children = describe_children(item);
  return entry;
}

std::vector<platform::MenuEntry> describe_children(const Item& container) {
  std::vector<platform::MenuEntry> entries;
  entries.reserve(container.children().size());
  for (const auto& child : container.children()) entries.push_back(describe(*child));
  return entries;
}

std::span<const Predefined> predefined_items() { return predefined_table; }

const Predefined* find_predefined(std::string_view name) {
  for (const auto& p : predefined_table)
    if (p.name == name) return &p;
  return nullptr;
}

// The name is used for About when it is present and not empty: a name of "Demo" gives "About
// Demo". Otherwise the table's text is returned, so a missing name gives plain "About".
std::string predefined_text(const Predefined& predefined, const platform::AboutMetadata* about) {
  if (predefined.action == MenuAction::about && about != nullptr && about->name && !about->name->empty())
    return "About " + *about->name;
  return std::string(predefined.text);
}

std::span<const std::string_view> native_icon_names() { return native_icons; }

}  // namespace velix::builtin::menu
