// Engine choices made once per process or per web context: the DMA-BUF renderer, spell checking, the early
// host name lookup.
#include "platform/gtk/engine_setup.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/gtk/errors.hpp"
#include "webview/browser_rules.hpp"
#include "webview/engine_settings.hpp"

namespace velix::platform::gtk {

void prepare_engine_environment() {
  constexpr const char* variable = "WEBKIT_DISABLE_DMABUF_RENDERER";
  std::error_code error;
  const bool nvidia = std::filesystem::exists("/sys/module/nvidia", error);
  const auto env = webview::process_environment();
  if (!webview::disable_dmabuf_renderer(nvidia, env(variable))) return;
  g_setenv(variable, "1", TRUE);
  std::fputs(
      "nubo-desktop: NVIDIA driver found; WEBKIT_DISABLE_DMABUF_RENDERER=1 set (set it to 0 to keep the DMA-BUF "
      "renderer)\n",
      stderr);
}

void enable_spelling(WebKitWebContext* context) {
  const auto languages = webview::spelling_languages(webview::user_languages(webview::process_environment()));
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  if (languages.empty()) return;  // the engine then follows the locale itself
  std::vector<const gchar*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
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
