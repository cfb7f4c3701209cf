// Engine-neutral rules of the browser defaults: top-level navigations, which downloads are saved and under which
// file names, spelling languages, the DMA-BUF renderer.
#include "webview/browser_rules.hpp"

#include <algorithm>
#include <array>

#include "url/url.hpp"

namespace velix::webview {
namespace {

constexpr std::size_t max_name_bytes = 200;
constexpr int max_number = 9999;
// Extensions that name two steps; "x.tar (1).gz" would read as neither.
constexpr std::array<std::string_view, 6> compound_extensions{".tar.gz",  ".tar.bz2", ".tar.xz",
                                                              ".tar.zst", ".tar.lz",  ".tar.Z"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::size_t extension_start(std::string_view name) {
  for (std::string_view compound : compound_extensions) {
    if (name.size() > compound.size() && name.ends_with(compound)) return name.size() - compound.size();
  }
  const std::size_t dot = name.rfind('.');
  // A dot at the start (already stripped) or none: no extension.
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// Scheme, host and port of a document's address, as the engine compares documents: a tuple also for a custom
// scheme with a host ("velix://localhost"), whose origin the URL standard would call opaque. A blob: address has
// the origin of the address inside it. Nothing for an address without a host (data:, about:, "null").
std::optional<std::string> document_origin(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return std::nullopt;
  if (parsed->scheme == "blob") {
    if (!parsed->has_opaque_path || parsed->path.empty() || parsed->path.front().starts_with("blob:"))
      return std::nullopt;
    return document_origin(parsed->path.front());
  }
  if (!parsed->host || parsed->host->empty()) return std::nullopt;
  std::string origin = parsed->scheme + "://" + *parsed->host;
  if (parsed->port) origin += ":" + std::to_string(*parsed->port);
  return origin;
}

}  // namespace

std::expected<void, std::string> check_download(const DownloadStart& start, std::span<const std::string> own_pages) {
  const auto top = document_origin(start.top_document);
  const bool own =
      top && std::ranges::any_of(own_pages, [&](const std::string& page) { return document_origin(page) == top; });
  if (!own) return std::unexpected("the window shows " + std::string(start.top_document) + ", not a page of the app");
  std::optional<std::string> starter;
  if (start.address.starts_with("blob:")) {
    starter = document_origin(start.address);
  } else if (start.referrer) {
    starter = document_origin(*start.referrer);
  }
  if (!starter) return std::unexpected(std::string("no document of the app is known to have started it"));
  if (*starter != *top) return std::unexpected("started by " + *starter + ", not by the window's page " + *top);
  return {};
}

std::string safe_download_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name.push_back(byte < 0x20 || byte == 0x7F ? '_' : c);
  }
  // A leading dot would hide the file; trailing dots and blanks are easy to miss and trip other systems.
  const auto first = name.find_first_not_of(". \t");
  if (first == std::string::npos) return "download";
  name.erase(0, first);
  while (!name.empty() && (name.back() == '.' || is_blank(name.back()))) name.pop_back();
  if (name.size() > max_name_bytes) {
    const std::size_t dot = extension_start(name);
    const std::string extension = name.size() - dot <= 20 ? name.substr(dot) : std::string();
    const std::string stem(cut_utf8(std::string_view(name).substr(0, dot), max_name_bytes - extension.size()));
    name = stem + extension;
  }
  return name;
}

std::expected<std::string, std::string> free_download_name(std::string_view suggested, const NameTaken& taken) {
  const std::string name = safe_download_name(suggested);
  if (!taken(name)) return name;
  const std::size_t dot = extension_start(name);
  const std::string_view stem = std::string_view(name).substr(0, dot);
  const std::string_view extension = std::string_view(name).substr(dot);
  for (int number = 1; number <= max_number; ++number) {
    std::string candidate = std::string(stem) + " (" + std::to_string(number) + ")" + std::string(extension);
    if (!taken(candidate)) return candidate;
  }
  return std::unexpected("no free file name for " + name + " in the Downloads folder");
}

std::vector<std::string> spelling_languages(const std::vector<std::string>& language_tags) {
  std::vector<std::string> languages;
  for (std::string tag : language_tags) {
    std::ranges::replace(tag, '-', '_');
    if (!tag.empty() && std::ranges::find(languages, tag) == languages.end()) languages.push_back(std::move(tag));
  }
  return languages;
}

Navigation top_level_navigation(std::string_view url, std::string_view app_scheme, std::string_view ipc_scheme) {
  // Schemes whose documents the engine shows itself: the web's, and those a page reaches within the web view.
  static constexpr std::array<std::string_view, 7> engine_schemes = {"http", "https",      "about", "data",
                                                                     "blob", "javascript", "file"};
  const auto parsed = url::parse(url);
  if (!parsed) return Navigation::refuse;
  const std::string& scheme = parsed->scheme;
  if (scheme == ipc_scheme) return Navigation::refuse;
  // The parser has lowered the host's letters already.
  if ((scheme == "http" || scheme == "https") && parsed->host &&
      *parsed->host == std::string(ipc_scheme) + ".localhost")
    return Navigation::refuse;
  if (scheme == app_scheme || std::ranges::find(engine_schemes, scheme) != engine_schemes.end())
    return Navigation::show;
  return Navigation::open_externally;
}

std::vector<EngineVariable> engine_variables(bool gpu_device_present, bool nvidia_driver_loaded, const EnvLookup& env) {
  std::vector<EngineVariable> wanted;
  if (!gpu_device_present) {
    wanted.push_back({"WEBKIT_DISABLE_COMPOSITING_MODE", "1"});
    wanted.push_back({"GDK_GL", "disable"});
  }
  if (nvidia_driver_loaded) wanted.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
  std::erase_if(wanted, [&](const EngineVariable& variable) { return env(variable.name).has_value(); });
  return wanted;
}

}  // namespace velix::webview
