// Engine-neutral rules of the browser defaults: where the window may navigate, download file names, spelling
// languages, the DMA-BUF renderer.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// Whether to switch the engine's DMA-BUF renderer off: NVIDIA's proprietary driver is loaded and the user has
/// not set WEBKIT_DISABLE_DMABUF_RENDERER either way.
[[nodiscard]] bool disable_dmabuf_renderer(bool nvidia_driver_loaded, const std::optional<std::string>& user_setting);

}  // namespace velix::webview
