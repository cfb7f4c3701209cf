// The "menu" service: its start, and how items are made (from options, from inline descriptions and as the
// default menu) with the icons they carry.
#include "builtin/menu_service.hpp"

#include <memory>

#include "builtin/builtins.hpp"
#include "builtin/menu_accelerator.hpp"

namespace velix::builtin {
namespace menu {
namespace {

// Builds menu items for pages and resolves the icons they carry. Each request fills a Build, which
// holds the wording of refusals, the target window and the list of items made so far. build_new
// and build_element call each other to walk nested descriptions, while icons go through
// resolve_icon, resolve_image and checked_image. Items enter the window's resource table only in
// register_created, after the whole tree has passed its checks, so a refused request registers
// none of them. Answers that carry a rid must therefore be formed after that call.
constexpr std::string_view encoded_icon_text =
    "icons from encoded image bytes need image decoding, which this build leaves out; give the icon as an image "
    "resource or as {rgba, width, height}";

std::expected<std::shared_ptr<const platform::MenuImage>, std::string> checked_image(platform::MenuImage image) {
  if (image.width == 0 || image.height == 0) return std::unexpected(std::string("an icon needs at least one pixel"));
  if (image.width > max_icon_side || image.height > max_icon_side) {
    return std::unexpected("icons are at most " + std::to_string(max_icon_side) + " x " +
                           std::to_string(max_icon_side) + " pixels");
  }
  // Widening the width first makes the product a size_t calculation; the side limits above have
  // already bounded it. A 16 x 16 icon needs 16 * 16 * 4 = 1024 bytes, and both shorter and longer
  // data are refused.
  const std::size_t needed = std::size_t{image.width} * image.height * 4;
  if (image.rgba.size() != needed) {
    return std::unexpected("the icon's rgba data has " + std::to_string(image.rgba.size()) + " bytes, but a " +
                           std::to_string(image.width) + " x " + std::to_string(image.height) + " image needs " +
                           std::to_string(needed));
  }
  return std::make_shared<const platform::MenuImage>(std::move(image));
}

}  // namespace

// Makes one item and, for a container, its children through build_element, which comes back here
// one level deeper. `depth` is the level of the item being made, 1 for a top-level "new". Reader
// refusals go through build.refuse, which adds the command and key; errors from icons and children
// are passed on as they are.
std::expected<ItemPtr, std::string> MenuService::build_new(const Json& options, Kind kind, std::size_t depth,
                                                           bool is_inline, Build& build) {
  // Null options read as an object with no fields, so each optional setting takes its default. The
  // object is static because `object` is only a reference.
  static const Json empty = Json::object();
  const Json& object = options.is_null() ? empty : options;
  // Containers are checked before their items are read, so a deep description stops at the bound.
  if ((kind == Kind::menu || kind == Kind::submenu) && depth > max_depth)
    return std::unexpected("menus nest at most " + std::to_string(max_depth) + " levels deep");
  auto fields = StructFields::open(object, options_struct(kind));
  if (!fields) return std::unexpected(build.refuse(fields.error()));
  {
    std::vector<std::string_view> allowed(option_keys(kind).begin(), option_keys(kind).end());
    // Only an inline description may name its own handler; for "new" the handler is a separate
    // argument of the call.
    if (is_inline) allowed.push_back("handler");
    if (auto known = only_fields(object, allowed); !known) return std::unexpected(build.refuse(known.error()));
  }
  // Takes the field's type from the optional it fills. An absent field leaves the slot empty, so
  // defaults can be chosen later.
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
  // All reads run, left to right, before the loop looks at any result; with several bad fields,
  // the first in this list is the one reported.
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

  // A number is drawn from the id counter only when the page gave no id. A given id is not
  // compared with those of other items here.
  auto made = std::make_shared<Item>(kind, id ? std::move(*id) : next_id());
  Item& item = *made;
  if (predefined) {
    item.action = predefined->item->action;
    if (predefined->about) {
      // The metadata stays writable through this pointer until its icon is in place, and only then
      // is it handed to the item.
      auto about = std::make_shared<platform::AboutMetadata>(std::move(*predefined->about));
      if (predefined->about_icon) {
        auto image = resolve_image(*predefined->about_icon, build.window);
        if (!image) return std::unexpected(std::move(image.error()));
        about->icon = std::move(*image);
      }
      item.about = std::move(about);
    }
    // item.about must be set before this line, because the predefined text may be worded from it;
    // it is null for items without metadata.
    item.state.text = text ? *text : predefined_text(*predefined->item, item.about.get());
    item.state.accelerator = predefined->item->accelerator;
  } else {
    item.state.text = text.value_or("");
  }
  item.state.enabled = enabled.value_or(true);
  item.state.checked = checked.value_or(false);
  // This has to follow the predefined branch, so that a shortcut from the options replaces the
  // predefined one.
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
    item.channel = PageChannel{build.webview, build.document, handler->callback};
  } else {
    // Without its own handler an item takes the request's channel. "new" sets one, but add_items
    // leaves it empty, so items described there without a handler get no channel.
    item.channel = build.channel;
  }

  if (item.is_container()) {
    auto items = fields->optional<std::vector<Json>>("items");
    if (!items) return std::unexpected(build.refuse(items.error()));
    for (const Json& element : items->value_or(std::vector<Json>{})) {
      auto child = build_element(element, depth, build);
      if (!child) return std::unexpected(std::move(child.error()));
      // The child is complete by now, so the container can judge it by its kind and contents. A
      // refusal abandons the whole tree before anything is registered.
      if (auto fits = item.can_hold(**child); !fits) return std::unexpected(std::move(fits.error()));
      item.insert(item.children().size(), std::move(*child));
    }
  }
  // Children were added during the loop above, so a container always comes after the items newly
  // made for it: a submenu with two inline items is listed as item, item, submenu.
  build.created.push_back(made);
  return made;
}

// An array refers to an existing item and an object describes a new one; other values are refused.
// `parent_depth` is the level of the container that will receive the result.
std::expected<ItemPtr, std::string> MenuService::build_element(const Json& value, std::size_t parent_depth,
                                                               Build& build) {
  if (is_sequence(value)) {
    auto ref = read_value<ItemRef>(value);
    if (!ref) return std::unexpected(build.refuse(ref.error()));
    auto existing = resources_.get<Item>(build.window, ref->rid);
    // A rid that exists under another kind gets the same answer as an unknown rid.
    if (!existing || existing->kind() != ref->kind) return std::unexpected(invalid_resource_text(ref->rid));
    if (existing->kind() == Kind::menu) return std::unexpected(std::string("a Menu cannot be an item of another menu"));
    // A referenced item brings its own nested levels along: under a parent at level 2, a submenu
    // of height 3 reaches level 5, and that sum is what must stay within the bound.
    if (parent_depth + height(*existing) > max_depth)
      return std::unexpected("menus nest at most " + std::to_string(max_depth) + " levels deep");
    // It is not added to build.created, since it already has a rid and registering it again would
    // give it a second one.
    return existing;
  }
  if (value.is_object()) return build_new(value, inline_kind(value), parent_depth + 1, true, build);
  return std::unexpected(build.refuse(invalid_type(value, "an item as [rid, kind] or an item's options")));
}

// A string is kept as a native icon name without pixels. The other forms are moved into an
// ImageArg, so that menu icons and about icons share the same checks.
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
      // Images are compared by identity, not by rid. An entry whose image is gone locks to null
      // and cannot match, because `stored` is not null here.
      if (shared.image.lock() != stored) continue;
      if (auto pixels = shared.pixels.lock()) return pixels;
    }
    auto pixels = checked_image(platform::MenuImage{stored->rgba, stored->width, stored->height});
    // Only pixels that passed the checks are remembered, through weak pointers, so the list keeps
    // neither image nor pixels alive. A second icon from the same image gets the first one's
    // pointer while that is still in use.
    if (pixels) icon_pixels_.push_back(SharedPixels{stored, *pixels});
    return pixels;
  }
  if (const auto* rgba = std::get_if<platform::MenuImage>(&image.value)) return checked_image(*rgba);
  return std::unexpected(std::string(encoded_icon_text));
}

// Gives each new item its rid and window, in the order the items were made. Clearing the list
// keeps a repeated call from registering them twice.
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
  build.channel = page_channel(platform_, call.invoke.webview_label, handler->callback);
  // Inline handlers are bound to build.document, so it must be set before build_new runs.
  build.document = build.channel->document;
  auto item = build_new(options->value_or(Json()), *kind, 1, false, build);
  if (!item) return std::unexpected(std::move(item.error()));
  register_created(build);
  return pair(**item);
}

Reply MenuService::create_default(const Call& call) {
  Build build{call.command, "", call.invoke.window_label, std::nullopt, call.invoke.webview_label, 0, {}};
  const auto predefined = [&](std::string_view name) {
    auto item = std::make_shared<Item>(Kind::predefined, next_id());
    // The result is used without a null check, so each name listed below must be one that
    // find_predefined knows.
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
  // The braces are evaluated left to right, so items are made in display order, each submenu after
  // its entries. That gives 15 entries, 5 submenus and the menu, 21 registrations in all.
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
    // A position equal to the size is allowed and appends: a menu with 3 items accepts 0 to 3.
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
  // Every child is built and checked before the first one is inserted, so a bad element leaves the
  // menu's list as it was.
  for (const Json& element : *elements) {
    auto child = build_element(element, depth, build);
    if (!child) return std::unexpected(std::move(child.error()));
    if (auto fits = into.can_hold(**child); !fits) return std::unexpected(std::move(fits.error()));
    children.push_back(std::move(*child));
  }
  // Adding i keeps the given order: A and B inserted at 1 into x, y give x, A, B, y.
  for (std::size_t i = 0; i < children.size(); ++i) into.insert(position + i, children[i]);
  // A menu on show has limits of its own, which can only be checked with the new items in place;
  // hence the insertion first and the undo on refusal.
  for (const auto& root : shown_roots()) {
    if (!is_within(into, *root)) continue;
    if (auto fits_shown = fits(*root); !fits_shown) {
      // The index stays the same because each removal moves the next added item into that place.
      for (std::size_t i = 0; i < children.size(); ++i) (void)into.remove_at(position);
      return std::unexpected(std::move(fits_shown.error()));
    }
  }
  // Registration waits until no check can fail any more, and comes before restructured so that the
  // new items have their rids by then.
  register_created(build);
  restructured(into);
  return Json(nullptr);
}

}  // namespace menu

// The handler's captured shared_ptr keeps the service alive as long as the handler exists. The
// service holds references to the environment's platform, resources and context, which must
// outlive it.
Service menu_service(const BuiltinHooks&) {
  return Service{"menu", [](ServiceEnv& env) -> std::expected<RunningService, std::string> {
                   auto service = std::make_shared<menu::MenuService>(env);
                   return RunningService{{}, [service](std::string_view command, Invoke& invoke, Responder& responder) {
                                           return service->handle(command, invoke, responder);
                                         }};
                 }};
}

}  // namespace velix::builtin
