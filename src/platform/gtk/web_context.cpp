// The engine's web context: persistent profile, our URL schemes, TLS exception, languages, WebDriver access.
#include "platform/gtk/web_context.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "platform/gtk/schemes.hpp"
#include "platform/gtk/webview.hpp"

namespace velix::platform::gtk {

namespace detail {

// The host of the requesting view, or null when the view is gone (or not one of ours).
Gtk3WebView* requester(WebKitURISchemeRequest* request) {
  return Gtk3WebView::from(webkit_uri_scheme_request_get_web_view(request));
}

// The app scheme serves files: its answer never depends on a request body, so none is read.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  Gtk3WebView* webview = requester(request);
  if (webview == nullptr) return fail_scheme_request(request, no_webview_text);
  finish_scheme_request(request, webview->core().on_app_request(*webview, read_request_head(request)));
}

// A body at least this large leaves room in the heap worth giving back once bodies stop coming.
constexpr std::size_t trimmed_body_room = std::size_t{1} << 20;

// The head is judged first: the engine's body reader crashes on some bodies (a Blob), and only our transport,
// which never sends one, carries the key. The body arrives over later turns of the loop; by then the view may be
// gone (its detach cancels the read), and the request is failed instead.
void serve_ipc_scheme(WebKitURISchemeRequest* request, gpointer) {
  Gtk3WebView* webview = requester(request);
  if (webview == nullptr) return fail_scheme_request(request, no_webview_text);
  SchemeRequest head = read_request_head(request);
  if (auto refused = webview->core().screen_ipc_request(*webview, head))
    return finish_scheme_request(request, std::move(*refused));
  // A new stream, or null when the request carries no body.
  ObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  read_body(std::move(body), webview->max_ipc_body(), webview->body_reads(), std::move(head),
            [request = add_ref(request), reads = add_ref(webview->body_reads())](SchemeRequest plain) {
              Gtk3WebView* webview = g_cancellable_is_cancelled(reads.get()) ? nullptr : requester(request.get());
              if (webview == nullptr) return fail_scheme_request(request.get(), no_webview_text);
              if (plain.body.capacity() >= trimmed_body_room || plain.body_too_large || plain.body_error)
                webview->trim_heap_soon();
              webview->core().on_ipc_request(*webview, std::move(plain), make_scheme_responder(request.get()));
            });
}

// What each entry of the scheme list is for, in the list's order.
constexpr WebKitURISchemeRequestCallback scheme_roles[] = {serve_app_scheme, serve_ipc_scheme};

// The engine meets a profile it cannot write only later, in its own processes, and carries on without storage:
// a block written here and removed turns an unwritable folder or a full disk into a start-up failure instead.
std::expected<void, std::string> probe_writable(const std::filesystem::path& folder) {
  std::string name = (folder / ".write-probe-XXXXXX").string();
  const auto failed = [&folder](int code) {
    return std::unexpected("the web view data folder " + folder.string() +
                           " is not writable: " + describe(std::error_code(code, std::generic_category())));
  };
  const int fd = g_mkstemp(name.data());
  if (fd < 0) return failed(errno);
  static constexpr std::array<char, 4096> block{};
  int error = 0;
  for (std::size_t done = 0; done < block.size() && error == 0;) {
    const ssize_t wrote = ::write(fd, block.data() + done, block.size() - done);
    if (wrote > 0)
      done += static_cast<std::size_t>(wrote);
    else if (wrote == 0)
      error = ENOSPC;  // no progress and no reason: nothing more fits
    else if (errno != EINTR)
      error = errno;
  }
  // Some file systems report a full disk only when the file is closed.
  if (::close(fd) != 0 && error == 0) error = errno;
  ::unlink(name.c_str());
  if (error != 0) return failed(error);
  return {};
}

std::expected<ObjectPtr<WebKitWebsiteDataManager>, std::string> persistent_data_manager(
    const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected("failed to create the web view data folder " + folder.string() + ": " + describe(error));
  if (auto writable = probe_writable(folder); !writable) return std::unexpected(std::move(writable.error()));
  const std::string data = folder.string();
  const std::string cache = (folder / "cache").string();
  return ObjectPtr<WebKitWebsiteDataManager>(
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                                               "base-cache-directory", cache.c_str(), nullptr)));
}

}  // namespace detail

std::expected<ObjectPtr<WebKitWebContext>, std::string> create_web_context(const WebContextSettings& settings) {
  if (settings.schemes.size() > std::size(detail::scheme_roles))
    return std::unexpected("the web view names " + std::to_string(settings.schemes.size()) +
                           " URL schemes; only an app scheme and an ipc scheme can be served");
  ObjectPtr<WebKitWebContext> context;
  if (settings.data_directory) {
    auto manager = detail::persistent_data_manager(*settings.data_directory);
    if (!manager) return std::unexpected(std::move(manager.error()));
    // Strict TLS: an untrusted certificate fails the load; only the one exception below is let through.
    webkit_website_data_manager_set_tls_errors_policy(manager->get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    context.reset(webkit_web_context_new_with_website_data_manager(manager->get()));
    // Cookies in the profile's SQLite store, so a sign-in survives a restart.
    const std::string cookies = (*settings.data_directory / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    context.reset(webkit_web_context_new());
    webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(context.get()),
                                                      WEBKIT_TLS_ERRORS_POLICY_FAIL);
  }

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  for (std::size_t i = 0; i < settings.schemes.size(); ++i) {
    const char* name = settings.schemes[i].c_str();
    webkit_web_context_register_uri_scheme(context.get(), name, detail::scheme_roles[i], nullptr, nullptr);
    // Without "secure" an https page's fetch to the scheme is blocked as mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(security, name);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
  }

  if (!settings.languages.empty()) {
    std::vector<const gchar*> list;
    for (const auto& language : settings.languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context.get(), list.data());
  }

  if (settings.tls_exception) {
    const auto& exception = *settings.tls_exception;
    GError* raw = nullptr;
    const ObjectPtr<GTlsCertificate> certificate(
        g_tls_certificate_new_from_file(exception.certificate_file.c_str(), &raw));
    const ErrorPtr error(raw);
    if (!certificate)
      return std::unexpected("failed to load the TLS certificate " + exception.certificate_file.string() + ": " +
                             describe(error.get()));
    webkit_web_context_allow_tls_certificate_for_host(context.get(), certificate.get(), exception.host.c_str());
  }
  return context;
}

}  // namespace velix::platform::gtk
