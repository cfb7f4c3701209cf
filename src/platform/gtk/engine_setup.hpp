// Engine choices made once per process or per web context: the engine's and the toolkit's variables, spell
// checking, the first page's host name looked up early.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace velix::platform::gtk {

/// Before the toolkit starts: sets the variables the machine calls for (webview::engine_variables), saying so on
/// the standard error stream for the NVIDIA driver's. Gives the names it set: they are this process's own, not for
/// the programs it opens.
std::vector<std::string> prepare_engine_environment();

/// Spell checking in editable fields, in the user's languages (LANGUAGE first, then the locale).
void enable_spelling(WebKitWebContext* context);

/// Asks the network process to resolve the host of an http(s) `url` now, while the window and the web process are
/// still being made, so the first request finds the name known. IP literals and other schemes need no lookup.
void prefetch_host_of(WebKitWebContext* context, const std::string& url);

}  // namespace velix::platform::gtk
