// Downloads the page starts: into the user's Downloads folder under a free name, announced when they end.
#include "platform/gtk/downloads.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/gtk/errors.hpp"
#include "platform/gtk/webview.hpp"
#include "webview/browser_rules.hpp"

namespace velix::platform::gtk {
namespace {

constexpr const char* app_name = "NUBO";

// The XDG Downloads folder (user-dirs.dirs), else ~/Downloads; made when missing. The error names the folder and
// the system's reason.
std::expected<std::string, std::string> downloads_folder() {
  const gchar* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = special != nullptr ? special : std::string(g_get_home_dir()) + "/Downloads";
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0)
    return std::unexpected("the Downloads folder " + folder + " cannot be made: " + g_strerror(errno));
  return folder;
}

// At most this many bytes of an address in the log line: a data: address can be the whole file.
constexpr std::size_t logged_address_bytes = 300;

std::string file_uri(const std::string& path) {
  const GlibPtr<gchar> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

// The last segment of an address's path, unescaped, as a file name.
std::string name_from_uri(const char* uri) {
  std::string path;
  if (GUri* parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr) {
    path = g_uri_get_path(parsed);
    g_uri_unref(parsed);
  }
  const GlibPtr<gchar> unescaped(g_uri_unescape_string(path.c_str(), nullptr));
  return webview::safe_download_name(unescaped ? unescaped.get() : path);
}

// Whether the app's own document started the download; else why not, as the engine describes it.
std::expected<void, std::string> check_source(WebKitDownload* download) {
  const Gtk3WebView* webview = Gtk3WebView::from(webkit_download_get_web_view(download));
  if (webview == nullptr) return std::unexpected(std::string("no window of the app started it"));
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  const std::string top = webview->url();
  return webview::check_download({top, address != nullptr ? address : "",
                                  referrer != nullptr ? std::optional<std::string_view>(referrer) : std::nullopt},
                                 webview->own_pages());
}

}  // namespace

Downloads::~Downloads() {
  for (auto& context : contexts_) g_signal_handlers_disconnect_by_data(context.get(), this);
  for (auto& [download, active] : active_) {
    g_signal_handlers_disconnect_by_data(download, this);
    webkit_download_cancel(download);
    if (!active.temporary.empty()) g_unlink(active.temporary.c_str());
    g_object_unref(download);
  }
}

void Downloads::watch(WebKitWebContext* context) {
  contexts_.push_back(add_ref(context));
  g_signal_connect(context, "download-started", G_CALLBACK(on_started), this);
}

bool Downloads::taken(const std::string& folder, std::string_view name) const {
  for (const auto& [download, active] : active_)
    if (active.folder == folder && active.name == name) return true;
  const std::string path = folder + "/" + std::string(name);
  // A dangling link counts as taken too: the name is not free.
  struct stat info {};
  return g_lstat(path.c_str(), &info) == 0;
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  // Refused before it has a destination, so nothing is written; the user is not told (a page could otherwise
  // fill the screen with notifications whose text it chose).
  if (auto allowed = check_source(download); !allowed) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    std::string shown(address != nullptr ? address : "?");
    if (shown.size() > logged_address_bytes) shown.resize(logged_address_bytes), shown += "...";
    const std::string line = "nubo-desktop: download of " + shown + " refused: " + allowed.error() + "\n";
    std::fputs(line.c_str(), stderr);
    webkit_download_cancel(download);
    return;
  }
  self->active_.emplace(WEBKIT_DOWNLOAD(g_object_ref(download)), Active{});
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  const auto found = self->active_.find(download);
  if (found == self->active_.end()) return FALSE;
  Active& active = found->second;
  auto folder = downloads_folder();
  // A failure is announced under the name the download would have had.
  const auto fail = [&](std::string reason) {
    if (active.name.empty()) active.name = webview::safe_download_name(suggested != nullptr ? suggested : "");
    active.failed = true;
    active.reason = std::move(reason);
    webkit_download_cancel(download);
    return TRUE;
  };
  if (!folder) return fail(std::move(folder.error()));
  active.folder = std::move(*folder);
  auto name = webview::free_download_name(suggested != nullptr ? suggested : "",
                                          [&](std::string_view n) { return self->taken(active.folder, n); });
  if (!name) return fail(std::move(name.error()));
  active.name = std::move(*name);
  // Hidden, in the same folder (so the final rename never copies), and ours alone: made here, written by the
  // engine, which may then replace it.
  std::string temporary = active.folder + "/." + active.name + ".part-XXXXXX";
  const int fd = g_mkstemp(temporary.data());
  if (fd < 0) return fail("cannot write in " + active.folder + ": " + g_strerror(errno));
  close(fd);
  active.temporary = temporary;
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, file_uri(temporary).c_str());
  return TRUE;
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  const auto found = self->active_.find(download);
  if (found == self->active_.end()) return;
  Active& active = found->second;
  active.failed = true;
  // The first reason stays: our own cancel after a failed start reads "cancelled".
  if (active.reason.empty() && error != nullptr) active.reason = error->message;
}

// Comes after "failed" too: the download is over either way.
void Downloads::on_finished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  const auto found = self->active_.find(download);
  if (found == self->active_.end()) return;
  Active active = std::move(found->second);
  self->active_.erase(found);
  // A connection that ends early can still read as finished: short of the announced length it failed.
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 expected = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  const guint64 received = webkit_download_get_received_data_length(download);
  if (expected > 0 && received < expected && !active.failed) {
    active.failed = true;
    active.reason =
        "the connection ended after " + std::to_string(received) + " of " + std::to_string(expected) + " bytes";
  }
  g_signal_handlers_disconnect_by_data(download, self);
  self->finish(download, std::move(active));
  // Not while the download is still emitting its own signal.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE, +[](gpointer) { return G_SOURCE_REMOVE; }, download, g_object_unref);
}

void Downloads::finish(WebKitDownload* download, Active active) {
  if (active.failed) {
    if (!active.temporary.empty()) g_unlink(active.temporary.c_str());
    // One that failed before it had a name is named by its address.
    if (active.name.empty()) {
      WebKitURIRequest* request = webkit_download_get_request(download);
      active.name = name_from_uri(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
    }
    announce("Download failed", failure_text(active), {});
    return;
  }
  // Another program may have taken the name meanwhile: the rename never replaces, it picks the next free name.
  for (;;) {
    const std::string path = active.folder + "/" + active.name;
    if (renameat2(AT_FDCWD, active.temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
      return announce("Download finished", active.name, path);
    if (errno != EEXIST) {
      active.reason = std::string("cannot name it in ") + active.folder + ": " + g_strerror(errno);
      break;
    }
    auto next = webview::free_download_name(active.name, [&](std::string_view n) { return taken(active.folder, n); });
    if (!next) {
      active.reason = std::move(next.error());
      break;
    }
    active.name = std::move(*next);
  }
  g_unlink(active.temporary.c_str());
  announce("Download failed", failure_text(active), {});
}

// The file's name, then why it failed when that is known.
std::string Downloads::failure_text(const Active& active) {
  return active.reason.empty() ? active.name : active.name + ": " + active.reason;
}

void Downloads::announce(const std::string& summary, const std::string& name, const std::string& path) {
  DesktopNotification notification;
  notification.app_name = app_name;
  notification.app_icon = path.empty() ? "dialog-error" : "folder-download";
  notification.summary = summary;
  notification.body = name;
  notification.hints.push_back({"desktop-entry", std::string(g_get_prgname() != nullptr ? g_get_prgname() : "")});
  notification.hints.push_back({"category", std::string(path.empty() ? "transfer.error" : "transfer.complete")});
  NotificationClicks::Handler reveal;
  if (!path.empty()) {
    // The same as the opener's reveal: the file selected in the file manager, else its folder opened.
    reveal = [desktop = desktop_, path](const std::string&) {
      const std::string folder = std::filesystem::path(path).parent_path().string();
      if (desktop->show_items({folder, {path}})) return;
      (void)desktop->open_uri(file_uri(folder));
    };
  }
  desktop_->notify_async(std::move(notification), std::move(reveal));
}

}  // namespace velix::platform::gtk
