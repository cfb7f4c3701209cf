// The engine's custom-scheme requests as plain requests, and our answers back into the engine.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/platform.hpp"

namespace velix::platform::gtk {

/// Reads method, URL, every request header and the whole body of an engine request.
[[nodiscard]] SchemeRequest read_scheme_request(WebKitURISchemeRequest* request);

/// Finishes an engine request with our answer: status with its reason phrase, all headers, the body.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response);

/// Fails an engine request that no web view of ours can answer any more.
void fail_scheme_request(WebKitURISchemeRequest* request, const char* message);

/// A responder that finishes `request` exactly once on the UI thread; if it is dropped unused, the request
/// is failed instead of being left hanging.
[[nodiscard]] SchemeResponder make_scheme_responder(WebKitURISchemeRequest* request);

}  // namespace velix::platform::gtk
