// The engine's custom-scheme requests as plain requests, and our answers back into the engine.
#include "platform/gtk/schemes.hpp"

#include <libsoup/soup.h>

#include <cstring>

#include "platform/gtk/errors.hpp"

namespace velix::platform::gtk {

namespace detail {

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  // A new stream, or null when the request carries no body.
  ObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const gssize n = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  return body;
}

// Runs on the UI thread: a request whose responder was dropped without answering.
gboolean fail_dropped(gpointer data) {
  auto* request = static_cast<WebKitURISchemeRequest*>(data);
  fail_scheme_request(request, "the request was dropped without an answer");
  g_object_unref(request);
  return G_SOURCE_REMOVE;
}

// One pending engine request: answered once on the UI thread, or failed there when every copy of its responder
// is gone unanswered.
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request)
      : request_(static_cast<WebKitURISchemeRequest*>(g_object_ref(request))) {}
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  ~PendingRequest() {
    if (request_ == nullptr) return;
    // The last copy of the responder may die on a worker thread: the engine object is only touched on the UI
    // thread, including its last unref.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, fail_dropped, request_, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }

  // On the UI thread, as the responder's contract says.
  void answer(SchemeResponse response) {
    if (request_ == nullptr) return;
    finish_scheme_request(request_, std::move(response));
    g_object_unref(request_);
    request_ = nullptr;
  }

 private:
  WebKitURISchemeRequest* request_;
};

}  // namespace detail

SchemeRequest read_scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method != nullptr ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  out.url = uri != nullptr ? uri : "";
  // Owned by the request.
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.headers.push_back({name, value});
  }
  out.body = detail::read_body(request);
  return out;
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  const auto length = static_cast<gint64>(response.body.size());
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
  ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  ObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), length));
  // A status the engine cannot carry becomes a server error rather than a malformed answer.
  const int status = response.status >= 100 && response.status <= 599 ? response.status : 500;
  // Older engines turned a status without a reason phrase into 200.
  const char* reason = soup_status_get_phrase(static_cast<guint>(status));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(status),
                                        reason != nullptr && *reason != '\0' ? reason : "Unknown");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& header : response.headers) {
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    // The content type also decides how the engine treats a document it navigates to.
    if (g_ascii_strcasecmp(header.name.c_str(), "content-type") == 0)
      webkit_uri_scheme_response_set_content_type(answer.get(), header.value.c_str());
  }
  // The page sees only headers given here; the call takes ownership of them.
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void fail_scheme_request(WebKitURISchemeRequest* request, const char* message) {
  ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

SchemeResponder make_scheme_responder(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<detail::PendingRequest>(request);
  return [pending](SchemeResponse response) { pending->answer(std::move(response)); };
}

}  // namespace velix::platform::gtk
