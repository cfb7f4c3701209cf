// Readers of the menu service's arguments, worded as the page's JSON reader words its refusals.
#include "builtin/menu_args.hpp"

#include <algorithm>
#include <array>

#include "url/url.hpp"

namespace velix::builtin::menu {
namespace {

// Turns the JSON arguments of menu calls into typed values, or into the refusal text a page sees.
// Helpers keyed by Kind give the fields and struct name of each sort of item, and only_fields
// refuses any field outside such a list. The ArgReader specialisations build on each other through
// read_value and StructFields: an item reference reads its Kind, and the About item reads an
// ImageArg for its icon. Readers return the first error they meet, while the image forms are tried
// in turn and share one general refusal. Nothing here looks up a resource id; ids are passed on as
// numbers.
constexpr std::array<std::string_view, 2> menu_keys{"id", "items"};
constexpr std::array<std::string_view, 4> item_keys{"id", "text", "enabled", "accelerator"};
constexpr std::array<std::string_view, 5> check_keys{"id", "text", "checked", "enabled", "accelerator"};
constexpr std::array<std::string_view, 5> icon_keys{"id", "text", "icon", "enabled", "accelerator"};
constexpr std::array<std::string_view, 5> submenu_keys{"id", "text", "enabled", "items", "icon"};
constexpr std::array<std::string_view, 2> predefined_keys{"item", "text"};

// Must stay in step with read_about: a field read there but absent here is refused as unknown
// before it is read.
constexpr std::array<std::string_view, 11> about_keys{"name",         "version",   "shortVersion", "authors",
                                                      "comments",     "copyright", "license",      "website",
                                                      "websiteLabel", "credits",   "icon"};

// The wording depends on the count: two names give "expected `id` or `items`", three or more give
// "expected one of" and a comma-separated list.
std::string field_list(std::span<const std::string_view> names) {
  if (names.empty()) return "there are no fields";
  // Appended rather than "`" + std::string(n): GCC 12 reports a false overlap (-Wrestrict) in the insert that
  // operator+ does.
  const auto quoted = [](std::string_view n) {
    std::string out(1, '`');
    out.append(n).push_back('`');
    return out;
  };
  if (names.size() == 1) return "expected " + quoted(names[0]);
  if (names.size() == 2) return "expected " + quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

// Plain reads of the three image forms; nullopt when `value` is none of them.
std::optional<std::uint32_t> as_rid(const Json& value) {
  // The error text is dropped on purpose here and in the next two helpers, since a mismatch only
  // means that the caller should try another form.
  auto rid = read_value<std::uint32_t>(value);
  return rid ? std::optional(*rid) : std::nullopt;
}

// One element that does not read as a byte makes the whole sequence fail; no partial result is
// returned.
std::optional<Bytes> as_bytes(const Json& value) {
  if (!is_sequence(value)) return std::nullopt;
  auto bytes = read_value<std::vector<std::uint8_t>>(value);
  return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
}

// All three fields must be present and well typed, or the value does not count as this form.
std::optional<platform::MenuImage> as_rgba(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto fields = StructFields::open(value, "Rgba");
  if (!fields) return std::nullopt;
  auto rgba = fields->required<std::vector<std::uint8_t>>("rgba");
  auto width = fields->required<std::uint32_t>("width");
  auto height = fields->required<std::uint32_t>("height");
  if (!rgba || !width || !height) return std::nullopt;
  return platform::MenuImage{std::move(*rgba), *width, *height};
}

}  // namespace

// The spans point at constants with static storage, so callers may keep them. A new Kind needs a
// case here and in options_struct; without one it would get the plain menu item's answer.
std::span<const std::string_view> option_keys(Kind kind) {
  switch (kind) {
    case Kind::menu:
      return menu_keys;
    case Kind::menu_item:
      return item_keys;
    case Kind::check:
      return check_keys;
    case Kind::icon:
      return icon_keys;
    case Kind::submenu:
      return submenu_keys;
    case Kind::predefined:
      return predefined_keys;
  }
  return item_keys;
}

// The first matching field decides, so the order matters. A submenu may carry an icon too, so
// {"items": [], "icon": 5} must meet the "items" test before the "icon" test. Only a field's
// presence counts, not its value.
Kind inline_kind(const Json& object) {
  if (object.contains("item")) return Kind::predefined;
  if (object.contains("checked")) return Kind::check;
  if (object.contains("items")) return Kind::submenu;
  if (object.contains("icon")) return Kind::icon;
  return Kind::menu_item;
}

// Stops at the first unknown field. For a plain item, `txt` gives "unknown field `txt`, expected
// one of `id`, `text`, `enabled`, `accelerator`".
std::expected<void, std::string> only_fields(const Json& object, std::span<const std::string_view> allowed) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (const auto name : allowed) known = known || name == it.key();
    if (!known) return std::unexpected("unknown field `" + it.key() + "`, " + field_list(allowed));
  }
  return {};
}

std::string_view options_struct(Kind kind) {
  switch (kind) {
    case Kind::menu:
      return "MenuOptions";
    case Kind::menu_item:
      return "MenuItemOptions";
    case Kind::check:
      return "CheckMenuItemOptions";
    case Kind::icon:
      return "IconMenuItemOptions";
    case Kind::submenu:
      return "SubmenuOptions";
    case Kind::predefined:
      return "PredefinedMenuItemOptions";
  }
  return "MenuItemOptions";
}

}  // namespace velix::builtin::menu

namespace velix {

using namespace builtin::menu;  // NOLINT: the readers name many of its types

std::expected<Kind, std::string> ArgReader<Kind>::read(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, expectation()));
  const auto& name = value.get_ref<const std::string&>();
  const auto names = kind_names();
  // The index becomes the enum value, so kind_names() must list the names in the order of Kind's
  // enumerators, counted from zero. The match is exact, including case.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<Kind>(i);
  return std::unexpected(unknown_variant(name, names));
}

std::expected<ItemRef, std::string> ArgReader<ItemRef>::read(const Json& value) {
  // A byte run is turned into plain JSON and read again, so the checks below apply to it as to any
  // other value.
  if (is_byte_run(value)) return read(plain_json(value));
  if (!value.is_array()) return std::unexpected(invalid_type(value, expectation()));
  // The exact length makes both index reads below valid. The id is read first, so its error wins
  // when both elements are wrong.
  if (value.size() != 2)
    return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2");
  auto rid = read_value<std::uint32_t>(value[0]);
  if (!rid) return std::unexpected(std::move(rid.error()));
  auto kind = read_value<Kind>(value[1]);
  if (!kind) return std::unexpected(std::move(kind.error()));
  return ItemRef{*rid, *kind};
}

// Both readers fill one result in place (every return names it), so no IconArg or ImageArg is moved out of a
// temporary: GCC 12 cannot see that a moved-from variant's unused alternatives are never read.
std::expected<IconArg, std::string> ArgReader<IconArg>::read(const Json& value) {
  // Starts as a success holding a default IconArg; each branch below either fills its value or
  // replaces the whole result with an error.
  std::expected<IconArg, std::string> out;
  // A string can only be a native icon's name, matched exactly; an unknown one is refused without
  // trying the other forms.
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    const auto names = native_icon_names();
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      out->value.emplace<std::string>(name);
    } else {
      out = std::unexpected(no_untagged_variant("Icon"));
    }
  } else if (auto rid = as_rid(value)) {
    out->value.emplace<std::uint32_t>(*rid);
  } else if (auto bytes = as_bytes(value)) {
    out->value.emplace<Bytes>(std::move(*bytes));
  } else if (auto rgba = as_rgba(value)) {
    out->value.emplace<platform::MenuImage>(std::move(*rgba));
  } else {
    out = std::unexpected(no_untagged_variant("Icon"));
  }
  return out;
}

// Takes the same forms as IconArg except for names, so there is no branch for strings.
std::expected<ImageArg, std::string> ArgReader<ImageArg>::read(const Json& value) {
  std::expected<ImageArg, std::string> out;
  if (auto rid = as_rid(value)) {
    out->value.emplace<std::uint32_t>(*rid);
  } else if (auto bytes = as_bytes(value)) {
    out->value.emplace<Bytes>(std::move(*bytes));
  } else if (auto rgba = as_rgba(value)) {
    out->value.emplace<platform::MenuImage>(std::move(*rgba));
  } else {
    out = std::unexpected(no_untagged_variant("Image"));
  }
  return out;
}

namespace {

// Holds views, not copies, so the names in predefined_items() must outlive the returned list.
std::vector<std::string_view> predefined_names() {
  std::vector<std::string_view> names;
  for (const auto& p : predefined_items()) names.push_back(p.name);
  return names;
}

std::expected<PredefinedArg, std::string> read_about(const Json& value) {
  PredefinedArg out;
  out.item = find_predefined("About");
  // Null means an About item without metadata: the item is set, while the metadata and icon stay
  // empty.
  if (value.is_null()) return out;
  auto fields = StructFields::open(value, "AboutMetadata");
  if (!fields) return std::unexpected(std::move(fields.error()));
  if (auto known = only_fields(value, about_keys); !known) return std::unexpected(std::move(known.error()));
  platform::AboutMetadata about;
  // The slots point into the local `about`, so it must not be moved from until the loop below has
  // filled them.
  const std::pair<std::string_view, std::optional<std::string>*> texts[] = {
      {"name", &about.name},
      {"version", &about.version},
      {"shortVersion", &about.short_version},
      {"comments", &about.comments},
      {"copyright", &about.copyright},
      {"license", &about.license},
      {"website", &about.website},
      {"websiteLabel", &about.website_label},
      {"credits", &about.credits},
  };
  for (const auto& [key, slot] : texts) {
    // Two layers: the outer one carries a type error, the inner one is empty when the field was
    // not given, which leaves the slot empty.
    auto text = fields->optional<std::string>(key);
    if (!text) return std::unexpected(std::move(text.error()));
    *slot = std::move(*text);
  }
  // The about dialog hands its link to the desktop, which opens any scheme (file:, smb:, custom handlers).
  if (about.website) {
    auto parsed = url::parse(*about.website);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https"))
      return std::unexpected(std::string("the About item's website must be an http: or https: URL"));
    // The parser's own serialisation replaces the page's text, so the dialog gets the URL whose
    // scheme was checked.
    about.website = parsed->href();
  }
  auto authors = fields->optional<std::vector<std::string>>("authors");
  if (!authors) return std::unexpected(std::move(authors.error()));
  // A missing list becomes an empty one, so authors, unlike the texts above, do not tell absent
  // from empty.
  about.authors = authors->value_or(std::vector<std::string>{});
  auto icon = fields->optional<ImageArg>("icon");
  if (!icon) return std::unexpected(std::move(icon.error()));
  out.about = std::move(about);
  // Kept beside the metadata in its argument form, because it may be a resource id and this reader
  // has no resource table to look it up in.
  out.about_icon = std::move(*icon);
  return out;
}

}  // namespace

// Accepts a bare name such as "About", or an object with that name as its single key, as in
// {"About": {"name": "Demo"}}. Only the object form can carry metadata.
std::expected<PredefinedArg, std::string> ArgReader<PredefinedArg>::read(const Json& value) {
  const auto names = predefined_names();
  const auto named = [&](const std::string& name) -> std::expected<const Predefined*, std::string> {
    if (const Predefined* p = find_predefined(name)) return p;
    return std::unexpected(unknown_variant(name, names));
  };
  if (value.is_string()) {
    auto p = named(value.get_ref<const std::string&>());
    if (!p) return std::unexpected(std::move(p.error()));
    return PredefinedArg{*p, std::nullopt, std::nullopt};
  }
  // Exactly one member is required, which also makes reading begin() below valid.
  if (!value.is_object() || value.size() != 1) return std::unexpected(invalid_type(value, expectation()));
  const auto first = value.begin();
  const std::string& name = first.key();
  const Json& inner = first.value();
  auto p = named(name);
  if (!p) return std::unexpected(std::move(p.error()));
  // Chosen by the item's action rather than its name; the other items take no data.
  if ((*p)->action == platform::MenuAction::about) return read_about(member_value(inner));
  // Any other item written as an object must hold null, and then means the same as its bare name.
  if (!member_value(inner).is_null()) return std::unexpected(invalid_type(member_value(inner), "unit variant"));
  return PredefinedArg{*p, std::nullopt, std::nullopt};
}

// {"Logical": {"x": 10, "y": 20.5}} becomes {false, 10.0, 20.5}; the flag is true only for
// "Physical".
std::expected<PositionArg, std::string> ArgReader<PositionArg>::read(const Json& value) {
  static constexpr std::array<std::string_view, 2> variants{"Physical", "Logical"};
  if (!value.is_object() || value.size() != 1) return std::unexpected(invalid_type(value, expectation()));
  const auto first = value.begin();
  const std::string& name = first.key();
  const Json& inner = first.value();
  // Once this passes, the name is one of two, so the later comparisons with "Physical" can treat
  // everything else as logical.
  if (name != variants[0] && name != variants[1]) return std::unexpected(unknown_variant(name, variants));
  auto fields = StructFields::open(member_value(inner), name == "Physical" ? "PhysicalPosition" : "LogicalPosition");
  if (!fields) return std::unexpected(std::move(fields.error()));
  auto x = fields->required<double>("x");
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = fields->required<double>("y");
  if (!y) return std::unexpected(std::move(y.error()));
  return PositionArg{name == "Physical", *x, *y};
}

}  // namespace velix
