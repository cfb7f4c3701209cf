// Clicks on our desktop notifications: the server's ActionInvoked and ActivationToken signals, matched to what we sent.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/gtk/errors.hpp"

namespace velix::platform::gtk {

/// Remembers which notifications have a default action and runs its handler when the user clicks one.
class NotificationClicks {
 public:
  /// Runs on the UI thread; `token` is the activation token the server handed over, empty when there was none.
  using Handler = std::function<void(const std::string& token)>;

  NotificationClicks() = default;
  ~NotificationClicks();
  NotificationClicks(const NotificationClicks&) = delete;
  NotificationClicks& operator=(const NotificationClicks&) = delete;

  /// Listens on `bus` from now on (the first call only). Any thread; signals arrive on the UI thread's loop.
  void watch(GDBusConnection* bus);
  /// A click on notification `id` (its default action) calls `handler` once; closing it forgets it.
  void expect(std::uint32_t id, Handler handler);

 private:
  static void on_signal(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* signal, GVariant* parameters, gpointer self);

  std::mutex mutex_;
  ObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  std::map<std::uint32_t, Handler> handlers_;
  // ActivationToken comes just before the ActionInvoked it belongs to.
  std::map<std::uint32_t, std::string> tokens_;
};

}  // namespace velix::platform::gtk
