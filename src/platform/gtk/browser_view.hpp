// What a user expects of a browser view besides the page: reload, find, print and history keys, a find bar, printing.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velix::platform::gtk {

/// Gives `view` the browser keys, a find bar above it and the print dialog, modal to `window`. The view owns
/// what this adds; `view` must already sit in the window's client area.
void add_browser_behaviour(WebKitWebView* view, GtkWindow* window);

}  // namespace velix::platform::gtk
