// GLib error and reference helpers: native errors become our error texts where they enter our code.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <system_error>

#include "support/os_error.hpp"

namespace velix::platform::gtk {

namespace detail {
template <auto release>
struct Release {
  template <typename T>
  void operator()(T* value) const {
    release(value);
  }
};
}  // namespace detail

/// Owns one value that `release` frees or unrefs: the holder for GLib and engine types without a named one.
template <typename T, auto release>
using Owned = std::unique_ptr<T, detail::Release<release>>;
/// Owns one GError.
using ErrorPtr = Owned<GError, g_error_free>;
/// Owns one reference to a GObject.
template <typename T>
using ObjectPtr = Owned<T, g_object_unref>;
/// Owns g_malloc'd memory, such as a string a GLib call returned.
template <typename T>
using GlibPtr = Owned<T, g_free>;
/// Owns a NULL-terminated string vector and its strings.
using StrvPtr = Owned<gchar*, g_strfreev>;
/// Owns one reference to a main loop.
using MainLoopPtr = Owned<GMainLoop, g_main_loop_unref>;
/// Owns one reference to an event source.
using SourcePtr = Owned<GSource, g_source_unref>;
/// Owns one reference to a byte buffer.
using BytesPtr = Owned<GBytes, g_bytes_unref>;

/// Takes a new reference to `object` into a holder.
template <typename T>
[[nodiscard]] ObjectPtr<T> add_ref(T* object) {
  return ObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

/// The text of a GLib error, or `fallback` when there is none.
[[nodiscard]] inline std::string describe(const GError* error, const char* fallback = "unknown error") {
  return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

/// An operating-system failure as the page and the fatal report show it: the message and " (os error N)".
[[nodiscard]] inline std::string describe(const std::error_code& code) {
  return os_error_text(code.message(), code.value());
}

}  // namespace velix::platform::gtk
