// The engine's custom-scheme requests as plain requests, and our answers back into the engine.
#include "platform/gtk/schemes.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

namespace velix::platform::gtk {

namespace detail {

// What one turn of the loop reads at most: a large body takes few turns, and each turn stays short.
constexpr std::size_t slice_size = std::size_t{256} * 1024;
// The first room made for a body; later growth doubles it, never past the limit.
constexpr std::size_t first_reservation = std::size_t{16} * 1024;
constexpr const char* out_of_memory = "not enough memory for the request body";

// Where the next read lands: the tail of the body, or the byte past the limit.
struct Room {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// One body on its way in. Owned by whichever step runs next: the current call, or the read in flight.
struct BodyRead {
  ObjectPtr<GInputStream> stream;
  ObjectPtr<GCancellable> cancellable;
  std::size_t limit = 0;
  SchemeRequest request;
  BodyDone done;
  // A byte read here, once the body has reached the limit, means the body is too long.
  std::uint8_t past_limit = 0;
  Room pending;
};

enum class Step { more, finished };

// Room for the next read: up to a slice at the end of the body (grown by doubling, clamped to the limit, so what
// a page sends can never make us reserve more than the limit), or the one byte past the limit. Throws what the
// allocation throws.
Room make_room(BodyRead& read) {
  auto& body = read.request.body;
  const std::size_t filled = body.size();
  if (filled >= read.limit) return {&read.past_limit, 1};
  if (body.capacity() == filled) {
    const std::size_t doubled = filled > read.limit / 2 ? read.limit : std::max(first_reservation, filled * 2);
    body.reserve(std::min(doubled, read.limit));
  }
  const std::size_t size = std::min({body.capacity() - filled, read.limit - filled, slice_size});
  body.resize(filled + size);
  return {body.data() + filled, size};
}

void drop_body(SchemeRequest& request) { std::vector<std::uint8_t>().swap(request.body); }

Step fail(BodyRead& read, std::string message) {
  drop_body(read.request);
  read.request.body_error = std::move(message);
  return Step::finished;
}

// Takes the outcome of one read into `room`: `count` bytes, 0 at the end of the body, or -1 with `error`.
Step settle(BodyRead& read, const Room& room, gssize count, const GError* error) {
  if (count < 0) return fail(read, describe(error));
  if (room.data == &read.past_limit) {
    if (count == 0) return Step::finished;  // the body ends exactly at the limit
    drop_body(read.request);
    read.request.body_too_large = true;
    return Step::finished;
  }
  auto& body = read.request.body;
  body.resize(body.size() - room.size + static_cast<std::size_t>(count));
  return count == 0 ? Step::finished : Step::more;
}

// make_room, with a failed allocation as the body's error rather than the end of the process.
std::optional<Room> try_make_room(BodyRead& read) {
  try {
    return make_room(read);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  fail(read, out_of_memory);
  return std::nullopt;
}

void finish(std::unique_ptr<BodyRead> read) {
  BodyDone done = std::move(read->done);
  SchemeRequest request = std::move(read->request);
  read.reset();  // the stream goes before the host sees the request
  done(std::move(request));
}

// Reads what the stream already holds, without blocking and at most a slice. The engine's bodies are in memory
// and pollable: a small one, as most are, arrives within the engine's own callback.
Step read_at_hand(BodyRead& read, GPollableInputStream* stream) {
  std::size_t budget = slice_size;
  while (budget > 0) {
    const auto room = try_make_room(read);
    if (!room) return Step::finished;
    GError* raw = nullptr;
    const gssize count =
        g_pollable_input_stream_read_nonblocking(stream, room->data, room->size, read.cancellable.get(), &raw);
    const ErrorPtr error(raw);
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
      if (room->data != &read.past_limit) read.request.body.resize(read.request.body.size() - room->size);
      return Step::more;
    }
    if (settle(read, *room, count, error.get()) == Step::finished) return Step::finished;
    budget -= std::min(budget, static_cast<std::size_t>(count));
  }
  return Step::more;
}

void read_next(std::unique_ptr<BodyRead> read);

// The read in flight hands the BodyRead back here.
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* raw = nullptr;
  const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &raw);
  const ErrorPtr error(raw);
  if (settle(*read, read->pending, count, error.get()) == Step::finished) return finish(std::move(read));
  read_next(std::move(read));
}

// One read per turn of the loop, below the toolkit's input and redraw priorities: the stream's own async read
// never blocks the UI thread, and a long body never holds up the window.
void read_next(std::unique_ptr<BodyRead> read) {
  const auto room = try_make_room(*read);
  if (!room) return finish(std::move(read));
  read->pending = *room;
  GInputStream* stream = read->stream.get();
  GCancellable* cancellable = read->cancellable.get();
  g_input_stream_read_async(stream, room->data, room->size, G_PRIORITY_DEFAULT_IDLE, cancellable, on_read,
                            read.release());
}

// Runs on the UI thread: a request whose responder was dropped without answering. The source's destroy notify
// drops the reference, also when the loop ends first.
gboolean fail_dropped(gpointer data) {
  fail_scheme_request(static_cast<WebKitURISchemeRequest*>(data), "the request was dropped without an answer");
  return G_SOURCE_REMOVE;
}

// One pending engine request: answered once on the UI thread, or failed there when every copy of its responder
// is gone unanswered.
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request) : request_(add_ref(request)) {}
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  ~PendingRequest() {
    if (!request_) return;
    // The last copy of the responder may die on a worker thread: the engine object is only touched on the UI
    // thread, including its last unref.
    const SourcePtr source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), fail_dropped, request_.release(), g_object_unref);
    g_source_attach(source.get(), nullptr);
  }

  // On the UI thread, as the responder's contract says.
  void answer(SchemeResponse response) {
    if (!request_) return;
    finish_scheme_request(request_.get(), std::move(response));
    request_.reset();
  }

 private:
  ObjectPtr<WebKitURISchemeRequest> request_;
};

}  // namespace detail

SchemeRequest read_request_head(WebKitURISchemeRequest* request) {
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
  return out;
}

void read_body(ObjectPtr<GInputStream> stream, std::size_t limit, GCancellable* cancellable, SchemeRequest request,
               BodyDone done) {
  auto read = std::make_unique<detail::BodyRead>();
  read->stream = std::move(stream);
  read->cancellable = add_ref(cancellable);
  read->limit = limit;
  read->request = std::move(request);
  read->done = std::move(done);
  if (!read->stream) return detail::finish(std::move(read));
  auto* pollable =
      G_IS_POLLABLE_INPUT_STREAM(read->stream.get()) ? G_POLLABLE_INPUT_STREAM(read->stream.get()) : nullptr;
  if (pollable != nullptr && g_pollable_input_stream_can_poll(pollable) &&
      detail::read_at_hand(*read, pollable) == detail::Step::finished)
    return detail::finish(std::move(read));
  detail::read_next(std::move(read));
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  const auto length = static_cast<gint64>(response.body.size());
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  const BytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body));
  const ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));

  const ObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), length));
  // A status the engine cannot carry becomes a server error rather than a malformed answer.
  const int status = response.status >= 100 && response.status <= 599 ? response.status : 500;
  // Older engines turned a status without a reason phrase into 200.
  const char* reason = soup_status_get_phrase(static_cast<guint>(status));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(status),
                                        reason != nullptr && *reason != '\0' ? reason : "Unknown");
  Owned<SoupMessageHeaders, soup_message_headers_unref> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  for (const auto& header : response.headers) {
    soup_message_headers_append(headers.get(), header.name.c_str(), header.value.c_str());
    // The content type also decides how the engine treats a document it navigates to.
    if (g_ascii_strcasecmp(header.name.c_str(), "content-type") == 0)
      webkit_uri_scheme_response_set_content_type(answer.get(), header.value.c_str());
  }
  // The page sees only headers given here; the call takes ownership of them.
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers.release());
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void fail_scheme_request(WebKitURISchemeRequest* request, const char* message) {
  const ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

SchemeResponder make_scheme_responder(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<detail::PendingRequest>(request);
  return [pending](SchemeResponse response) { pending->answer(std::move(response)); };
}

}  // namespace velix::platform::gtk
