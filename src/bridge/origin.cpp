// The origin class of a call and the rule for which calls need a grant.
#include "bridge/origin.hpp"

#include <algorithm>

#include "bridge/names.hpp"

namespace velix {
namespace {

constexpr std::string_view localhost_suffix = scheme_base_parts(true).second;
constexpr std::string_view localhost = localhost_suffix.substr(1);  // the custom form's host

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::expected<OriginClassifier, std::string> OriginClassifier::create(std::string_view app_base_url,
                                                                      std::span<const std::string> registered_schemes) {
  auto base = url::parse(app_base_url);
  if (!base) return std::unexpected("app base address `" + std::string(app_base_url) + "` does not parse");
  if (!base->host || base->host->empty()) {
    return std::unexpected("app base address `" + std::string(app_base_url) + "` has no host");
  }
  OriginClassifier classifier;
  // WebView2 serves custom schemes as plain http on "<scheme>.localhost"; WebKitGTK keeps the scheme itself
  // with the host "localhost". Only the form the engine in use serves may count as local: under the other
  // one such an address would be an ordinary network address (a loopback server, say) reaching local grants.
  classifier.http_form_ = base->scheme == "http";
  for (const auto& scheme : registered_schemes) {
    classifier.local_hosts_.push_back(scheme + std::string(localhost_suffix));
    classifier.local_schemes_.push_back(scheme);
  }
  classifier.base_ = std::move(*base);
  return classifier;
}

bool OriginClassifier::is_local(const url::Url& page) const {
  // The base's scheme and host. A URL that can be written relative to the base shares its scheme, host and
  // port, so this covers that case too. Hosts compare as serialised: a non-special "velix://evil.com" or a
  // userinfo trick ("velix://localhost@evil.com") has another host.
  if (page.scheme == base_.scheme && page.host == base_.host) return true;
  if (!page.host) return false;
  if (http_form_) return page.scheme == "http" && contains(local_hosts_, *page.host);
  return *page.host == localhost && contains(local_schemes_, page.scheme);
}

CallOrigin OriginClassifier::classify(url::Url page_url) const {
  if (is_local(page_url)) return CallOrigin::local();
  return CallOrigin::remote(std::move(page_url));
}

CallOrigin OriginClassifier::classify(std::string_view page_url) const {
  auto parsed = url::parse(page_url);
  // A page whose address does not parse is never local, and no remote pattern can accept it.
  if (!parsed) return CallOrigin::remote_unparsed();
  return classify(std::move(*parsed));
}

CallOrigin classify_origin(std::string_view page_url, std::string_view app_base_url,
                           std::span<const std::string> registered_schemes) {
  auto classifier = OriginClassifier::create(app_base_url, registered_schemes);
  if (!classifier) return CallOrigin::remote_unparsed();
  return classifier->classify(page_url);
}

bool needs_grant(std::string_view identifier, bool origin_is_remote, bool app_commands_flag) {
  if (identifier == bridge::channel_data_command) return false;
  if (identifier.starts_with(bridge::plugin_prefix)) return true;
  // The app declares no grants for its own commands, so local pages call them freely unless it does.
  return origin_is_remote || app_commands_flag;
}

}  // namespace velix
