// The engine's custom-scheme requests as plain requests, and our answers back into the engine.
#include "platform/gtk/schemes.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <stdexcept>

namespace velix::platform::gtk {

namespace detail {

// What one read asks for at most. Each read lands in a buffer of this size that stays in the processor's cache
// and is then appended to the body: every byte of a body is written to memory once, and no room is filled with
// zeros before a read overwrites it.
constexpr std::size_t slice_size = std::size_t{64} * 1024;
// What one turn of the loop takes from a stream that has it at hand, in bytes and in time (whichever ends first):
// the engine's bodies are in memory, so a body of a few MiB arrives within the engine's own callback as fast as
// the engine hands it over, and a larger one is read in short turns that leave the window's redraws in between.
// The time bound holds on a machine whose page faults are slow (fresh room for a body is faulted in as it fills).
constexpr std::size_t turn_budget = std::size_t{4} << 20;
constexpr gint64 turn_microseconds = 8000;
// Later turns run after the toolkit's redraws (GDK_PRIORITY_REDRAW is G_PRIORITY_HIGH_IDLE + 20) but ahead of
// idle work: a body waits for a frame, never for whatever idle work the engine has queued.
constexpr int turn_priority = G_PRIORITY_HIGH_IDLE + 30;
// The first room made for a body; later growth multiplies it, never past the limit (see append).
constexpr std::size_t first_reservation = std::size_t{16} * 1024;
constexpr std::size_t large_body = std::size_t{16} << 20;
constexpr const char* out_of_memory = "not enough memory for the request body";

// One body on its way in. Owned by whichever step runs next: the current call, or the read in flight.
struct BodyRead {
  ObjectPtr<GInputStream> stream;
  ObjectPtr<GCancellable> cancellable;
  std::size_t limit = 0;
  SchemeRequest request;
  BodyDone done;
  // Where each read lands. Once the body has reached the limit, one byte read here means the body is too long.
  std::array<std::uint8_t, slice_size> slice;
};

enum class Step { more, finished };

// How much the next read may take: up to a slice, never past the limit, or the one byte past it.
std::size_t room(const BodyRead& read) {
  const std::size_t filled = read.request.body.size();
  return filled >= read.limit ? 1 : std::min(slice_size, read.limit - filled);
}

void drop_body(SchemeRequest& request) { std::vector<std::uint8_t>().swap(request.body); }

Step fail(BodyRead& read, std::string message) {
  drop_body(read.request);
  read.request.body_error = std::move(message);
  return Step::finished;
}

// Appends `count` bytes of the slice; a failed allocation is the body's error rather than the end of the process.
// Room grows fourfold up to large_body, so a 1 MiB body is copied into larger room only a few times. A body that
// goes on past large_body reserves the limit at once: no later turn copies the whole body into larger room (copying
// 32 MiB at once held the UI thread for over 100 ms). Either way, what a page sends never reserves more than the
// limit.
Step append(BodyRead& read, std::size_t count) {
  auto& body = read.request.body;
  try {
    if (body.capacity() - body.size() < count) {
      const std::size_t wanted = body.size() >= large_body
                                     ? read.limit
                                     : std::max({body.size() + count, first_reservation, body.capacity() * 4});
      body.reserve(std::min(wanted, read.limit));
    }
    body.insert(body.end(), read.slice.begin(), read.slice.begin() + static_cast<std::ptrdiff_t>(count));
  } catch (const std::bad_alloc&) {
    return fail(read, out_of_memory);
  } catch (const std::length_error&) {
    return fail(read, out_of_memory);
  }
  return Step::more;
}

// Takes the outcome of one read into the slice: `count` bytes, 0 at the end of the body, or -1 with `error`.
Step settle(BodyRead& read, gssize count, const GError* error) {
  if (count < 0) return fail(read, describe(error));
  if (count == 0) return Step::finished;
  if (read.request.body.size() >= read.limit) {
    drop_body(read.request);
    read.request.body_too_large = true;
    return Step::finished;
  }
  return append(read, static_cast<std::size_t>(count));
}

void finish(std::unique_ptr<BodyRead> read) {
  BodyDone done = std::move(read->done);
  SchemeRequest request = std::move(read->request);
  read.reset();  // the stream goes before the host sees the request
  done(std::move(request));
}

// Reads what the stream already holds, without blocking and at most a turn's budget of bytes and time.
Step read_at_hand(BodyRead& read, GPollableInputStream* stream) {
  std::size_t budget = turn_budget;
  const gint64 deadline = g_get_monotonic_time() + turn_microseconds;
  while (budget > 0 && g_get_monotonic_time() < deadline) {
    GError* raw = nullptr;
    const gssize count =
        g_pollable_input_stream_read_nonblocking(stream, read.slice.data(), room(read), read.cancellable.get(), &raw);
    const ErrorPtr error(raw);
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return Step::more;
    if (settle(read, count, error.get()) == Step::finished) return Step::finished;
    budget -= std::min(budget, static_cast<std::size_t>(count));
  }
  return Step::more;
}

// The stream as a pollable one, when it can say without blocking what it holds.
GPollableInputStream* pollable_of(GInputStream* stream) {
  if (!G_IS_POLLABLE_INPUT_STREAM(stream)) return nullptr;
  auto* pollable = G_POLLABLE_INPUT_STREAM(stream);
  return g_pollable_input_stream_can_poll(pollable) ? pollable : nullptr;
}

void read_next(std::unique_ptr<BodyRead> read);

// The read in flight hands the BodyRead back here; what else is at hand is taken in the same turn.
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* raw = nullptr;
  const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &raw);
  const ErrorPtr error(raw);
  if (settle(*read, count, error.get()) == Step::finished) return finish(std::move(read));
  if (auto* pollable = pollable_of(read->stream.get());
      pollable != nullptr && read_at_hand(*read, pollable) == Step::finished)
    return finish(std::move(read));
  read_next(std::move(read));
}

// One turn of the loop per read, after the toolkit's input and redraws: the stream's own async read never blocks
// the UI thread, and a long body never holds up the window.
void read_next(std::unique_ptr<BodyRead> read) {
  GInputStream* stream = read->stream.get();
  GCancellable* cancellable = read->cancellable.get();
  BodyRead* raw = read.release();
  g_input_stream_read_async(stream, raw->slice.data(), room(*raw), turn_priority, cancellable, on_read, raw);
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
  // Default-initialised: the slice needs no zeros.
  auto read = std::make_unique_for_overwrite<detail::BodyRead>();
  read->stream = std::move(stream);
  read->cancellable = add_ref(cancellable);
  read->limit = limit;
  read->request = std::move(request);
  read->done = std::move(done);
  if (!read->stream) return detail::finish(std::move(read));
  auto* pollable = detail::pollable_of(read->stream.get());
  if (pollable != nullptr && detail::read_at_hand(*read, pollable) == detail::Step::finished)
    return detail::finish(std::move(read));
  detail::read_next(std::move(read));
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  const auto length = static_cast<gint64>(response.body.size());
  // The engine reads the body after this call: the GBytes keeps the bytes alive, owned or shared, without a copy.
  auto* body = new SharedBytes(std::move(response.body).share());
  const BytesPtr bytes(g_bytes_new_with_free_func((*body)->data(), (*body)->size(),
                                                  [](gpointer data) { delete static_cast<SharedBytes*>(data); }, body));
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
