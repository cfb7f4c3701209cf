// Engine choices made once per process or per web context: the engine's and the toolkit's variables, spell
// checking, the early host name lookup.
#include "platform/gtk/engine_setup.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/gtk/errors.hpp"
#include "webview/browser_rules.hpp"
#include "webview/engine_settings.hpp"

namespace velix::platform::gtk {

namespace {

// A DRM device node (a render node, or on old kernels only a card node): the GL a driver gives there can be the
// GPU's. NVIDIA's own driver draws through GLX without one.
bool gpu_device_present(bool nvidia) {
  if (nvidia) return true;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.starts_with("renderD") || name.starts_with("card")) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> prepare_engine_environment() {
  std::error_code error;
  const bool nvidia = std::filesystem::exists("/sys/module/nvidia", error);
  std::vector<std::string> set;
  // Without a GPU the engine's and the toolkit's GL are Mesa's software rasteriser: setting it up held the first
  // load back by about 60 ms, and every frame was rasterised by it before being drawn again.
  for (const auto& variable :
       webview::engine_variables(gpu_device_present(nvidia), nvidia, webview::process_environment())) {
    const std::string name(variable.name);
    g_setenv(name.c_str(), std::string(variable.value).c_str(), TRUE);
    set.push_back(name);
  }
  if (std::ranges::find(set, "WEBKIT_DISABLE_DMABUF_RENDERER") != set.end())
    std::fputs(
        "nubo-desktop: NVIDIA driver found; WEBKIT_DISABLE_DMABUF_RENDERER=1 set (set it to 0 to keep the DMA-BUF "
        "renderer)\n",
        stderr);
  return set;
}

void enable_spelling(WebKitWebContext* context) {
  const auto languages = webview::spelling_languages(webview::user_languages(webview::process_environment()));
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  if (languages.empty()) return;  // the engine then follows the locale itself
  std::vector<const gchar*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  // The setter reads up to a null pointer. The entries borrow their text from `languages`, which
  // must stay alive and unchanged until the call returns.
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

void prefetch_host_of(WebKitWebContext* context, const std::string& url) {
  gchar* scheme = nullptr;
  gchar* host = nullptr;
  if (!g_uri_split_network(url.c_str(), G_URI_FLAGS_NONE, &scheme, &host, nullptr, nullptr)) return;
  const GlibPtr<gchar> scheme_owner(scheme), host_owner(host);
  const bool web =
      scheme != nullptr && (g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0);
  if (web && host != nullptr && *host != '\0' && !g_hostname_is_ip_address(host))
    webkit_web_context_prefetch_dns(context, host);
}

}  // namespace velix::platform::gtk
