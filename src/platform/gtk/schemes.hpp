// The engine's custom-scheme requests as plain requests, and our answers back into the engine.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>

#include "platform/gtk/errors.hpp"
#include "platform/platform.hpp"

namespace velix::platform::gtk {

/// Reads method, URL and every request header of an engine request; the body is left to `read_body`.
[[nodiscard]] SchemeRequest read_request_head(WebKitURISchemeRequest* request);

/// Receives a request once its body has been read, cut off or failed.
using BodyDone = std::move_only_function<void(SchemeRequest)>;

/// Reads `stream` (null: no body) into `request.body` on the calling thread's main loop, a few MiB per turn at
/// most, so the loop keeps running while a large body arrives. A body longer than `limit` bytes stops the reading and
/// arrives empty with `body_too_large`; a failed read (also a cancelled one) arrives empty with `body_error`.
/// `done` runs exactly once, before this returns when the body was already at hand.
void read_body(ObjectPtr<GInputStream> stream, std::size_t limit, GCancellable* cancellable, SchemeRequest request,
               BodyDone done);

/// Finishes an engine request with our answer: status with its reason phrase, all headers, the body.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response);

/// Fails an engine request that no web view of ours can answer any more.
void fail_scheme_request(WebKitURISchemeRequest* request, const char* message);

/// A responder that finishes `request` exactly once on the UI thread; if it is dropped unused, the request
/// is failed instead of being left hanging.
[[nodiscard]] SchemeResponder make_scheme_responder(WebKitURISchemeRequest* request);

}  // namespace velix::platform::gtk
