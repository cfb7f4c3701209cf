// Engine-neutral rules of the browser defaults: where the window may navigate, which downloads are saved and
// under which file names, spelling languages, the engine and toolkit variables the machine calls for.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webview/engine_settings.hpp"

namespace velix::webview {

/// What the window does with a navigation of its top-level document.
enum class Navigation {
  show,             ///< let the web view load it
  open_externally,  ///< cancel it and hand the address to the opener, as a link meant for a new window
  refuse,           ///< cancel it: the window never shows such a document
};

/// The window's rule for a navigation of its top-level document to `url`: our transport's scheme `ipc_scheme`, in
/// either address form ("ipc:…", "http(s)://ipc.localhost/…"), and a text that is no URL are refused; the web's
/// own schemes and the app scheme `app_scheme` are shown; any other scheme (mailto:, tel:, smb:, a program's
/// own) belongs to another application.
[[nodiscard]] Navigation top_level_navigation(std::string_view url, std::string_view app_scheme,
                                              std::string_view ipc_scheme);

/// What the engine tells of a download as it starts.
struct DownloadStart {
  /// URL of the window's committed top-level document ("null" when its origin is opaque).
  std::string_view top_document;
  /// The download's address (a blob: address names the origin of the document that made it).
  std::string_view address;
  /// The request's Referer: the document that started the download, or its origin alone; nullopt when the
  /// request has none.
  std::optional<std::string_view> referrer;
};

/// Whether a download may be saved: only when the window's top-level document is one of the app's own (it has
/// the origin of one of `own_pages`) and the download was started by a document of that same origin (that
/// document, or a same-origin frame of it). The starter is the origin inside a blob: address, else the
/// referrer's; a download whose starter is unknown is refused. The error says why, for the log.
[[nodiscard]] std::expected<void, std::string> check_download(const DownloadStart& start,
                                                              std::span<const std::string> own_pages);

/// Answers whether a file name is already used in the Downloads folder (on disk or by a download in progress).
using NameTaken = std::function<bool(std::string_view name)>;

/// The name a server or page suggested, made safe as one file name in the Downloads folder: no folder part, no
/// control characters, no leading dots or surrounding blanks, at most 200 bytes; "download" when nothing is left.
[[nodiscard]] std::string safe_download_name(std::string_view suggested);

/// The first free name for a download: the safe name itself, else "stem (1).ext", "stem (2).ext", ... so an
/// existing file is never replaced. A compound extension (".tar.gz") stays whole. Fails after 9999 numbers.
[[nodiscard]] std::expected<std::string, std::string> free_download_name(std::string_view suggested,
                                                                         const NameTaken& taken);

/// Languages for the spelling checker from BCP 47 tags ("en-US" becomes "en_US"), in the same order, no repeats.
[[nodiscard]] std::vector<std::string> spelling_languages(const std::vector<std::string>& language_tags);

/// A variable this process sets for the engine or the toolkit before either starts.
struct EngineVariable {
  std::string_view name;
  std::string_view value;
  friend bool operator==(const EngineVariable&, const EngineVariable&) = default;
};

/// The variables the machine calls for, each left out when the user set it either way. Without a GPU device (no
/// DRM device node and no NVIDIA driver) any GL is the software rasteriser: the engine paints without compositing
/// ("WEBKIT_DISABLE_COMPOSITING_MODE") and the toolkit does not set up GL at all ("GDK_GL" "disable"). NVIDIA's
/// proprietary driver leaves the engine's DMA-BUF renderer's window blank ("WEBKIT_DISABLE_DMABUF_RENDERER").
[[nodiscard]] std::vector<EngineVariable> engine_variables(bool gpu_device_present, bool nvidia_driver_loaded,
                                                           const EnvLookup& env);

}  // namespace velix::webview
