// GLib error and reference helpers: native errors become our error texts where they enter our code.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <system_error>

namespace velix::platform::gtk {

namespace detail {
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
}  // namespace detail

/// Owns one GError.
using ErrorPtr = std::unique_ptr<GError, detail::GErrorFree>;
/// Owns one reference to a GObject.
template <typename T>
using ObjectPtr = std::unique_ptr<T, detail::GObjectUnref>;
/// Owns g_malloc'd memory, such as a string a GLib call returned.
template <typename T>
using GlibPtr = std::unique_ptr<T, detail::GFree>;

/// The text of a GLib error, or `fallback` when there is none.
[[nodiscard]] inline std::string describe(const GError* error, const char* fallback = "unknown error") {
  return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

/// An operating-system failure as the page and the fatal report show it: the message and " (os error N)".
[[nodiscard]] inline std::string describe(const std::error_code& code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace velix::platform::gtk
