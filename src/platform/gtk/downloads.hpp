// Downloads the page starts: into the user's Downloads folder under a free name, announced when they end.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "platform/gtk/desktop.hpp"
#include "platform/gtk/errors.hpp"

namespace velix::platform::gtk {

/// Takes every download of the web contexts it watches that the app's own document started (any other is refused
/// before it is written, with a line on stderr and no notification). A download is written to a hidden temporary file
/// and renamed to its free name when complete, so no half-written file ever carries the final name and no existing file
/// is replaced; a failed one leaves nothing. The user gets a notification either way, a failure's with its reason.
class Downloads {
 public:
  /// `desktop` notifies and reveals; it outlives this object.
  explicit Downloads(LinuxDesktopServices& desktop) : desktop_(&desktop) {}
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  /// Handles the downloads of `context` from now on.
  void watch(WebKitWebContext* context);

 private:
  struct Active {
    std::string folder;
    std::string name;       ///< the free name picked at the start
    std::string temporary;  ///< where the engine writes; empty until decided
    bool failed = false;
    std::string reason;  ///< why it failed, as the notification says it; empty when unknown
  };
  /// The body of a failure's notification.
  [[nodiscard]] static std::string failure_text(const Active& active);
  static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);
  /// Whether `name` is in use in `folder`, on disk or by another download in progress.
  [[nodiscard]] bool taken(const std::string& folder, std::string_view name) const;
  void finish(WebKitDownload* download, Active active);
  void announce(const std::string& summary, const std::string& name, const std::string& path);

  LinuxDesktopServices* desktop_;
  std::map<WebKitDownload*, Active> active_;
  std::vector<ObjectPtr<WebKitWebContext>> contexts_;
};

}  // namespace velix::platform::gtk
