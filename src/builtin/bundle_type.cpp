// Reading the bundle-type marker at run time and naming the bundle type it carries.
#include "builtin/bundle_type.hpp"

#include <array>
#include <utility>

namespace velix::builtin {
namespace detail {

extern const char bundle_marker_bytes[bundle_marker_size + 1];

// Installer codes and the names pages see.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> bundle_codes{{
    {"DEB", "deb"},
    {"RPM", "rpm"},
    {"APP", "appimage"},
    {"MSI", "msi"},
    {"NSS", "nsis"},
}};

// The marker's prefix, kept apart from the code so that this text never looks like a whole marker in the file.
constexpr std::string_view marker_prefix = "__VELIX_BUNDLE_TYPE_VAR_";
static_assert(marker_prefix.size() + 3 == bundle_marker_size);

}  // namespace detail

std::string bundle_marker() {
  // Volatile reads: the bytes in the file may differ from the ones the compiler saw.
  const volatile char* bytes = detail::bundle_marker_bytes;
  std::string marker(bundle_marker_size, '\0');
  for (std::size_t i = 0; i < bundle_marker_size; ++i) marker[i] = bytes[i];
  return marker;
}

std::optional<std::string_view> bundle_type_of(std::string_view marker) {
  if (marker.size() != bundle_marker_size || !marker.starts_with(detail::marker_prefix)) return std::nullopt;
  const std::string_view code = marker.substr(detail::marker_prefix.size());
  for (const auto& [known, name] : detail::bundle_codes) {
    if (code == known) return name;
  }
  return std::nullopt;
}

}  // namespace velix::builtin
