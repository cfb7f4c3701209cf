// The menu service's parts, shared by its files: making items (menu_service.cpp), the commands on menus and items
// (menu_commands.cpp) and what windows show (menu_bars.cpp). Private to the service.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_channel.hpp"
#include "bridge/resource_table.hpp"
#include "bridge/service.hpp"
#include "builtin/image.hpp"
#include "builtin/menu_args.hpp"
#include "builtin/menu_model.hpp"
#include "context/context.hpp"

namespace velix::builtin::menu {

using Reply = std::expected<Json, std::string>;
using ItemPtr = std::shared_ptr<Item>;

/// An item as pages get it back from "new" and the menu setters: [rid, id].
inline Json pair(const Item& item) { return Json::array({item.rid, item.id()}); }
/// An item as "items", "get" and "remove_at" answer it: [rid, id, kind].
inline Json triple(const Item& item) { return Json::array({item.rid, item.id(), std::string(kind_name(item.kind()))}); }

/// One "new", "append", "prepend" or "insert": where new items go and how reader refusals are worded.
struct Build {
  std::string_view command;
  std::string_view key;
  std::string window;
  std::optional<PageChannel> channel;
  std::string webview;
  std::uint64_t document = 0;
  std::vector<ItemPtr> created;

  [[nodiscard]] std::string refuse(std::string_view reason) const { return invalid_args(command, key, reason); }
};

/// The service's state: the items live in the windows' resource tables; this holds which menus windows show and
/// where picks go. Used on the UI thread only.
class MenuService : public std::enable_shared_from_this<MenuService> {
 public:
  explicit MenuService(ServiceEnv& env)
      : platform_(env.platform), resources_(env.resources), context_(env.context), channels_(env.platform) {}

  bool handle(std::string_view command, Invoke& invoke, Responder& responder);

 private:
  struct Call {
    std::string_view command;
    Invoke& invoke;
    template <class T>
    [[nodiscard]] std::expected<T, std::string> arg(std::string_view key) const {
      return read_arg<T>(invoke.payload, command, key);
    }
  };
  using Command = Reply (MenuService::*)(const Call&);
  struct CommandEntry {
    std::string_view name;
    Command run;
  };
  static const std::array<CommandEntry, 22> commands;

  // ---- commands (menu_commands.cpp; the ones that make items in menu_service.cpp)
  [[nodiscard]] Reply new_item(const Call& call);
  [[nodiscard]] Reply create_default(const Call& call);
  [[nodiscard]] Reply append(const Call& call) { return add_items(call, Where::end); }
  [[nodiscard]] Reply prepend(const Call& call) { return add_items(call, Where::start); }
  [[nodiscard]] Reply insert(const Call& call) { return add_items(call, Where::position); }
  [[nodiscard]] Reply remove(const Call& call);
  [[nodiscard]] Reply remove_at(const Call& call);
  [[nodiscard]] Reply items(const Call& call);
  [[nodiscard]] Reply get(const Call& call);
  [[nodiscard]] Reply popup(const Call& call);
  [[nodiscard]] Reply set_as_app_menu(const Call& call);
  [[nodiscard]] Reply set_as_window_menu(const Call& call);
  [[nodiscard]] Reply text(const Call& call);
  [[nodiscard]] Reply set_text(const Call& call);
  [[nodiscard]] Reply is_enabled(const Call& call);
  [[nodiscard]] Reply set_enabled(const Call& call);
  [[nodiscard]] Reply set_accelerator(const Call& call);
  [[nodiscard]] Reply is_checked(const Call& call);
  [[nodiscard]] Reply set_checked(const Call& call);
  [[nodiscard]] Reply set_icon(const Call& call);
  [[nodiscard]] Reply macos_only(const Call& call);

  // ---- building (menu_service.cpp)
  enum class Where { start, end, position };
  [[nodiscard]] Reply add_items(const Call& call, Where where);
  [[nodiscard]] std::expected<ItemPtr, std::string> build_new(const Json& options, Kind kind, std::size_t depth,
                                                              bool is_inline, Build& build);
  [[nodiscard]] std::expected<ItemPtr, std::string> build_element(const Json& value, std::size_t parent_depth,
                                                                  Build& build);
  [[nodiscard]] std::expected<platform::MenuIcon, std::string> resolve_icon(const IconArg& icon,
                                                                            std::string_view window);
  [[nodiscard]] std::expected<std::shared_ptr<const platform::MenuImage>, std::string> resolve_image(
      const ImageArg& image, std::string_view window);
  void register_created(Build& build);
  std::string next_id() { return "velix-item-" + std::to_string(next_id_++); }

  // ---- lookups (menu_commands.cpp)
  [[nodiscard]] std::expected<ItemPtr, std::string> lookup(const Call& call, std::uint32_t rid, Kind kind) const;
  [[nodiscard]] std::expected<ItemPtr, std::string> target(const Call& call) const;
  [[nodiscard]] std::expected<ItemPtr, std::string> container(const Call& call) const;
  [[nodiscard]] std::expected<std::string, std::string> window_arg(const Call& call) const;

  // ---- what is shown (menu_bars.cpp)
  void changed(const Item& item) { platform_.update_menu_item(item.rid, item.state); }
  void refresh(const std::string& window);
  void restructured(const Item& container);
  [[nodiscard]] std::expected<void, std::string> fits(const Item& root) const;
  std::vector<ItemPtr> shown_roots() const;
  void watch_release(Item& menu);
  void keep_attached();
  void released();
  platform::MenuActivation activation(const ItemPtr& root);
  platform::MenuActivation popup_activation(ItemPtr root);
  void activated(const ItemPtr& root, std::uint32_t id);

  platform::Platform& platform_;
  ResourceTables& resources_;
  const Context& context_;
  ChannelSender channels_;
  /// Each window's own menu; its window's resource table holds it until replaced or the window goes.
  std::map<std::string, std::weak_ptr<Item>, std::less<>> window_menus_;
  ItemPtr app_menu_;                       ///< held here: it stays attached, closed by the page or not, until replaced
  std::vector<std::weak_ptr<Item>> kept_;  ///< the menus marked kept in their tables
  std::map<std::string, std::weak_ptr<Item>, std::less<>> shown_;  ///< what each window's menu bar shows
  /// The pixels icons took from an image resource, while both are alive.
  struct SharedPixels {
    std::weak_ptr<Image> image;
    std::weak_ptr<const platform::MenuImage> pixels;
  };
  std::vector<SharedPixels> icon_pixels_;
  std::uint64_t next_id_ = 1;
};

}  // namespace velix::builtin::menu
