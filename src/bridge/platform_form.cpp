// The two platform forms of scheme addresses and path separators.
#include "bridge/platform_form.hpp"

#include "bridge/names.hpp"

namespace velix {

// Defines the Linux and Windows forms and derives scheme addresses from them. The build target
// picks the native form, and the http_localhost flag alone selects the address shape. Addresses
// that begin pages are the scheme base plus a slash.
PlatformForm PlatformForm::linux_form() { return {"linux", false, "/", ":"}; }

PlatformForm PlatformForm::windows_form() { return {"windows", true, "\\", ";"}; }

PlatformForm PlatformForm::native() {
#ifdef _WIN32
  return windows_form();
#else
  return linux_form();
#endif
}

std::string PlatformForm::scheme_base(std::string_view scheme) const {
  return velix::scheme_base(scheme, http_localhost);
}

std::string PlatformForm::scheme_address(std::string_view scheme) const { return scheme_base(scheme) + "/"; }

std::pair<std::string, std::string> PlatformForm::scheme_address_parts() const {
  const auto [before, after] = scheme_base_parts(http_localhost);
  // The slash joins the suffix, so prefix, scheme name and suffix together match scheme_address.
  return {std::string(before), std::string(after) + "/"};
}

std::string PlatformForm::app_base_url() const { return scheme_base(bridge::app_scheme); }

}  // namespace velix
