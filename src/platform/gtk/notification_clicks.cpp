// Clicks on our desktop notifications: the server's ActionInvoked and ActivationToken signals, matched to what we sent.
#include "platform/gtk/notification_clicks.hpp"

#include <cstring>

namespace velix::platform::gtk {

// Keeps one D-Bus subscription and matches incoming signals to handlers by notification id. expect
// stores a handler, an ActivationToken signal stores its token, and ActionInvoked takes both out
// and runs the handler, while NotificationClosed discards them. The mutex guards both maps, since
// expect and the signals may come from different threads. The subscription holds a bare pointer to
// this object, so it is removed on destruction.
NotificationClicks::~NotificationClicks() {
  if (subscription_ != 0 && bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void NotificationClicks::watch(GDBusConnection* bus) {
  std::lock_guard lock(mutex_);
  // GDBus never hands out 0 as a subscription id, so 0 means not yet subscribed.
  if (subscription_ != 0) return;
  bus_ = add_ref(bus);
  // Subscribed from any thread without a loop of its own, the callbacks run on the default context: the UI loop.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.Notifications", "org.freedesktop.Notifications", nullptr, "/org/freedesktop/Notifications",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
}

void NotificationClicks::expect(std::uint32_t id, Handler handler) {
  std::lock_guard lock(mutex_);
  // A repeated id replaces the earlier handler.
  handlers_[id] = std::move(handler);
}

void NotificationClicks::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                   GVariant* parameters, gpointer self) {
  auto* clicks = static_cast<NotificationClicks*>(self);
  guint32 id = 0;
  const gchar* text = nullptr;
  Handler handler;
  std::string token;
  {
    std::lock_guard lock(clicks->mutex_);
    if (std::strcmp(signal, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      g_variant_get(parameters, "(u&s)", &id, &text);
      // Signals about other programs' notifications can arrive too; without this check their
      // tokens would pile up.
      if (clicks->handlers_.contains(id)) clicks->tokens_[id] = text;
      return;
    }
    if (std::strcmp(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      g_variant_get(parameters, "(uu)", &id, nullptr);
      clicks->handlers_.erase(id);
      clicks->tokens_.erase(id);
      return;
    }
    if (std::strcmp(signal, "ActionInvoked") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    g_variant_get(parameters, "(u&s)", &id, &text);
    // Another action leaves the handler waiting.
    if (std::strcmp(text, "default") != 0) return;
    const auto found = clicks->handlers_.find(id);
    if (found == clicks->handlers_.end()) return;
    handler = std::move(found->second);
    clicks->handlers_.erase(found);
    if (auto saved = clicks->tokens_.find(id); saved != clicks->tokens_.end()) {
      token = std::move(saved->second);
      clicks->tokens_.erase(saved);
    }
  }
  // Called after the lock is released, so a handler may call expect without deadlocking.
  if (handler) handler(token);
}

}  // namespace velix::platform::gtk
