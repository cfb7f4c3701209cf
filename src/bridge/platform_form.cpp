// The two platform forms of scheme addresses and path separators.
#include "bridge/platform_form.hpp"

namespace velix {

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
  std::string out;
  if (http_localhost) {
    out.append("http://").append(scheme).append(".localhost");
  } else {
    out.append(scheme).append("://localhost");
  }
  return out;
}

std::string PlatformForm::scheme_address(std::string_view scheme) const { return scheme_base(scheme) + "/"; }

}  // namespace velix
