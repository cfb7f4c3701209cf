// The Linux desktop's answers to the core: folders and files, the user's language, default applications
// (GIO), the file manager and the notification server (freedesktop interfaces on the session bus, GDBus).
#include "platform/gtk/desktop.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <sys/utsname.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/gtk/errors.hpp"
#include "url/percent_encoding.hpp"

namespace velix::platform::gtk {
namespace {

// Every call on the bus gives up after this long: a missing or stuck service never hangs a command.
constexpr int bus_timeout_ms = 5000;
// Text files the core reads this way are small (user-dirs.dirs); anything bigger is not one of them.
constexpr std::streamsize max_text_file = 1 << 20;
// The click on the notification itself; servers show the label at most in a menu.
constexpr const char* default_action = "default";
constexpr const char* default_action_label = "Open";

// Falls back to the caller's text when the call failed without setting an error, so a failure
// always carries some reason.
std::string message_of(const ErrorPtr& error, std::string_view fallback) {
  return error && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

// Builds a D-Bus string array in the given order. The type is fixed as "as" up front, so an empty
// vector still gives a valid empty array. The result is floating: the g_variant_new call it is
// passed to takes it over, and nobody unrefs it. The texts must be UTF-8, as GVariant strings
// require.
GVariant* string_array(const std::vector<std::string>& texts) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& text : texts) g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

std::vector<std::string> file_uris(const std::vector<std::string>& paths) {
  std::vector<std::string> uris;
  uris.reserve(paths.size());
  for (const auto& path : paths) uris.push_back(file_uri(path));
  return uris;
}

}  // namespace

// Replaces_id and expire_timeout keep their defaults (0 and -1), so each call asks for a new
// notification shown for the server's own time. The default sound adds no hint at all; only silent
// and named ones do.
DesktopNotification notify_call(const Notification& notification) {
  DesktopNotification call;
  call.app_name = notification.app_name;
  call.app_icon = notification.icon;
  call.summary = notification.title;
  call.body = notification.body;
  call.hints.push_back({"desktop-entry", notification.app_id});
  if (notification.sound == NotificationSound::silent) {
    // The value must stay a bool, not a text: notify_parameters picks the D-Bus type from the
    // alternative the variant holds.
    call.hints.push_back({"suppress-sound", true});
  } else if (notification.sound == NotificationSound::named) {
    call.hints.push_back({"sound-name", notification.sound_name});
  }
  return call;
}

// Data folder, language, single variables and HOME are looked up through `env_`. launch() does not
// use it: programs start from the real process environment.
LinuxDesktopServices::LinuxDesktopServices(webview::EnvLookup env) : env_(std::move(env)) {}
// Cancelling does not wait for the calls of notify_async. Their callbacks still run later on the
// loop, see the cancelled error and free their record without touching this object. The calls hold
// their own references to the cancellable, so dropping ours here is fine.
LinuxDesktopServices::~LinuxDesktopServices() { g_cancellable_cancel(async_calls_.get()); }

std::optional<std::filesystem::path> LinuxDesktopServices::user_data_dir() const {
  return webview::xdg_data_home(env_);
}

std::string LinuxDesktopServices::user_language() const {
  auto languages = webview::user_languages(env_);
  // The untranslated C locale reads as American English, as the toolkit's own fallback does.
  return languages.empty() ? std::string("en-US") : std::move(languages.front());
}

std::optional<std::string> LinuxDesktopServices::environment(std::string_view name) const { return env_(name); }

// An empty HOME counts as unset. GLib's answer then comes from the real process and the user
// database, even when `env_` is a test's own table.
std::string LinuxDesktopServices::home_dir() const {
  if (auto home = env_("HOME"); home && !home->empty()) return *home;
  return g_get_home_dir();
}

std::expected<std::string, std::string> LinuxDesktopServices::executable_dir() const {
  std::error_code error;
  // The kernel's link to the running binary does not depend on the working directory or on how the
  // program was started: /opt/app/bin/app gives /opt/app/bin.
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(describe(error));
  return path.parent_path().string();
}

std::string LinuxDesktopServices::temp_dir() const { return g_get_tmp_dir(); }

// Fails, for example, when the working directory was removed while the program ran; the error_code
// overload turns that into a message instead of an exception.
std::expected<std::string, std::string> LinuxDesktopServices::current_dir() const {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  if (error) return std::unexpected(describe(error));
  return path.string();
}

std::optional<std::string> LinuxDesktopServices::read_text_file(const std::filesystem::path& path) const {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // The buffer starts at the full 1 MiB and is cut to what was read. A file of 3000 bytes sets the
  // stream's fail bit, because less came than was asked for, so gcount() and not the stream state
  // tells the length. Of a longer file only the first 1048576 bytes are returned.
  std::string text(static_cast<std::size_t>(max_text_file), '\0');
  file.read(text.data(), max_text_file);
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

// Any error, such as a parent folder that cannot be searched, reads as false. Links are followed,
// so a dangling one does not exist here.
bool LinuxDesktopServices::path_exists(const std::filesystem::path& path) const {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

bool LinuxDesktopServices::is_folder(const std::filesystem::path& path) const {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::expected<void, std::string> LinuxDesktopServices::open_uri(const std::string& uri) {
  ErrorPtr error;
  GError* raw = nullptr;
  const ObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  // Changes only the environment handed to the launched application; this process keeps its
  // variables.
  for (const auto& name : own_variables_) g_app_launch_context_unsetenv(context.get(), name.c_str());
  const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw);
  error.reset(raw);
  if (!launched) return std::unexpected(message_of(error, "no default application for " + uri));
  return {};
}

std::expected<void, std::string> LinuxDesktopServices::launch(const std::string& program,
                                                              const std::vector<std::string>& arguments) {
  // The vector borrows the strings' buffers, so `program` and `arguments` must outlive the spawn
  // call. GLib's signature wants non-const pointers but does not write through them. The program
  // itself goes first as argv[0], and the closing null ends the list.
  std::vector<gchar*> argv;
  argv.push_back(const_cast<gchar*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<gchar*>(argument.c_str()));
  argv.push_back(nullptr);
  const StrvPtr environment([this] {
    gchar** variables = g_get_environ();
    // g_environ_unsetenv takes the list over and returns the one to use from then on, so its
    // result has to replace `variables` each time. The list is a copy; the process environment
    // stays as it is.
    for (const auto& name : own_variables_) variables = g_environ_unsetenv(variables, name.c_str());
    return variables;
  }());
  GError* raw = nullptr;
  // No shell: the program is found on PATH and gets each argument as it is.
  const gboolean spawned =
      g_spawn_async(nullptr, argv.data(), environment.get(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &raw);
  ErrorPtr error(raw);
  // Success means the program was started, not that it went well: its exit status is not
  // collected. A program that is missing or cannot be executed does end up here.
  if (!spawned) return std::unexpected(message_of(error, "failed to start " + program));
  return {};
}

// The lock lets threads that need the bus at the same time share one connection. Callers get a
// borrowed pointer that `bus_` keeps alive as long as this object, so they must not unref it. A
// failure is not remembered: the next call tries to connect again.
std::expected<GDBusConnection*, std::string> LinuxDesktopServices::session_bus() {
  std::lock_guard lock(bus_mutex_);
  if (bus_) return bus_.get();
  GError* raw = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (connection == nullptr) return std::unexpected(message_of(error, "no session bus"));
  bus_.reset(connection);
  return bus_.get();
}

std::expected<void, std::string> LinuxDesktopServices::file_manager(const char* method,
                                                                    const std::vector<std::string>& uris) {
  auto bus = session_bus();
  if (!bus) return std::unexpected(bus.error());
  GError* raw = nullptr;
  // In "(@ass)" the "@as" takes the finished URI array and the last "s" is the startup id the
  // interface asks for. The call consumes the floating tuple, whatever its outcome. The reply
  // carries nothing of use and only proves that the call was handled.
  GVariant* reply = g_dbus_connection_call_sync(
      *bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", method,
      g_variant_new("(@ass)", string_array(uris), ""), nullptr, G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, &raw);
  ErrorPtr error(raw);
  if (reply == nullptr) return std::unexpected(message_of(error, "the file manager did not answer"));
  g_variant_unref(reply);
  return {};
}

std::expected<void, std::string> LinuxDesktopServices::show_folder(const std::string& folder) {
  return file_manager("ShowFolders", {file_uri(folder)});
}

// Only the item paths are sent; the folder in `items` is not used, since each URI already names
// its place.
std::expected<void, std::string> LinuxDesktopServices::show_items(const FolderItems& items) {
  return file_manager("ShowItems", file_uris(items.items));
}

std::expected<bool, std::string> LinuxDesktopServices::notification_body_markup() {
  auto bus = session_bus();
  if (!bus) return std::unexpected(bus.error());
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      *bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, &raw);
  ErrorPtr error(raw);
  if (reply == nullptr) return std::unexpected(message_of(error, "no notification server"));
  // Read before the unref: has_capability looks at strings that live inside the reply.
  const bool markup = has_capability(reply, "body-markup");
  g_variant_unref(reply);
  return markup;
}

// Parsing stops at the first character that is not a digit, so a release of "6.8.0-45-generic"
// gives 6. When uname fails or the release does not begin with a digit, the result is 0.
std::uint32_t LinuxDesktopServices::system_major_version() const {
  utsname names{};
  if (uname(&names) != 0) return 0;
  const std::string_view release(names.release);
  std::uint32_t major = 0;
  std::from_chars(release.data(), release.data() + release.size(), major);
  return major;
}

// The body goes out as given; unlike notify_async, this path escapes nothing, so the caller has to
// fit it to what notification_body_markup() reports.
std::expected<void, std::string> LinuxDesktopServices::show_notification(const Notification& notification) {
  return notify(notify_call(notification));
}

// An empty handler switches the added default action off again, as notify() tests `on_click_`
// before adding it.
void LinuxDesktopServices::set_notification_click_handler(NotificationClicks::Handler on_click) {
  on_click_ = std::move(on_click);
}

bool LinuxDesktopServices::has_capability(GVariant* capabilities_reply, const char* name) {
  const gchar** capabilities = nullptr;
  // "^a&s" allocates only the array, while the strings stay inside the reply. Hence g_free and not
  // g_strfreev, and the reply must outlive the loop. It must have the type "(as)", which the
  // callers make GDBus check by naming it as the expected reply type.
  g_variant_get(capabilities_reply, "(^a&s)", &capabilities);
  bool found = false;
  for (const gchar** capability = capabilities; capability != nullptr && *capability != nullptr; ++capability)
    found = found || std::strcmp(*capability, name) == 0;
  g_free(capabilities);
  return found;
}

// Lays out the arguments in the order Notify defines: name, replaced id, icon, summary, body,
// actions, hints, timeout. The result is floating and is consumed by the D-Bus call it is given
// to.
GVariant* LinuxDesktopServices::notify_parameters(const DesktopNotification& notification) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : notification.hints) {
    GVariant* variant = std::holds_alternative<bool>(value)
                            ? g_variant_new_boolean(std::get<bool>(value))
                            : g_variant_new_string(std::get<std::string>(value).c_str());
    // The entry takes over the floating value, so it needs no unref of its own.
    g_variant_builder_add(&hints, "{sv}", name.c_str(), variant);
  }
  // g_variant_new ends and clears the `hints` builder itself, so g_variant_builder_end must not be
  // called on it as well.
  return g_variant_new("(susss@asa{sv}i)", notification.app_name.c_str(), notification.replaces_id,
                       notification.app_icon.c_str(), notification.summary.c_str(), notification.body.c_str(),
                       string_array(notification.actions), &hints, notification.expire_timeout);
}

// Blocks for up to two round trips: GetCapabilities when a click handler is set and the caller
// gave no actions, then Notify. Actions the caller did give are sent unchanged.
std::expected<void, std::string> LinuxDesktopServices::notify(const DesktopNotification& given) {
  auto bus = session_bus();
  if (!bus) return std::unexpected(bus.error());
  // A copy, because the default action may be added while the caller's notification is const.
  DesktopNotification notification = given;
  if (on_click_ && notification.actions.empty()) {
    clicks_.watch(*bus);
    // No error is asked for: when the server does not answer this question, the notification is
    // still tried, just without an action.
    GVariant* capabilities = g_dbus_connection_call_sync(
        *bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, nullptr);
    if (capabilities != nullptr) {
      // Actions travel as a flat list of key and label pairs, so these two strings are one action.
      if (has_capability(capabilities, "actions")) notification.actions = {default_action, default_action_label};
      g_variant_unref(capabilities);
    }
  }
  GError* raw = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(*bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "Notify", notify_parameters(notification),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, &raw);
  ErrorPtr error(raw);
  if (reply == nullptr) return std::unexpected(message_of(error, "no notification server"));
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  // The server chooses the id, so the handler can be registered only after the reply; the id ties
  // a later click to this notification.
  if (!notification.actions.empty() && on_click_) clicks_.expect(id, on_click_);
  return {};
}

// One notify_async on its way: the capabilities first, then the notification itself.
struct LinuxDesktopServices::PendingNotify {
  // A plain pointer, valid only while the calls are not cancelled. Each callback must rule out
  // cancellation before following it.
  LinuxDesktopServices* self;
  ObjectPtr<GDBusConnection> bus;
  DesktopNotification notification;
  NotificationClicks::Handler on_click;
};

// Only connecting to the bus, on first use, can block here. The two calls are chained: the first
// callback completes the notification and sends it, the second registers the click.
void LinuxDesktopServices::notify_async(DesktopNotification notification, NotificationClicks::Handler on_click) {
  auto bus = session_bus();
  if (!bus) return;
  clicks_.watch(*bus);
  // Ownership travels as the callback's raw data pointer. Each callback wraps it in a unique_ptr
  // at once, so every early return frees it, and the first one releases it to the second.
  auto* pending = new PendingNotify{this, add_ref(*bus), std::move(notification), std::move(on_click)};
  // Both answers arrive on the UI loop; once this object is gone (cancelled), they only free the record.
  g_dbus_connection_call(
      *bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, async_calls_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        const ErrorPtr error(raw);
        // Must come before any use of `self`, which may be destroyed by now. Any other error falls
        // through: the notification then goes out without an action and with its body unescaped.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (reply != nullptr) {
          if (has_capability(reply, "actions") && pending->on_click)
            pending->notification.actions = {default_action, default_action_label};
          // The body is plain text (a file name): with markup on, "a & b" must still show as typed.
          if (has_capability(reply, "body-markup")) {
            const GlibPtr<gchar> escaped(g_markup_escape_text(pending->notification.body.c_str(), -1));
            pending->notification.body = escaped.get();
          }
          g_variant_unref(reply);
        }
        // Taken before the record is handed on: the call's arguments are evaluated in no set order.
        GDBusConnection* bus = pending->bus.get();
        GCancellable* cancellable = pending->self->async_calls_.get();
        // Built only now, after the actions and the escaped body are in place, since the arguments
        // are copied into the variant here.
        GVariant* parameters = notify_parameters(pending->notification);
        g_dbus_connection_call(
            bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, cancellable,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
              GError* raw = nullptr;
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
              const ErrorPtr error(raw);
              // Covers a failed and a cancelled call alike. After a cancel there is no reply, so
              // `self` below is reached only while the object still exists.
              if (reply == nullptr) return;
              guint32 id = 0;
              g_variant_get(reply, "(u)", &id);
              g_variant_unref(reply);
              if (!pending->notification.actions.empty()) pending->self->clicks_.expect(id, pending->on_click);
            },
            pending.release());
      },
      pending);
}

}  // namespace velix::platform::gtk
