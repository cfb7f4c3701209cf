// Engine choices made once per process or per web context: the DMA-BUF renderer, spell checking.
#pragma once

#include <webkit2/webkit2.h>

namespace velix::platform::gtk {

/// Before the engine starts: switches the DMA-BUF renderer off where NVIDIA's proprietary driver would leave the
/// window blank, unless the user chose; says so once on the standard error stream.
void prepare_engine_environment();

/// Spell checking in editable fields, in the user's languages (LANGUAGE first, then the locale).
void enable_spelling(WebKitWebContext* context);

}  // namespace velix::platform::gtk
