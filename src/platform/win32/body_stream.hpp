// A read-only COM stream over bytes the core keeps, so an answer's body reaches WebView2 without a copy.
#pragma once

#include <objidl.h>

#include "support/payload.hpp"

namespace velix::platform::win32 {

/// A new stream (one reference, the caller's) reading `bytes` from the start; nullptr when out of memory. The
/// stream keeps the bytes alive for as long as the engine holds it, on whichever thread it reads.
[[nodiscard]] IStream* make_body_stream(SharedBytes bytes);

}  // namespace velix::platform::win32
