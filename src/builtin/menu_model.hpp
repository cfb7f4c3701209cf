// The menu model: menus and their items as host objects held in a window's resource table, the rules that keep
// the item graph sound (no cycles, bounded nesting), the predefined items, and the description the platform draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_channel.hpp"
#include "platform/platform.hpp"

namespace velix::builtin::menu {

/// Item kinds as pages name them.
enum class Kind : std::uint8_t { menu, menu_item, predefined, submenu, check, icon };

/// "Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon".
[[nodiscard]] std::string_view kind_name(Kind kind);
/// Every kind name, in the order above.
[[nodiscard]] std::span<const std::string_view> kind_names();
/// How texts name an item of a kind: "a Menu", "a Predefined item", "an Icon item", …
[[nodiscard]] std::string article_name(Kind kind);

/// A menu item's text is at most this many bytes: a label, not a store for page data.
inline constexpr std::size_t max_text_bytes = 1024;
/// The refusal of a longer text.
[[nodiscard]] std::string long_text_error(std::size_t bytes);

/// Containers hold at most this many levels, the outermost menu counted: a Menu can hold 31 nested Submenus.
inline constexpr std::size_t max_depth = 32;

/// One menu or menu item. Containers ("Menu", "Submenu") own their children; an item may sit in several
/// containers (and several times in one). Used on the UI thread only.
class Item {
 public:
  Item(Kind kind, std::string id) : kind_(kind), id_(std::move(id)) {}
  ~Item();
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] bool is_container() const { return kind_ == Kind::menu || kind_ == Kind::submenu; }

  /// The resource id in the creating window's table (0 until registered), and that window.
  std::uint32_t rid = 0;
  std::string window;
  platform::MenuItemState state;
  /// Predefined items only.
  platform::MenuAction action = platform::MenuAction::none;
  std::shared_ptr<const platform::AboutMetadata> about;
  /// Where the item's activations go.
  std::optional<PageChannel> channel;
  /// Runs when the item goes (its last holder let go); menus that are shown use it to be taken down.
  std::function<void()> on_release;

  [[nodiscard]] const std::vector<std::shared_ptr<Item>>& children() const { return children_; }
  [[nodiscard]] const std::vector<Item*>& parents() const { return parents_; }

  /// Whether `child` may go into this container: it is a container, `child` is no Menu, no cycle forms and the
  /// nesting stays within max_depth. The error is the page's text.
  [[nodiscard]] std::expected<void, std::string> can_hold(const Item& child) const;
  /// Inserts at `position` (clamped to the end); call can_hold() first.
  void insert(std::size_t position, std::shared_ptr<Item> child);
  /// Removes and returns the child at `position`, or nullptr when there is none.
  std::shared_ptr<Item> remove_at(std::size_t position);
  /// The position of the first occurrence of `child`, or nullopt.
  [[nodiscard]] std::optional<std::size_t> position_of(const Item& child) const;

 private:
  Kind kind_;
  std::string id_;
  std::vector<std::shared_ptr<Item>> children_;
  std::vector<Item*> parents_;  ///< one entry per occurrence in a container
};

/// Levels of containers from the outermost container above `item` down to `item` itself (1 for a top-level
/// container).
[[nodiscard]] std::size_t level(const Item& item);
/// Levels of containers from `item` down (0 for a plain item, 1 for a container of plain items).
[[nodiscard]] std::size_t height(const Item& item);
/// True when `item` is `ancestor` or lies anywhere below it.
[[nodiscard]] bool is_within(const Item& item, const Item& ancestor);
/// The first item (pre-order, `root` excluded) whose id is `id`, or nullptr.
[[nodiscard]] std::shared_ptr<Item> find_by_id(const Item& root, std::string_view id);
/// The first item below `root` with resource id `rid`, or nullptr.
[[nodiscard]] std::shared_ptr<Item> find_by_rid(const Item& root, std::uint32_t rid);

/// A shown menu repeats a shared item at each of its places; one menu shows at most this many entries.
inline constexpr std::size_t max_shown_entries = 100000;
/// The number of entries describe_children(root) makes, counted up to `limit` + 1 (so never huge).
[[nodiscard]] std::size_t shown_entries(const Item& root, std::size_t limit = max_shown_entries);

/// The entries the platform draws for `item`, children included.
[[nodiscard]] platform::MenuEntry describe(const Item& item);
/// The entries of a container's children.
[[nodiscard]] std::vector<platform::MenuEntry> describe_children(const Item& container);

/// A predefined item's name, what it does, and its Linux text and accelerator.
struct Predefined {
  std::string_view name;
  platform::MenuAction action;
  std::string_view text;
  std::optional<platform::MenuAccelerator> accelerator;
};
/// The 18 predefined items in the pages' order ("Separator", "Copy", …, "BringAllToFront").
[[nodiscard]] std::span<const Predefined> predefined_items();
/// The entry for `name`, or nullptr.
[[nodiscard]] const Predefined* find_predefined(std::string_view name);
/// The text a predefined item shows when the page gives none ("About NUBO" when About names the app).
[[nodiscard]] std::string predefined_text(const Predefined& predefined, const platform::AboutMetadata* about);

/// The page-facing native icon names (`NativeIcon`), 56 of them.
[[nodiscard]] std::span<const std::string_view> native_icon_names();

}  // namespace velix::builtin::menu
