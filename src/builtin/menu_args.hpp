// The menu service's argument types and their readers: item kinds, [rid, kind] references, icons,
// predefined items, positions, and the per-kind option keys.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "builtin/menu_model.hpp"
#include "platform/platform.hpp"
#include "support/json_args.hpp"

namespace velix::builtin::menu {

/// An existing item as pages pass it: [rid, kind].
struct ItemRef {
  std::uint32_t rid = 0;
  Kind kind = Kind::menu_item;
};

/// An icon before the image it names is looked up: a native icon name, an image resource id, encoded image bytes
/// or RGBA pixels.
struct IconArg {
  std::variant<std::string, std::uint32_t, Bytes, platform::MenuImage> value;
};

/// An image (the About item's icon): a resource id, encoded bytes or RGBA pixels.
struct ImageArg {
  std::variant<std::uint32_t, Bytes, platform::MenuImage> value;
};

/// A predefined item: which one, and the About item's facts (icon still to be looked up).
struct PredefinedArg {
  const Predefined* item = nullptr;
  std::optional<platform::AboutMetadata> about;
  std::optional<ImageArg> about_icon;
};

/// A point in a window's client area, logical or physical.
struct PositionArg {
  bool physical = false;
  double x = 0, y = 0;
};

/// The option keys a kind accepts in "new" (inline descriptions also take `handler`).
[[nodiscard]] std::span<const std::string_view> option_keys(Kind kind);
/// The kind of an inline description, from its keys: `item` Predefined, `checked` Check, `items` Submenu,
/// `icon` Icon, otherwise MenuItem.
[[nodiscard]] Kind inline_kind(const Json& object);
/// Refuses a key of `object` that is not in `allowed` with "unknown field `x`, expected one of `a`, `b`".
[[nodiscard]] std::expected<void, std::string> only_fields(const Json& object,
                                                           std::span<const std::string_view> allowed);
/// The struct name the reader's texts use for a kind's options ("MenuItemOptions", …).
[[nodiscard]] std::string_view options_struct(Kind kind);

}  // namespace velix::builtin::menu

namespace velix {

template <>
struct ArgReader<builtin::menu::Kind> {
  static constexpr std::string_view expectation() { return "a menu item kind"; }
  [[nodiscard]] static std::expected<builtin::menu::Kind, std::string> read(const Json& value);
};

template <>
struct ArgReader<builtin::menu::ItemRef> {
  static constexpr std::string_view expectation() { return "a tuple of size 2"; }
  [[nodiscard]] static std::expected<builtin::menu::ItemRef, std::string> read(const Json& value);
};

/// Untagged: a native icon name, a resource id, a byte array or {rgba, width, height}; anything else gives
/// "data did not match any variant of untagged enum Icon".
template <>
struct ArgReader<builtin::menu::IconArg> {
  static constexpr std::string_view expectation() { return "an icon"; }
  [[nodiscard]] static std::expected<builtin::menu::IconArg, std::string> read(const Json& value);
};

template <>
struct ArgReader<builtin::menu::ImageArg> {
  static constexpr std::string_view expectation() { return "an image"; }
  [[nodiscard]] static std::expected<builtin::menu::ImageArg, std::string> read(const Json& value);
};

/// "Copy", {"Copy": null}, "About" or {"About": {name, version, …}}.
template <>
struct ArgReader<builtin::menu::PredefinedArg> {
  static constexpr std::string_view expectation() { return "enum PredefinedMenuItem"; }
  [[nodiscard]] static std::expected<builtin::menu::PredefinedArg, std::string> read(const Json& value);
};

/// {"Logical": {x, y}} or {"Physical": {x, y}}.
template <>
struct ArgReader<builtin::menu::PositionArg> {
  static constexpr std::string_view expectation() { return "enum Position"; }
  [[nodiscard]] static std::expected<builtin::menu::PositionArg, std::string> read(const Json& value);
};

}  // namespace velix
