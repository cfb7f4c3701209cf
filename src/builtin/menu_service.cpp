// The "menu" service: commands on the menu model, what each window's menu bar shows, context menus and the
// activation messages sent to page channels.
#include "builtin/menu_service.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "bridge/answers.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/resource_table.hpp"
#include "builtin/image.hpp"
#include "builtin/menu_accelerator.hpp"
#include "builtin/menu_args.hpp"
#include "builtin/menu_model.hpp"
#include "context/context.hpp"

namespace velix::builtin {
namespace menu {
namespace {

using Reply = std::expected<Json, std::string>;
using ItemPtr = std::shared_ptr<Item>;

constexpr std::string_view encoded_icon_text =
    "icons from encoded image bytes need image decoding, which this build leaves out; give the icon as an image "
    "resource or as {rgba, width, height}";

Json pair(const Item& item) { return Json::array({item.rid, item.id()}); }
Json triple(const Item& item) { return Json::array({item.rid, item.id(), std::string(kind_name(item.kind()))}); }

bool has_enabled_state(Kind kind) { return kind != Kind::menu && kind != Kind::predefined; }
bool has_accelerator(Kind kind) { return kind == Kind::menu_item || kind == Kind::check || kind == Kind::icon; }
bool has_icon(Kind kind) { return kind == Kind::icon || kind == Kind::submenu; }

double clamp_coordinate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return std::round(std::clamp(value, low, high));
}

std::expected<std::shared_ptr<const platform::MenuImage>, std::string> checked_image(platform::MenuImage image) {
  if (image.width == 0 || image.height == 0) return std::unexpected(std::string("an icon needs at least one pixel"));
  if (image.width > max_icon_side || image.height > max_icon_side) {
    return std::unexpected("icons are at most " + std::to_string(max_icon_side) + " x " +
                           std::to_string(max_icon_side) + " pixels");
  }
  const std::size_t needed = std::size_t{image.width} * image.height * 4;
  if (image.rgba.size() != needed) {
    return std::unexpected("the icon's rgba data has " + std::to_string(image.rgba.size()) + " bytes, but a " +
                           std::to_string(image.width) + " x " + std::to_string(image.height) + " image needs " +
                           std::to_string(needed));
  }
  return std::make_shared<const platform::MenuImage>(std::move(image));
}

/// One "new", "append", "prepend" or "insert": where new items go and how reader refusals are worded.
struct Build {
  std::string_view command;
  std::string_view key;
  std::string window;
  std::optional<Channel> channel;
  std::string webview;
  std::uint64_t document = 0;
  std::vector<ItemPtr> created;

  [[nodiscard]] std::string refuse(std::string_view reason) const { return invalid_args(command, key, reason); }
};

class MenuService : public std::enable_shared_from_this<MenuService> {
 public:
  explicit MenuService(ServiceEnv& env) : platform_(env.platform), resources_(env.resources), context_(env.context) {}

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

  // ---- commands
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

  // ---- building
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

  // ---- lookups
  [[nodiscard]] std::expected<ItemPtr, std::string> lookup(const Call& call, std::uint32_t rid, Kind kind) const;
  [[nodiscard]] std::expected<ItemPtr, std::string> target(const Call& call) const;
  [[nodiscard]] std::expected<ItemPtr, std::string> container(const Call& call) const;
  [[nodiscard]] std::expected<std::string, std::string> window_arg(const Call& call) const;

  // ---- what is shown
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
  void send(const Channel& channel, const std::string& message);

  platform::Platform& platform_;
  ResourceTables& resources_;
  const Context& context_;
  std::map<std::string, std::weak_ptr<Item>, std::less<>> window_menus_;  ///< each window's own menu
  std::weak_ptr<Item> app_menu_;
  std::vector<std::weak_ptr<Item>> kept_;                          ///< the menus marked kept in their tables
  std::map<std::string, std::weak_ptr<Item>, std::less<>> shown_;  ///< what each window's menu bar shows
  std::map<Channel, std::uint32_t> next_index_;                    ///< the next message index of each channel
  /// The pixels icons took from an image resource, while both are alive.
  struct SharedPixels {
    std::weak_ptr<Image> image;
    std::weak_ptr<const platform::MenuImage> pixels;
  };
  std::vector<SharedPixels> icon_pixels_;
  std::uint64_t next_id_ = 1;
};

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

bool MenuService::handle(std::string_view command, Invoke& invoke, Responder& responder) {
  for (const auto& entry : commands) {
    if (entry.name != command) continue;
    Reply reply = (this->*entry.run)(Call{entry.name, invoke});
    if (reply)
      responder.resolve(std::move(*reply));
    else
      responder.reject(reply.error());
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------- building

std::expected<ItemPtr, std::string> MenuService::build_new(const Json& options, Kind kind, std::size_t depth,
                                                           bool is_inline, Build& build) {
  static const Json empty = Json::object();
  const Json& object = options.is_null() ? empty : options;
  // Containers are checked before their items are read, so a deep description stops at the bound.
  if ((kind == Kind::menu || kind == Kind::submenu) && depth > max_depth)
    return std::unexpected("menus nest at most " + std::to_string(max_depth) + " levels deep");
  auto fields = StructFields::open(object, options_struct(kind));
  if (!fields) return std::unexpected(build.refuse(fields.error()));
  {
    std::vector<std::string_view> allowed(option_keys(kind).begin(), option_keys(kind).end());
    if (is_inline) allowed.push_back("handler");
    if (auto known = only_fields(object, allowed); !known) return std::unexpected(build.refuse(known.error()));
  }
  const auto read = [&](auto& slot, std::string_view key) -> std::expected<void, std::string> {
    auto value = fields->optional<typename std::decay_t<decltype(slot)>::value_type>(key);
    if (!value) return std::unexpected(build.refuse(value.error()));
    slot = std::move(*value);
    return {};
  };
  std::optional<std::string> id, text, accelerator;
  std::optional<bool> enabled, checked;
  std::optional<IconArg> icon;
  std::optional<ChannelArg> handler;
  std::optional<PredefinedArg> predefined;
  for (auto step : {read(id, "id"), read(text, "text"), read(enabled, "enabled"), read(checked, "checked"),
                    read(accelerator, "accelerator"), read(icon, "icon"), read(handler, "handler")}) {
    if (!step) return std::unexpected(step.error());
  }
  if (text && text->size() > max_text_bytes) return std::unexpected(build.refuse(long_text_error(text->size())));
  if (kind == Kind::predefined) {
    auto item = fields->required<PredefinedArg>("item");
    if (!item) return std::unexpected(build.refuse(item.error()));
    predefined = std::move(*item);
  }

  auto made = std::make_shared<Item>(kind, id ? std::move(*id) : next_id());
  Item& item = *made;
  if (predefined) {
    item.action = predefined->item->action;
    if (predefined->about) {
      auto about = std::make_shared<platform::AboutMetadata>(std::move(*predefined->about));
      if (predefined->about_icon) {
        auto image = resolve_image(*predefined->about_icon, build.window);
        if (!image) return std::unexpected(std::move(image.error()));
        about->icon = std::move(*image);
      }
      item.about = std::move(about);
    }
    item.state.text = text ? *text : predefined_text(*predefined->item, item.about.get());
    item.state.accelerator = predefined->item->accelerator;
  } else {
    item.state.text = text.value_or("");
  }
  item.state.enabled = enabled.value_or(true);
  item.state.checked = checked.value_or(false);
  if (accelerator) {
    auto parsed = parse_accelerator(*accelerator);
    if (!parsed) return std::unexpected(build.refuse(parsed.error()));
    item.state.accelerator = std::move(*parsed);
  }
  if (icon) {
    auto resolved = resolve_icon(*icon, build.window);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    item.state.icon = std::move(*resolved);
  }
  if (handler) {
    item.channel = Channel{build.webview, build.document, handler->callback};
  } else {
    item.channel = build.channel;
  }

  if (item.is_container()) {
    auto items = fields->optional<std::vector<Json>>("items");
    if (!items) return std::unexpected(build.refuse(items.error()));
    for (const Json& element : items->value_or(std::vector<Json>{})) {
      auto child = build_element(element, depth, build);
      if (!child) return std::unexpected(std::move(child.error()));
      if (auto fits = item.can_hold(**child); !fits) return std::unexpected(std::move(fits.error()));
      item.insert(item.children().size(), std::move(*child));
    }
  }
  build.created.push_back(made);
  return made;
}

std::expected<ItemPtr, std::string> MenuService::build_element(const Json& value, std::size_t parent_depth,
                                                               Build& build) {
  if (is_sequence(value)) {
    auto ref = read_value<ItemRef>(value);
    if (!ref) return std::unexpected(build.refuse(ref.error()));
    auto existing = resources_.get<Item>(build.window, ref->rid);
    if (!existing || existing->kind() != ref->kind) return std::unexpected(invalid_resource_text(ref->rid));
    if (existing->kind() == Kind::menu) return std::unexpected(std::string("a Menu cannot be an item of another menu"));
    if (parent_depth + height(*existing) > max_depth)
      return std::unexpected("menus nest at most " + std::to_string(max_depth) + " levels deep");
    return existing;
  }
  if (value.is_object()) return build_new(value, inline_kind(value), parent_depth + 1, true, build);
  return std::unexpected(build.refuse(invalid_type(value, "an item as [rid, kind] or an item's options")));
}

std::expected<platform::MenuIcon, std::string> MenuService::resolve_icon(const IconArg& icon, std::string_view window) {
  if (const auto* native = std::get_if<std::string>(&icon.value)) return platform::MenuIcon{nullptr, *native};
  ImageArg image;
  if (const auto* rid = std::get_if<std::uint32_t>(&icon.value)) image.value = *rid;
  if (const auto* bytes = std::get_if<Bytes>(&icon.value)) image.value = *bytes;
  if (const auto* rgba = std::get_if<platform::MenuImage>(&icon.value)) image.value = *rgba;
  auto pixels = resolve_image(image, window);
  if (!pixels) return std::unexpected(std::move(pixels.error()));
  return platform::MenuIcon{std::move(*pixels), {}};
}

std::expected<std::shared_ptr<const platform::MenuImage>, std::string> MenuService::resolve_image(
    const ImageArg& image, std::string_view window) {
  if (const auto* rid = std::get_if<std::uint32_t>(&image.value)) {
    const auto stored = resources_.get<Image>(window, *rid);
    if (!stored) return std::unexpected(invalid_resource_text(*rid));
    // Every icon made from one image shares one copy of its pixels.
    std::erase_if(icon_pixels_, [](const SharedPixels& shared) { return shared.pixels.expired(); });
    for (const auto& shared : icon_pixels_) {
      if (shared.image.lock() != stored) continue;
      if (auto pixels = shared.pixels.lock()) return pixels;
    }
    auto pixels = checked_image(platform::MenuImage{stored->rgba, stored->width, stored->height});
    if (pixels) icon_pixels_.push_back(SharedPixels{stored, *pixels});
    return pixels;
  }
  if (const auto* rgba = std::get_if<platform::MenuImage>(&image.value)) return checked_image(*rgba);
  return std::unexpected(std::string(encoded_icon_text));
}

void MenuService::register_created(Build& build) {
  for (auto& item : build.created) {
    item->rid = resources_.add<Item>(build.window, item);
    item->window = build.window;
  }
  build.created.clear();
}

Reply MenuService::new_item(const Call& call) {
  auto kind = call.arg<Kind>("kind");
  if (!kind) return std::unexpected(kind.error());
  auto options = call.arg<std::optional<Json>>("options");
  if (!options) return std::unexpected(options.error());
  auto handler = call.arg<ChannelArg>("handler");
  if (!handler) return std::unexpected(handler.error());

  Build build{call.command, "options", call.invoke.window_label, std::nullopt, call.invoke.webview_label, 0, {}};
  if (platform::WebView* webview = platform_.find_webview(call.invoke.webview_label))
    build.document = webview->document_id();
  build.channel = Channel{build.webview, build.document, handler->callback};
  auto item = build_new(options->value_or(Json()), *kind, 1, false, build);
  if (!item) return std::unexpected(std::move(item.error()));
  register_created(build);
  return pair(**item);
}

Reply MenuService::create_default(const Call& call) {
  Build build{call.command, "", call.invoke.window_label, std::nullopt, call.invoke.webview_label, 0, {}};
  const auto predefined = [&](std::string_view name) {
    auto item = std::make_shared<Item>(Kind::predefined, next_id());
    const Predefined* p = find_predefined(name);
    item->action = p->action;
    if (p->action == platform::MenuAction::about) {
      auto about = std::make_shared<platform::AboutMetadata>();
      about->name = context_.identity.product_name;
      about->version = context_.identity.version.to_string();
      item->about = std::move(about);
    }
    item->state.text = predefined_text(*p, item->about.get());
    item->state.accelerator = p->accelerator;
    build.created.push_back(item);
    return item;
  };
  const auto submenu = [&](std::string_view text, std::initializer_list<std::string_view> names) {
    auto item = std::make_shared<Item>(Kind::submenu, next_id());
    item->state.text = std::string(text);
    for (const auto name : names) item->insert(item->children().size(), predefined(name));
    build.created.push_back(item);
    return item;
  };
  auto menu = std::make_shared<Item>(Kind::menu, next_id());
  for (auto& sub :
       {submenu("File", {"CloseWindow", "Separator", "Quit"}),
        submenu("Edit", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "Separator", "SelectAll"}),
        submenu("View", {"Fullscreen"}), submenu("Window", {"Minimize", "Maximize"}), submenu("Help", {"About"})}) {
    menu->insert(menu->children().size(), sub);
  }
  build.created.push_back(menu);
  register_created(build);
  return pair(*menu);
}

Reply MenuService::add_items(const Call& call, Where where) {
  auto menu = container(call);
  if (!menu) return std::unexpected(menu.error());
  auto elements = call.arg<std::vector<Json>>("items");
  if (!elements) return std::unexpected(elements.error());
  std::size_t position = where == Where::start ? 0 : (*menu)->children().size();
  if (where == Where::position) {
    auto at = call.arg<std::uint32_t>("position");
    if (!at) return std::unexpected(at.error());
    if (*at > (*menu)->children().size()) {
      return std::unexpected("position " + std::to_string(*at) + " is past the end of the menu, which has " +
                             std::to_string((*menu)->children().size()) + " items");
    }
    position = *at;
  }

  Item& into = **menu;
  Build build{call.command, "items", call.invoke.window_label, std::nullopt, call.invoke.webview_label, 0, {}};
  if (platform::WebView* webview = platform_.find_webview(call.invoke.webview_label))
    build.document = webview->document_id();
  const std::size_t depth = level(into);
  std::vector<ItemPtr> children;
  for (const Json& element : *elements) {
    auto child = build_element(element, depth, build);
    if (!child) return std::unexpected(std::move(child.error()));
    if (auto fits = into.can_hold(**child); !fits) return std::unexpected(std::move(fits.error()));
    children.push_back(std::move(*child));
  }
  for (std::size_t i = 0; i < children.size(); ++i) into.insert(position + i, children[i]);
  for (const auto& root : shown_roots()) {
    if (!is_within(into, *root)) continue;
    if (auto fits_shown = fits(*root); !fits_shown) {
      for (std::size_t i = 0; i < children.size(); ++i) (void)into.remove_at(position);
      return std::unexpected(std::move(fits_shown.error()));
    }
  }
  register_created(build);
  restructured(into);
  return Json(nullptr);
}

// ---------------------------------------------------------------------------------------------------- lookups

std::expected<ItemPtr, std::string> MenuService::lookup(const Call& call, std::uint32_t rid, Kind kind) const {
  auto item = resources_.get<Item>(call.invoke.window_label, rid);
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
  if (item && !(*item)->is_container()) return std::unexpected(article_name((*item)->kind()) + " has no items");
  return item;
}

std::expected<std::string, std::string> MenuService::window_arg(const Call& call) const {
  auto window = call.arg<std::optional<std::string>>("window");
  if (!window) return std::unexpected(window.error());
  std::string label = window->value_or(call.invoke.window_label);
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
  const auto position = (*menu)->position_of(**item);
  if (!position) return std::unexpected(std::string("the item is not in this menu"));
  (void)(*menu)->remove_at(*position);
  restructured(**menu);
  return Json(nullptr);
}

Reply MenuService::remove_at(const Call& call) {
  auto menu = container(call);
  if (!menu) return std::unexpected(menu.error());
  auto position = call.arg<std::uint32_t>("position");
  if (!position) return std::unexpected(position.error());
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
  if (auto size = fits(**menu); !size) return std::unexpected(size.error());
  std::optional<platform::LogicalPosition> point;
  if (*at) {
    double scale = platform_.find_window(*window)->scale_factor();
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    const double divisor = (*at)->physical ? scale : 1.0;
    point = platform::LogicalPosition{clamp_coordinate((*at)->x / divisor), clamp_coordinate((*at)->y / divisor)};
  }
  platform_.popup_menu(*window, describe_children(**menu), point, popup_activation(*menu));
  return Json(nullptr);
}

Reply MenuService::set_as_app_menu(const Call& call) {
  auto rid = call.arg<std::uint32_t>("rid");
  if (!rid) return std::unexpected(rid.error());
  auto menu = lookup(call, *rid, Kind::menu);
  if (!menu) return std::unexpected(menu.error());
  if (auto size = fits(**menu); !size) return std::unexpected(size.error());
  const ItemPtr previous = app_menu_.lock();
  app_menu_ = *menu;
  watch_release(**menu);
  keep_attached();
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
  auto& slot = window_menus_[*window];
  const ItemPtr previous = slot.lock();
  slot = *menu;
  watch_release(**menu);
  keep_attached();
  refresh(*window);
  return previous ? pair(*previous) : Json(nullptr);
}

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
  if (text->size() > max_text_bytes)
    return std::unexpected(invalid_args(call.command, "text", long_text_error(text->size())));
  (*item)->state.text = std::move(*text);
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
  std::optional<platform::MenuAccelerator> accelerator;
  if (*text) {
    auto parsed = parse_accelerator(**text);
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
    auto made = resolve_icon(**icon, call.invoke.window_label);
    if (!made) return std::unexpected(std::move(made.error()));
    resolved = std::move(*made);
  }
  (*item)->state.icon = std::move(resolved);
  changed(**item);
  return Json(nullptr);
}

// ------------------------------------------------------------------------------------------------ what is shown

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
  if (!wanted) wanted = app_menu_.lock();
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

// Only the changed submenu's items are built again where the platform can; a change at the top rebuilds the bar.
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
  if (ItemPtr app = app_menu_.lock()) attached.push_back(std::move(app));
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

// A shown menu went (closed, or its window's table dropped): the windows that showed it fall back.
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
  if (item->kind() == Kind::check) {
    item->state.checked = !item->state.checked;
    changed(*item);
  }
  if (item->channel) send(*item->channel, item->id());
}

void MenuService::send(const Channel& channel, const std::string& message) {
  platform::WebView* webview = platform_.find_webview(channel.webview);
  // The page that gave the channel is gone: its callback went with it.
  if (webview == nullptr || webview->document_id() != channel.document) return;
  const std::uint32_t index = next_index_[channel]++;
  const Json record = {{"index", index}, {"message", message}};
  webview->evaluate_script(answers::json_script(channel.callback, page_scripts::to_json_text(record)));
}

}  // namespace
}  // namespace menu

Service menu_service() {
  return Service{"menu", [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   auto service = std::make_shared<menu::MenuService>(env);
                   return RunningService{{}, [service](std::string_view command, Invoke& invoke, Responder& responder) {
                                           return service->handle(command, invoke, responder);
                                         }};
                 }};
}

}  // namespace velix::builtin
