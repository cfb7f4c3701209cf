// Native menus on GTK 3: widgets built from the core's entries, kept current by id, and the predefined jobs.
#include "platform/gtk/menus.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "platform/gtk/errors.hpp"
#include "platform/gtk/webview.hpp"
#include "platform/gtk/window.hpp"

namespace velix::platform::gtk {

namespace detail {

// Logical pixels: `icon_surface` multiplies this by the scale to get the device pixels it draws,
// so 2x gives 32.
constexpr int menu_icon_size = 16;
// An upper limit for the longer side, not a fixed size: `pixbuf_of` does not enlarge with its
// default `most`, so a 48-pixel logo stays at 48.
constexpr int about_logo_size = 128;

// One translation from a native icon name to a themed one. The second field is a C string because
// it goes straight to the toolkit, which needs the terminating null.
struct IconName {
  std::string_view native;
  const char* freedesktop;
};

// Names from the freedesktop Icon Naming Specification (and the common theme names beside it) where one means
// the same thing; the rest show no icon.
constexpr std::array icon_names{
    IconName{"Add", "list-add"},
    IconName{"Advanced", "preferences-other"},
    IconName{"Bluetooth", "bluetooth"},
    IconName{"Bookmarks", "user-bookmarks"},
    IconName{"Caution", "dialog-warning"},
    IconName{"Computer", "computer"},
    IconName{"EnterFullScreen", "view-fullscreen"},
    IconName{"Everyone", "system-users"},
    IconName{"ExitFullScreen", "view-restore"},
    IconName{"Folder", "folder"},
    IconName{"FolderSmart", "folder-saved-search"},
    IconName{"FontPanel", "preferences-desktop-font"},
    IconName{"GoLeft", "go-previous"},
    IconName{"GoRight", "go-next"},
    IconName{"Home", "user-home"},
    IconName{"Info", "dialog-information"},
    IconName{"LockLocked", "changes-prevent"},
    IconName{"LockUnlocked", "changes-allow"},
    IconName{"Network", "network-workgroup"},
    IconName{"PreferencesGeneral", "preferences-system"},
    IconName{"Refresh", "view-refresh"},
    IconName{"RefreshFreestanding", "view-refresh"},
    IconName{"Remove", "list-remove"},
    IconName{"Share", "emblem-shared"},
    IconName{"StatusAvailable", "user-available"},
    IconName{"StatusNone", "user-offline"},
    IconName{"StatusPartiallyAvailable", "user-away"},
    IconName{"StatusUnavailable", "user-busy"},
    IconName{"StopProgress", "process-stop"},
    IconName{"StopProgressFreestanding", "process-stop"},
    IconName{"TrashEmpty", "user-trash"},
    IconName{"TrashFull", "user-trash-full"},
    IconName{"User", "avatar-default"},
    IconName{"UserAccounts", "system-users"},
    IconName{"UserGroup", "system-users"},
    IconName{"UserGuest", "avatar-default"},
};

// Pairs an accelerator's key name with the name `gdk_keyval_from_name` knows for it.
struct KeyName {
  std::string_view key;
  const char* gdk;
};

// Letters, digits and function keys are not listed, since `gdk_accelerator` derives those itself.
// A key missing both here and there gets no accelerator.
constexpr std::array key_names{
    KeyName{"Enter", "Return"},
    KeyName{"Tab", "Tab"},
    KeyName{"Space", "space"},
    KeyName{"Backspace", "BackSpace"},
    KeyName{"Delete", "Delete"},
    KeyName{"Escape", "Escape"},
    KeyName{"Insert", "Insert"},
    KeyName{"Home", "Home"},
    KeyName{"End", "End"},
    KeyName{"PageUp", "Page_Up"},
    KeyName{"PageDown", "Page_Down"},
    KeyName{"Up", "Up"},
    KeyName{"Down", "Down"},
    KeyName{"Left", "Left"},
    KeyName{"Right", "Right"},
    KeyName{"+", "plus"},
    KeyName{"-", "minus"},
    KeyName{"=", "equal"},
    KeyName{",", "comma"},
    KeyName{".", "period"},
    KeyName{"/", "slash"},
    KeyName{";", "semicolon"},
    KeyName{"'", "apostrophe"},
    KeyName{"[", "bracketleft"},
    KeyName{"]", "bracketright"},
    KeyName{"\\", "backslash"},
    KeyName{"`", "grave"},
};

// Pixels scaled to fit `size` × `size`, keeping their proportions, and grown by at most `most`.
ObjectPtr<GdkPixbuf> pixbuf_of(const MenuImage& image, int size, double most = 1.0) {
  // Rejects an image whose byte count does not match its sides, since the pixbuf would otherwise
  // read past the buffer: 64 × 32 needs exactly 8192 bytes. The side limits come first, ahead of
  // the narrowing to int below, and widening `width` to size_t keeps the product from wrapping in
  // 32 bits.
  if (image.width == 0 || image.height == 0 || image.width > max_icon_side || image.height > max_icon_side ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return nullptr;
  // Borrowed, not copied: the pixels are only read by the scaling below.
  const BytesPtr bytes(g_bytes_new_static(image.rgba.data(), image.rgba.size()));
  // Eight bits per channel with alpha, and rows of `width * 4` bytes without padding, which is the
  // layout the size check above has established.
  const ObjectPtr<GdkPixbuf> full(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  // The longer side decides, so both sides fit. For `size` 16, a 64 × 32 image gets the scale 0.25
  // and becomes 16 × 8; a 10 × 10 image would get 1.6 but is held at `most`, 1.0 by default.
  const double scale = std::min(most, static_cast<double>(size) / std::max(image.width, image.height));
  // At least one pixel, because a very flat image would round to nothing: 200 × 1 at `size` 16 has
  // the scale 0.08, so its height rounds to 0 and is raised to 1.
  const int width = std::max(1, static_cast<int>(std::lround(image.width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(image.height * scale)));
  // The scaled pixbuf has pixels of its own, so it may outlive `image` and the borrowed bytes.
  return ObjectPtr<GdkPixbuf>(gdk_pixbuf_scale_simple(full.get(), width, height, GDK_INTERP_BILINEAR));
}

}  // namespace detail

// Turns the "&" notation for a mnemonic into GTK's "_" notation: "Save &As" becomes "Save _As",
// "R&&D" becomes "R&D" and "a_b" becomes "a__b". A lone "&" at the very end has nothing to mark
// and stays as it is.
std::string mnemonic_label(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      // GTK shows a doubled underscore as one literal underscore; a single one would mark the next
      // character as the mnemonic.
      out += "__";
    } else if (c == '&' && i + 1 < text.size()) {
      // Steps onto the character after "&", so the loop does not read it a second time.
      ++i;
      // "&&" is one literal "&"; "&x" marks x.
      if (text[i] == '&')
        out += '&';
      else
        out.append(1, '_').append(1, text[i]);
    } else {
      out += c;
    }
  }
  return out;
}

// Returns nullptr when the image is malformed or cannot be scaled or drawn; `set_icon` then tries
// the named icon instead.
IconSurface icon_surface(const MenuImage& image, int scale) {
  // Keeps the pixel size bounded: 0 is treated as 1 and 20 as 8, so a surface is at most 128
  // device pixels on a side.
  scale = std::clamp(scale, 1, 8);
  // A small image keeps its logical size: it grows with the scale rather than shrinking on a 2x screen.
  const auto pixbuf = detail::pixbuf_of(image, detail::menu_icon_size * scale, scale);
  if (!pixbuf) return nullptr;
  IconSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gdk_pixbuf_get_width(pixbuf.get()),
                                                 gdk_pixbuf_get_height(pixbuf.get())));
  // Cairo reports a failed allocation through the status of a non-null error surface, so testing
  // the pointer would miss it.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_t* paint = cairo_create(surface.get());
  gdk_cairo_set_source_pixbuf(paint, pixbuf.get(), 0, 0);
  cairo_paint(paint);
  cairo_destroy(paint);
  // Set after painting, so that the pixbuf's pixels land one to one on the surface. From here on a
  // surface of 32 pixels at scale 2 measures 16 logical pixels.
  cairo_surface_set_device_scale(surface.get(), scale, scale);
  return surface;
}

namespace detail {

// Shows the dialog and returns at once; no nested loop runs. Without metadata the dialog keeps
// GTK's defaults, and without a parent it stands alone.
void show_about(GtkWindow* parent, const AboutMetadata* about) {
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* box = GTK_ABOUT_DIALOG(dialog);
  if (about != nullptr) {
    if (about->name) gtk_about_dialog_set_program_name(box, about->name->c_str());
    if (about->version) gtk_about_dialog_set_version(box, about->version->c_str());
    if (about->comments) gtk_about_dialog_set_comments(box, about->comments->c_str());
    if (about->copyright) gtk_about_dialog_set_copyright(box, about->copyright->c_str());
    if (about->license) gtk_about_dialog_set_license(box, about->license->c_str());
    if (about->website) gtk_about_dialog_set_website(box, about->website->c_str());
    if (about->website_label) gtk_about_dialog_set_website_label(box, about->website_label->c_str());
    if (!about->authors.empty()) {
      std::vector<const gchar*> authors;
      for (const auto& author : about->authors) authors.push_back(author.c_str());
      // The setter reads up to a null pointer and copies the strings, so this temporary vector may
      // go right after the call.
      authors.push_back(nullptr);
      gtk_about_dialog_set_authors(box, authors.data());
    }
    if (about->credits) {
      const gchar* people[] = {about->credits->c_str(), nullptr};
      gtk_about_dialog_add_credit_section(box, "Credits", people);
    }
    if (about->icon) {
      // A malformed icon yields no pixbuf, and the dialog then keeps its default logo.
      if (auto logo = pixbuf_of(*about->icon, about_logo_size)) gtk_about_dialog_set_logo(box, logo.get());
    }
  }
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  // Swapped, so the handler gets the dialog itself as its argument. Any response, closing
  // included, destroys it, and nothing else here keeps a pointer to it.
  g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
  gtk_widget_show(dialog);
}

}  // namespace detail

// Returns nullptr for a name without a counterpart. The result points at a literal and needs no
// freeing.
const char* freedesktop_icon_name(std::string_view native) {
  for (const auto& name : detail::icon_names)
    if (name.native == native) return name.freedesktop;
  return nullptr;
}

// Translates the core's key and modifiers for GTK. A keyval of 0 means no accelerator, and callers
// test only that, so the modifier mask may still be set for an unknown key.
std::pair<guint, GdkModifierType> gdk_accelerator(const MenuAccelerator& accelerator) {
  guint keyval = 0;
  if (accelerator.key.size() == 1 && g_ascii_isalnum(accelerator.key.front())) {
    // GTK accelerators use the lower-case keyval with Shift in the mask: "S" with ctrl and shift
    // becomes the keyval of "s" with GDK_CONTROL_MASK and GDK_SHIFT_MASK.
    const char name[] = {g_ascii_tolower(accelerator.key.front()), '\0'};
    keyval = gdk_keyval_from_name(name);
  } else if (accelerator.key.size() >= 2 && accelerator.key.front() == 'F' && g_ascii_isdigit(accelerator.key[1])) {
    // "F5" goes through unchanged, because GDK uses the same names for function keys. A plain "F"
    // has already been taken as a letter above.
    keyval = gdk_keyval_from_name(accelerator.key.c_str());
  } else {
    for (const auto& name : detail::key_names)
      if (name.key == accelerator.key) keyval = gdk_keyval_from_name(name.gdk);
  }
  // GDK answers an unknown name with VoidSymbol, which is not zero; it is folded into the one "no
  // key" value callers check.
  if (keyval == GDK_KEY_VoidSymbol) keyval = 0;
  unsigned mask = 0;
  if ((accelerator.modifiers & menu_modifier::ctrl) != 0) mask |= GDK_CONTROL_MASK;
  if ((accelerator.modifiers & menu_modifier::shift) != 0) mask |= GDK_SHIFT_MASK;
  if ((accelerator.modifiers & menu_modifier::alt) != 0) mask |= GDK_MOD1_MASK;
  if ((accelerator.modifiers & menu_modifier::super) != 0) mask |= GDK_SUPER_MASK;
  return {keyval, static_cast<GdkModifierType>(mask)};
}

namespace {

// Widgets are held weakly: the toolkit may destroy them (with their window) before we let go.
void watch(GtkWidget*& slot, GtkWidget* widget) {
  // GTK remembers the address of `slot` and writes nullptr there when the widget dies. The pointer
  // variable must therefore not move while watched, which is why slots are held through unique_ptr
  // and `Built` cannot be copied.
  slot = widget;
  g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&slot));
}

void unwatch(GtkWidget*& slot) {
  // Must happen before the memory holding `slot` is freed, or GTK would later write nullptr into
  // it. A slot that is already null has no registration left.
  if (slot != nullptr) g_object_remove_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer*>(&slot));
  slot = nullptr;
}

}  // namespace

// One shown menu: a window's bar or a context menu, its item widgets by id and where picks go.
struct MenuWidgets::Built {
  // One item's widgets and last known state. Separators have no slot. One id may own several
  // slots, because the same item can appear in more than one place.
  struct Slot {
    std::uint32_t id = 0;
    MenuEntryKind kind = MenuEntryKind::item;
    /// The submenu slot this one sits in; nullptr at the top.
    const Slot* parent = nullptr;
    // These three are watched pointers and turn null by themselves when GTK destroys the widgets,
    // so test them before use.
    GtkWidget* item = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* image = nullptr;
    // What is registered on the window's group now, kept so that exactly this pair can be removed
    // again; a keyval of 0 means nothing is registered.
    std::pair<guint, GdkModifierType> accelerator{0, static_cast<GdkModifierType>(0)};
    /// What the widgets show now: updates touch only what changed (a label change alone relayouts the menu).
    std::optional<MenuItemState> shown;
  };

  std::string window;
  bool popup = false;
  /// The window's scale when built; an icon follows its widget's scale once shown.
  int scale = 1;
  MenuActivation on_activate;
  Targets* targets = nullptr;
  MenuWidgets* widgets = nullptr;
  GtkWidget* root = nullptr;
  ObjectPtr<GtkAccelGroup> accel_group;
  std::vector<std::unique_ptr<Slot>> slots;
  /// A bar's menus as last described: what a later description is matched against, so that only the menus and
  /// items that changed are built again.
  std::vector<MenuEntry> menus;
  // Set while we change widgets ourselves: a check item's set_active emits "activate" too.
  bool updating = false;
  /// A menu whose items are still to be built from `entries` (held in `menus`), from `next` on.
  struct Pending {
    GtkWidget* shell = nullptr;  ///< the bar or GtkMenu they go into; null once the toolkit destroyed it
    const Slot* parent = nullptr;
    const std::vector<MenuEntry>* entries = nullptr;
    std::size_t next = 0;
  };
  /// Menus still to be built, the first shown first: a menu of thousands of items is built a slice per turn of
  /// the loop, so the window answers meanwhile.
  std::deque<std::unique_ptr<Pending>> pending;
  guint slice_source = 0;  ///< the idle source that builds the next slice

  Built() = default;
  Built(const Built&) = delete;
  Built& operator=(const Built&) = delete;
  ~Built() {
    if (slice_source != 0) g_source_remove(slice_source);
    for (auto& job : pending) unwatch(job->shell);
    for (auto& slot : slots) release(*slot);
    unwatch(root);
  }

  /// Gives the entries not built yet the state of item `id` too, so that they show it once built.
  void update_pending(std::uint32_t id, const MenuItemState& state) {
    if (pending.empty()) return;
    const auto walk = [&](auto& self, std::vector<MenuEntry>& entries) -> void {
      for (auto& entry : entries) {
        if (entry.id == id) entry.state = state;
        self(self, entry.children);
      }
    };
    walk(walk, menus);
  }

  static void release(Slot& slot) {
    // The scale handler on the image carries this slot's address. It must be disconnected before
    // the slot is freed, since the widget may live longer.
    if (slot.image != nullptr) g_signal_handlers_disconnect_by_data(slot.image, &slot);
    unwatch(slot.item);
    unwatch(slot.label);
    unwatch(slot.image);
  }

  // Forgets the slots below `place`, and `place` too when `with_place` (their widgets are about to go), taking their
  // accelerators off the window.
  void drop_below(const Slot& place, bool with_place = false) {
    const auto below = [&place, with_place](const Slot& slot) {
      if (with_place && &slot == &place) return true;
      for (const Slot* up = slot.parent; up != nullptr; up = up->parent)
        if (up == &place) return true;
      return false;
    };
    // A set: a menu of thousands of items is dropped in one pass, not one search of the list per slot.
    std::unordered_set<const Slot*> dropped;
    for (const auto& slot : slots)
      if (below(*slot)) dropped.insert(slot.get());
    std::erase_if(slots, [&](std::unique_ptr<Slot>& slot) {
      if (!dropped.contains(slot.get())) return false;
      if (accel_group && slot->item != nullptr && slot->accelerator.first != 0)
        gtk_widget_remove_accelerator(slot->item, accel_group.get(), slot->accelerator.first, slot->accelerator.second);
      release(*slot);
      return true;
    });
  }

  static bool same_icon(const std::optional<MenuIcon>& a, const std::optional<MenuIcon>& b) {
    // Two missing icons are equal; one missing icon differs from any present one.
    if (!a || !b) return !a && !b;
    return a->image == b->image && a->native == b->native;
  }

  // Brings the widgets to `state` by comparing it with what they show. A new slot shows nothing
  // yet, so `was` is null and each part is set; that is how `build_entry` fills in a fresh item.
  void apply(Slot& slot, const MenuItemState& state) {
    const MenuItemState* was = slot.shown ? &*slot.shown : nullptr;
    // `on_item_activate` returns early while this is set; without it, setting a check mark from
    // code would look like a pick by the user.
    updating = true;
    if (slot.label != nullptr && (was == nullptr || was->text != state.text))
      gtk_label_set_text_with_mnemonic(GTK_LABEL(slot.label), mnemonic_label(state.text).c_str());
    if (slot.item != nullptr) {
      if (was == nullptr || was->enabled != state.enabled) gtk_widget_set_sensitive(slot.item, state.enabled);
      if (slot.kind == MenuEntryKind::check && (was == nullptr || was->checked != state.checked))
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(slot.item), state.checked);
      if (was == nullptr || was->accelerator != state.accelerator) set_accelerator(slot, state.accelerator);
    }
    if (slot.image != nullptr && (was == nullptr || !same_icon(was->icon, state.icon))) {
      // Until the image is realized its own scale factor may not be the window's, so the scale
      // noted when the menu was built is used.
      set_icon(slot.image, state.icon,
               gtk_widget_get_realized(slot.image) ? gtk_widget_get_scale_factor(slot.image) : scale);
    }
    // Stored last, because `was` points into `slot.shown` and the comparisons above need the old
    // state.
    slot.shown = state;
    updating = false;
  }

  // The old accelerator comes off before the new one goes on, otherwise both key combinations
  // would trigger the item. The label is updated even without a group, so a context menu still
  // shows the keys.
  void set_accelerator(Slot& slot, const std::optional<MenuAccelerator>& accelerator) {
    const auto wanted = accelerator ? gdk_accelerator(*accelerator) : std::pair{0u, static_cast<GdkModifierType>(0)};
    if (accel_group && slot.accelerator.first != 0)
      gtk_widget_remove_accelerator(slot.item, accel_group.get(), slot.accelerator.first, slot.accelerator.second);
    slot.accelerator = wanted;
    if (accel_group && wanted.first != 0)
      gtk_widget_add_accelerator(slot.item, "activate", accel_group.get(), wanted.first, wanted.second,
                                 GTK_ACCEL_VISIBLE);
    if (slot.label != nullptr) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(slot.label), wanted.first, wanted.second);
  }

  // Pixels drawn at the scale's device pixels, so a 2x window shows a sharp 32-pixel icon in the 16-pixel place.
  static void set_icon(GtkWidget* image, const std::optional<MenuIcon>& icon, int scale) {
    // Pixels win over a name. If they cannot be turned into a surface, control falls through to
    // the named icon.
    if (icon && icon->image) {
      if (auto surface = icon_surface(*icon->image, scale)) {
        gtk_image_set_from_surface(GTK_IMAGE(image), surface.get());
        gtk_widget_show(image);
        return;
      }
    }
    const char* name = icon ? freedesktop_icon_name(icon->native) : nullptr;
    // A name the theme lacks would draw the "missing image" icon: no icon is better.
    if (name != nullptr && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name)) {
      gtk_image_set_from_icon_name(GTK_IMAGE(image), name, GTK_ICON_SIZE_MENU);
      gtk_widget_show(image);
      return;
    }
    // With nothing to draw the image is hidden too, so it takes no room in front of the label.
    gtk_image_clear(GTK_IMAGE(image));
    gtk_widget_hide(image);
  }
};

namespace {

using Built = MenuWidgets::Built;

// What one item's "activate" handler needs. The signal connection owns it and `free_pick` deletes
// it when the connection ends.
struct Pick {
  // Weak, because the widget can outlive the menu's record; a pick that arrives after that finds
  // nothing and is ignored.
  std::weak_ptr<Built> built;
  std::uint32_t id = 0;
  MenuAction action = MenuAction::none;
  std::shared_ptr<const AboutMetadata> about;
};

// Carries out a predefined item. The window and web view are looked up at each pick, and either
// may be null by then, in which case the action has no effect.
void perform(Built& built, const Pick& pick) {
  auto [window, webview] = built.targets->find(built.window);
  WebKitWebView* view = webview != nullptr ? webview->native() : nullptr;
  const auto edit = [view](const char* command) {
    if (view != nullptr) webkit_web_view_execute_editing_command(view, command);
  };
  GtkWindow* native = window != nullptr ? window->native() : nullptr;
  switch (pick.action) {
    case MenuAction::copy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case MenuAction::cut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case MenuAction::paste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case MenuAction::select_all:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case MenuAction::undo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case MenuAction::redo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case MenuAction::minimize:
      if (native != nullptr) gtk_window_iconify(native);
      return;
    case MenuAction::maximize:
      if (window != nullptr) window->toggle_maximize();
      return;
    case MenuAction::fullscreen:
      // A non-null `native` implies a non-null `window`, so `window` may be used below without a
      // test of its own.
      if (native == nullptr) return;
      if (window->is_fullscreen())
        gtk_window_unfullscreen(native);
      else
        gtk_window_fullscreen(native);
      return;
    case MenuAction::hide:
      if (native != nullptr) gtk_widget_hide(GTK_WIDGET(native));
      return;
    case MenuAction::close_window:
      // As the close button does: the page's close-request listeners decide.
      if (native != nullptr) gtk_window_close(native);
      return;
    case MenuAction::quit:
      if (built.targets->quit) built.targets->quit();
      return;
    case MenuAction::about:
      return detail::show_about(native, pick.about.get());
    // Nothing happens for these. `none` does not get here from `on_item_activate`, and a separator
    // has no handler at all.
    case MenuAction::none:
    case MenuAction::separator:
    case MenuAction::hide_others:
    case MenuAction::show_all:
    case MenuAction::services:
    case MenuAction::bring_all_to_front:
      return;
  }
}

void on_item_activate(GtkMenuItem* widget, gpointer data) {
  const auto* pick = static_cast<const Pick*>(data);
  // Holds the menu for the length of the call, since handling the pick may replace or drop it.
  const std::shared_ptr<Built> built = pick->built.lock();
  if (!built || built->updating) return;
  if (pick->action != MenuAction::none) {
    perform(*built, *pick);
    return;
  }
  // A check item has flipped itself; its other places follow here, so the core only flips its own record.
  if (GTK_IS_CHECK_MENU_ITEM(widget)) {
    // Starts from the state shown so far and changes only the check mark, so that `update` leaves
    // text, icon and accelerator alone. For the clicked item itself the new value is already in
    // place, and `updating` swallows the signals of the others.
    for (const auto& slot : built->slots) {
      if (slot->item != GTK_WIDGET(widget) || !slot->shown) continue;
      MenuItemState state = *slot->shown;
      state.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
      built->widgets->update(pick->id, state);
      break;
    }
  }
  // A copy: the core may replace this very menu while it handles the pick.
  const MenuActivation on_activate = built->on_activate;
  if (on_activate) on_activate(pick->id);
}

void free_pick(gpointer data, GClosure*) { delete static_cast<Pick*>(data); }

// Declared ahead because building recurses: `build_menu` builds entries, and a submenu entry
// builds a menu again through `build_submenu`.
GtkWidget* build_entry(const std::shared_ptr<Built>& built, const MenuEntry& entry, const Built::Slot* parent);

void show_built(GtkWidget* item);

// How many items a menu change builds at once before it leaves the rest to later turns of the loop, and how long
// one of those later slices may take. Menus of everyday size are built whole, at once.
constexpr std::size_t items_built_at_once = 500;
constexpr gint64 slice_microseconds = 8000;

// Builds pending items, first menu first, until `budget` items are built or `deadline` (monotonic time, 0 for
// none) has passed.
void build_pending(const std::shared_ptr<Built>& built, std::size_t budget, gint64 deadline) {
  while (!built->pending.empty() && budget > 0) {
    Built::Pending& job = *built->pending.front();
    if (job.shell == nullptr || job.next >= job.entries->size()) {
      unwatch(job.shell);
      built->pending.pop_front();
      continue;
    }
    const MenuEntry& entry = (*job.entries)[job.next++];
    if (GtkWidget* item = build_entry(built, entry, job.parent)) {
      gtk_menu_shell_append(GTK_MENU_SHELL(job.shell), item);
      show_built(item);
    }
    --budget;
    if (deadline != 0 && g_get_monotonic_time() >= deadline) break;
  }
}

// What a slice left is built on a later idle turn, after input, drawing and the bridge's calls.
void schedule_slices(const std::shared_ptr<Built>& built) {
  if (built->pending.empty() || built->slice_source != 0) return;
  built->slice_source = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        const auto built = static_cast<std::weak_ptr<Built>*>(data)->lock();
        if (!built) return G_SOURCE_REMOVE;
        build_pending(built, SIZE_MAX, g_get_monotonic_time() + slice_microseconds);
        if (!built->pending.empty()) return G_SOURCE_CONTINUE;
        built->slice_source = 0;
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<Built>(built), [](gpointer data) { delete static_cast<std::weak_ptr<Built>*>(data); });
}

// Queues `entries` (which must stay in place in `built->menus` until built) for `shell`, builds the first few
// hundred items now and leaves the rest to later slices.
GtkWidget* build_menu(const std::shared_ptr<Built>& built, const std::vector<MenuEntry>& entries, GtkWidget* shell,
                      const Built::Slot* parent = nullptr) {
  auto job = std::make_unique<Built::Pending>();
  watch(job->shell, shell);
  job->parent = parent;
  job->entries = &entries;
  built->pending.push_back(std::move(job));
  if (built->pending.size() == 1) build_pending(built, items_built_at_once, 0);
  schedule_slices(built);
  return shell;
}

// A submenu's GtkMenu, sharing the bar's accelerators.
GtkWidget* build_submenu(const std::shared_ptr<Built>& built, const std::vector<MenuEntry>& entries,
                         const Built::Slot* parent) {
  GtkWidget* menu = gtk_menu_new();
  if (built->accel_group) gtk_menu_set_accel_group(GTK_MENU(menu), built->accel_group.get());
  return build_menu(built, entries, menu, parent);
}

// Makes one item with its slot and, for a submenu, everything below it. The caller puts the
// returned widget into a menu; nullptr means the entry has no widget here.
GtkWidget* build_entry(const std::shared_ptr<Built>& built, const MenuEntry& entry, const Built::Slot* parent) {
  if (entry.kind == MenuEntryKind::predefined) {
    // Returned without a slot, so `update` does not reach a separator and `refresh` finds nothing
    // to apply to it.
    if (entry.action == MenuAction::separator) return gtk_separator_menu_item_new();
    if (macos_only(entry.action)) return nullptr;
  }
  GtkWidget* item = entry.kind == MenuEntryKind::check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* image = gtk_image_new();
  // Keeps a later `gtk_widget_show_all` on the menu from revealing an image that `set_icon` has
  // hidden.
  gtk_widget_set_no_show_all(image, TRUE);
  GtkWidget* label = gtk_accel_label_new(entry.state.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);

  auto slot = std::make_unique<Built::Slot>();
  slot->id = entry.id;
  slot->kind = entry.kind;
  slot->parent = parent;
  // The slot is already on the heap, so the watched addresses stay the same when its unique_ptr
  // moves into the list below.
  watch(slot->item, item);
  watch(slot->label, label);
  watch(slot->image, image);
  built->apply(*slot, entry.state);
  // Moving to a monitor with another scale redraws pixel icons sharply. A named icon needs no such
  // step, since GTK renders it for the widget's scale.
  g_signal_connect(image, "notify::scale-factor", G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer data) {
                     const auto* slot = static_cast<const Built::Slot*>(data);
                     if (slot->shown && slot->shown->icon && slot->shown->icon->image)
                       Built::set_icon(widget, slot->shown->icon, gtk_widget_get_scale_factor(widget));
                   }),
                   slot.get());
  // Taken before the move and still valid after it: moving a unique_ptr hands over ownership and
  // leaves the slot where it is.
  const Built::Slot* self = slot.get();
  // Stored before the children are built, so their parent pointer leads to a slot the menu already
  // owns.
  built->slots.push_back(std::move(slot));

  if (entry.kind == MenuEntryKind::submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_submenu(built, entry.children, self));
  } else {
    // Only predefined items carry an action. For the others `none` makes the handler report the id
    // to the core.
    auto* pick = new Pick{built, entry.id, entry.kind == MenuEntryKind::predefined ? entry.action : MenuAction::none,
                          entry.about};
    g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), pick, free_pick, GConnectFlags{});
  }
  return item;
}

// Items only macOS has show nothing here.
bool shows_widget(const MenuEntry& entry) {
  // Must agree with the case in which `build_entry` returns nullptr, because `renew` and `refresh`
  // pair entries with widgets by counting those that show.
  return entry.kind != MenuEntryKind::predefined || !macos_only(entry.action);
}

// The same items in the same places, whatever their state: widgets built for one serve the other once given its
// state.
bool same_shape(const MenuEntry& a, const MenuEntry& b) {
  // The id, action and about data were copied into the item's `Pick` when it was built, so a
  // change in any of them needs a new widget. State is left out, since `refresh` can apply it.
  if (a.id != b.id || a.kind != b.kind || a.action != b.action || a.about != b.about ||
      a.children.size() != b.children.size())
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!same_shape(a.children[i], b.children[i])) return false;
  return true;
}

// A snapshot in display order. Callers may add or destroy children while they walk it, but the
// pointers carry no references.
std::vector<GtkWidget*> children_of(GtkWidget* shell) {
  std::vector<GtkWidget*> widgets;
  GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* at = list; at != nullptr; at = at->next) widgets.push_back(GTK_WIDGET(at->data));
  g_list_free(list);
  return widgets;
}

using SlotsByItem = std::unordered_map<GtkWidget*, Built::Slot*>;

// Gives a kept widget, and those below it, the state of `entry` (the shape they were built from).
void refresh(Built& built, GtkWidget* widget, const MenuEntry& entry, const SlotsByItem& slots) {
  // A separator has no slot and nothing to refresh.
  if (const auto slot = slots.find(widget); slot != slots.end()) built.apply(*slot->second, entry.state);
  if (entry.kind != MenuEntryKind::submenu) return;
  GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget));
  if (menu == nullptr) return;
  const auto widgets = children_of(menu);
  // Counts widgets, while the loop runs over entries. With the entries A, one that shows nothing,
  // and B, the widgets are A and B, so B is paired with widget 1.
  std::size_t next = 0;
  for (const auto& child : entry.children) {
    if (!shows_widget(child)) continue;
    if (next == widgets.size()) return;
    refresh(built, widgets[next++], child, slots);
  }
}

// Goes down into submenus itself, so that freshly built items at any depth are shown. Images
// without an icon stay hidden.
void show_built(GtkWidget* item) {
  gtk_widget_show_all(item);
  if (!GTK_IS_MENU_ITEM(item)) return;
  if (GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
    for (GtkWidget* child : children_of(menu)) show_built(child);
    gtk_widget_show_all(menu);
  }
}

// Gives `shell` (the bar, or the menu of submenu slot `parent`) the items `wanted`, where it shows `had` now: the
// widgets of items whose shape is unchanged stay and take their new state, the others are built or destroyed. A
// change at the top of a bar of thousands of items then builds one menu, not the bar (a second or more).
void renew(const std::shared_ptr<Built>& built, GtkWidget* shell, const Built::Slot* parent,
           const std::vector<MenuEntry>& had, const std::vector<MenuEntry>& wanted) {
  // Taken before anything is built or destroyed; the places in `shown` and `kept` refer to this
  // list.
  const std::vector<GtkWidget*> current = children_of(shell);
  std::vector<const MenuEntry*> shown;
  for (const auto& entry : had)
    if (shows_widget(entry)) shown.push_back(&entry);
  // Old places by id, the first last. Widgets that do not match their description are all built again.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> free_places;
  // Entries and widgets are paired by place, which holds only if their numbers agree. If not, no
  // place is offered and each item is built anew.
  if (shown.size() == current.size())
    for (std::size_t i = shown.size(); i-- > 0;) free_places[shown[i]->id].push_back(i);
  // Made once, before new items add slots. Those additions may move the unique_ptrs but not the
  // slots, so the pointers stay good; later lookups use only widgets from `current`.
  SlotsByItem slots;
  for (const auto& slot : built->slots)
    if (slot->item != nullptr) slots.emplace(slot->item, slot.get());

  struct Placed {
    GtkWidget* widget;
    bool fresh;
  };
  std::vector<Placed> order;
  std::vector<bool> kept(current.size(), false);
  for (const auto& entry : wanted) {
    if (!shows_widget(entry)) continue;
    GtkWidget* widget = nullptr;
    if (const auto places = free_places.find(entry.id); places != free_places.end()) {
      auto& free = places->second;
      // Read from the back, so the earliest free place comes first: an id at places 0 and 2 is
      // stored as {2, 0} and gives 0, then 2. This keeps repeated ids in order and avoids needless
      // moves.
      for (auto place = free.rbegin(); place != free.rend(); ++place) {
        if (!same_shape(*shown[*place], entry)) continue;
        widget = current[*place];
        kept[*place] = true;
        // A reverse iterator's `base()` is one past its element, so this erases the very place
        // just taken and no other entry can claim the same widget. The iterators are invalid
        // afterwards, hence the break.
        free.erase(std::next(place).base());
        break;
      }
    }
    if (widget != nullptr) {
      refresh(*built, widget, entry, slots);
      order.push_back({widget, false});
    } else if ((widget = build_entry(built, entry, parent)) != nullptr) {
      order.push_back({widget, true});
    }
  }
  // Whatever was not claimed goes now. Slots leave before their widgets, as `drop_below` needs the
  // live item to remove its accelerators.
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (kept[i]) continue;
    if (const auto slot = slots.find(current[i]); slot != slots.end()) built->drop_below(*slot->second, true);
    gtk_widget_destroy(current[i]);
  }

  // Kept widgets keep their order unless items moved: new ones then go in at their places, and nothing else moves.
  std::vector<GtkWidget*> kept_order;
  for (const auto& placed : order)
    if (!placed.fresh) kept_order.push_back(placed.widget);
  // If A, B, C becomes A, X, C, the shell now holds A and C in the right order, and X goes in at
  // place 1. Working from the front means the places before `i` are already final.
  if (kept_order == children_of(shell)) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (!order[i].fresh) continue;
      gtk_menu_shell_insert(GTK_MENU_SHELL(shell), order[i].widget, static_cast<gint>(i));
      show_built(order[i].widget);
    }
    return;
  }
  for (GtkWidget* widget : kept_order) {
    // The container drops its reference on removal, which would destroy the widget; this one
    // carries it over until it has been appended again.
    g_object_ref(widget);
    gtk_container_remove(GTK_CONTAINER(shell), widget);
  }
  // Refills the emptied shell in the wanted order, as when A, B becomes B, A. The container has
  // its own reference again by the time the carried one is released.
  for (const auto& placed : order) {
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), placed.widget);
    if (placed.fresh)
      show_built(placed.widget);
    else
      g_object_unref(placed.widget);
  }
}

// The children every place of submenu `id` has in `entries` (all places of one item have the same).
const std::vector<MenuEntry>* children_of_submenu(const std::vector<MenuEntry>& entries, std::uint32_t id) {
  // Depth first, and the first match is enough. Returns nullptr when no submenu has the id; the
  // pointer leads into `entries` and ends with any change to that list.
  for (const auto& entry : entries) {
    if (entry.kind != MenuEntryKind::submenu) continue;
    if (entry.id == id) return &entry.children;
    if (const auto* found = children_of_submenu(entry.children, id)) return found;
  }
  return nullptr;
}

void set_children_of_submenu(std::vector<MenuEntry>& entries, std::uint32_t id,
                             const std::vector<MenuEntry>& children) {
  // Updates each place of the id, where the lookup above stops at the first. It does not go on
  // into the children it has just put in.
  for (auto& entry : entries) {
    if (entry.kind != MenuEntryKind::submenu) continue;
    if (entry.id == id)
      entry.children = children;
    else
      set_children_of_submenu(entry.children, id, children);
  }
}

// Context menus are dropped once closed; later, since the pick itself arrives after the menu deactivated.
struct PopupEnd {
  // Expires with the `MenuWidgets`, which tells the delayed cleanup whether `owner` may still be
  // used.
  std::weak_ptr<bool> alive;
  MenuWidgets* owner;
  std::weak_ptr<Built> built;
};

}  // namespace

MenuWidgets::MenuWidgets(Targets targets) : targets_(std::move(targets)) {}

MenuWidgets::~MenuWidgets() {
  // Only context menus are destroyed here; a bar belongs to the window that shows it.
  for (auto& built : built_) {
    if (built->popup && built->root != nullptr) gtk_widget_destroy(built->root);
  }
}

void MenuWidgets::set_menu_bar(Gtk3Window& window, std::optional<std::vector<MenuEntry>> menus,
                               MenuActivation on_activate) {
  const auto shown = std::find_if(built_.begin(), built_.end(), [&](const std::shared_ptr<Built>& built) {
    return !built->popup && built->window == window.label();
  });
  // A bar still being built is built again from the new description, in slices, rather than finished first.
  if (menus && shown != built_.end() && (*shown)->root != nullptr && window.native() != nullptr &&
      (*shown)->pending.empty()) {
    // The bar stays, and so do its menus that did not change.
    Built& built = **shown;
    built.on_activate = std::move(on_activate);
    renew(*shown, built.root, nullptr, built.menus, *menus);
    built.menus = std::move(*menus);
    return;
  }
  for (auto it = built_.begin(); it != built_.end(); ++it) {
    if ((*it)->popup || (*it)->window != window.label()) continue;
    if ((*it)->accel_group && window.native() != nullptr)
      gtk_window_remove_accel_group(window.native(), (*it)->accel_group.get());
    built_.erase(it);
    break;
  }
  if (!menus) {
    window.set_menu_bar(nullptr);
    return;
  }
  if (window.native() == nullptr) return;
  auto built = std::make_shared<Built>();
  built->window = window.label();
  built->scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.native()));
  built->on_activate = std::move(on_activate);
  built->targets = &targets_;
  built->widgets = this;
  built->accel_group.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(window.native(), built->accel_group.get());
  built->menus = std::move(*menus);
  GtkWidget* bar = build_menu(built, built->menus, gtk_menu_bar_new());
  watch(built->root, bar);
  built_.push_back(built);
  gtk_widget_show_all(bar);
  window.set_menu_bar(bar);
}

bool MenuWidgets::replace_children(std::string_view window, std::uint32_t id, const std::vector<MenuEntry>& children) {
  for (const auto& built : built_) {
    if (built->popup || built->window != window) continue;
    // A bar still being built is set again whole by the core, in slices, rather than finished first.
    if (!built->pending.empty()) return false;
    std::vector<Built::Slot*> places;
    for (const auto& slot : built->slots)
      if (slot->id == id && slot->kind == MenuEntryKind::submenu && slot->item != nullptr) places.push_back(slot.get());
    if (places.empty()) return false;
    // The new items are built from the bar's own description, which keeps them in place while they are.
    const std::vector<MenuEntry>* found = children_of_submenu(built->menus, id);
    if (found == nullptr) return false;  // widgets without a description: the core sets the whole bar again
    const std::vector<MenuEntry> had = *found;
    set_children_of_submenu(built->menus, id, children);
    const std::vector<MenuEntry>& wanted = *children_of_submenu(built->menus, id);
    for (Built::Slot* place : places) {
      if (GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(place->item)); menu != nullptr) {
        renew(built, menu, place, had, wanted);
        continue;
      }
      built->drop_below(*place);
      if (GtkWidget* old = gtk_menu_item_get_submenu(GTK_MENU_ITEM(place->item))) gtk_widget_destroy(old);
      GtkWidget* menu = build_submenu(built, wanted, place);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(place->item), menu);
      gtk_widget_show_all(menu);
    }
    return true;
  }
  return false;
}

void MenuWidgets::update(std::uint32_t id, const MenuItemState& state) {
  for (auto& built : built_) {
    for (auto& slot : built->slots)
      if (slot->id == id) built->apply(*slot, state);
    built->update_pending(id, state);
  }
}

void MenuWidgets::popup(Gtk3Window& window, std::vector<MenuEntry> entries, std::optional<LogicalPosition> at,
                        MenuActivation on_activate) {
  GtkWidget* toplevel = window.native() != nullptr ? GTK_WIDGET(window.native()) : nullptr;
  GdkWindow* surface = toplevel != nullptr ? gtk_widget_get_window(toplevel) : nullptr;
  if (surface == nullptr) return;
  auto built = std::make_shared<Built>();
  built->window = window.label();
  built->popup = true;
  built->scale = gtk_widget_get_scale_factor(toplevel);
  built->on_activate = std::move(on_activate);
  built->targets = &targets_;
  built->widgets = this;
  built->menus = std::move(entries);
  GtkWidget* menu = build_menu(built, built->menus, gtk_menu_new());
  watch(built->root, menu);
  built_.push_back(built);
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), toplevel, nullptr);

  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // The page's point (its clientX / clientY) is in the web view, which sits below a menu bar and inside
    // client-side decorations: place it from the web view's own origin.
    rect.x = static_cast<int>(at->x);
    rect.y = static_cast<int>(at->y);
    Gtk3WebView* webview = targets_.find(window.label()).second;
    GtkWidget* view = webview != nullptr && webview->native() != nullptr ? GTK_WIDGET(webview->native()) : nullptr;
    int x = 0, y = 0;
    if (view != nullptr && gtk_widget_translate_coordinates(view, toplevel, rect.x, rect.y, &x, &y)) {
      rect.x = x;
      rect.y = y;
    }
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer != nullptr) gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
  }
  auto* end = new PopupEnd{alive_, this, built};
  g_signal_connect_data(
      menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
        auto* end = static_cast<PopupEnd*>(data);
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
              auto* end = static_cast<PopupEnd*>(data);
              auto built = end->built.lock();
              if (built && !end->alive.expired()) {
                if (built->root != nullptr) gtk_widget_destroy(built->root);
                std::erase(end->owner->built_, built);
              }
              return G_SOURCE_REMOVE;
            },
            new PopupEnd(*end), [](gpointer data) { delete static_cast<PopupEnd*>(data); });
      }),
      end, [](gpointer data, GClosure*) { delete static_cast<PopupEnd*>(data); }, GConnectFlags{});
  gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void MenuWidgets::forget_window(const Gtk3Window& window) {
  // A context menu still open is destroyed here, while the bar goes with the window's widgets.
  // Dropping the records also makes late picks from these menus do nothing.
  std::erase_if(built_, [&](const std::shared_ptr<Built>& built) {
    if (built->window != window.label()) return false;
    if (built->popup && built->root != nullptr) gtk_widget_destroy(built->root);
    return true;
  });
}

}  // namespace velix::platform::gtk
