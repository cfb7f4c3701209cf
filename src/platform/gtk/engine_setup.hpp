// Engine choices made once per process or per web context: compositing and the DMA-BUF renderer, spell checking,
// the first page's host name looked up early.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace velix::platform::gtk {

/// Before the engine starts: switches compositing off where no GPU is present, and the DMA-BUF renderer off where
/// NVIDIA's proprietary driver would leave the window blank (saying so once on the standard error stream), each
/// unless the user chose.
void prepare_engine_environment();

/// Spell checking in editable fields, in the user's languages (LANGUAGE first, then the locale).
void enable_spelling(WebKitWebContext* context);

/// Asks the network process to resolve the host of an http(s) `url` now, while the window and the web process are
/// still being made, so the first request finds the name known. IP literals and other schemes need no lookup.
void prefetch_host_of(WebKitWebContext* context, const std::string& url);

}  // namespace velix::platform::gtk
