// The Linux desktop's answers to the core: folders and files, the user's language, default applications
// (GIO), the file manager and the notification server (freedesktop interfaces on the session bus, GDBus).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/gtk/errors.hpp"
#include "platform/gtk/notification_clicks.hpp"
#include "platform/platform.hpp"
#include "webview/engine_settings.hpp"

namespace velix::platform::gtk {

/// One freedesktop notification as it goes on the session bus (org.freedesktop.Notifications.Notify).
struct DesktopNotification {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  /// One entry of the hints dictionary: a boolean or a text.
  struct Hint {
    std::string name;
    std::variant<bool, std::string> value;
    friend bool operator==(const Hint&, const Hint&) = default;
  };
  std::vector<Hint> hints;
  std::int32_t expire_timeout = -1;  ///< -1: the server's default

  friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};

/// The Notify call of a notification in the parts form: its identity as the "desktop-entry" hint, its sound as
/// "suppress-sound" or "sound-name".
[[nodiscard]] DesktopNotification notify_call(const Notification& notification);

/// Desktop services of a Linux session. The opening and notifying members block for at most a few seconds
/// (bounded D-Bus timeouts) and may be called from any thread.
class LinuxDesktopServices final : public DesktopServices {
 public:
  /// `env` is the process environment in the program; tests pass their own table.
  explicit LinuxDesktopServices(webview::EnvLookup env = webview::process_environment());
  ~LinuxDesktopServices() override;

  [[nodiscard]] std::optional<std::filesystem::path> user_data_dir() const override;
  [[nodiscard]] std::string user_language() const override;
  [[nodiscard]] std::optional<std::string> environment(std::string_view name) const override;
  [[nodiscard]] std::string home_dir() const override;
  [[nodiscard]] std::expected<std::string, std::string> executable_dir() const override;
  [[nodiscard]] std::string temp_dir() const override;
  [[nodiscard]] std::expected<std::string, std::string> current_dir() const override;
  [[nodiscard]] std::optional<std::string> read_text_file(const std::filesystem::path& path) const override;
  [[nodiscard]] bool path_exists(const std::filesystem::path& path) const override;
  [[nodiscard]] bool is_folder(const std::filesystem::path& path) const override;
  [[nodiscard]] std::expected<void, std::string> open_uri(const std::string& uri) override;
  [[nodiscard]] std::expected<void, std::string> launch(const std::string& program,
                                                        const std::vector<std::string>& arguments) override;
  /// ShowFolders of the folder's file URI on org.freedesktop.FileManager1.
  [[nodiscard]] std::expected<void, std::string> show_folder(const std::string& folder) override;
  /// ShowItems of the items' file URIs on org.freedesktop.FileManager1.
  [[nodiscard]] std::expected<void, std::string> show_items(const FolderItems& items) override;
  [[nodiscard]] NotificationForm notification_form() const override { return NotificationForm::parts; }
  /// Whether the notification server lists the "body-markup" capability (GetCapabilities).
  [[nodiscard]] std::expected<bool, std::string> notification_body_markup() override;
  /// The kernel's major version.
  [[nodiscard]] std::uint32_t system_major_version() const override;
  [[nodiscard]] std::expected<void, std::string> show_notification(const Notification& notification) override;

  /// Variables this process set for itself (engine and toolkit choices): the programs it opens get the environment
  /// without them, as the user's own session would give it. Called before the first opening.
  void keep_out_of_programs(std::vector<std::string> names) { own_variables_ = std::move(names); }

  /// Sends one Notify call to the notification server.
  [[nodiscard]] std::expected<void, std::string> notify(const DesktopNotification& notification);
  /// From now on a notification sent by notify() gets a default action when the server has actions, and a click
  /// on it calls `on_click` on the UI thread (with the server's activation token, or empty).
  void set_notification_click_handler(NotificationClicks::Handler on_click);
  /// Sends `notification` (its body plain text) without waiting for the server; when `on_click` is set, with a
  /// default action as above that calls it. A failure is dropped: the notification is a courtesy.
  void notify_async(DesktopNotification notification, NotificationClicks::Handler on_click);

 private:
  /// The session bus, connected on first use and kept; the error is GDBus's message.
  [[nodiscard]] std::expected<GDBusConnection*, std::string> session_bus();
  [[nodiscard]] std::expected<void, std::string> file_manager(const char* method, const std::vector<std::string>& uris);

  struct PendingNotify;
  /// Whether a GetCapabilities answer lists `name`.
  [[nodiscard]] static bool has_capability(GVariant* capabilities_reply, const char* name);
  /// The (floating) arguments of one Notify call.
  [[nodiscard]] static GVariant* notify_parameters(const DesktopNotification& notification);

  webview::EnvLookup env_;
  std::vector<std::string> own_variables_;
  NotificationClicks clicks_;
  NotificationClicks::Handler on_click_;
  ObjectPtr<GCancellable> async_calls_{g_cancellable_new()};
  std::mutex bus_mutex_;
  ObjectPtr<GDBusConnection> bus_;
};

}  // namespace velix::platform::gtk
