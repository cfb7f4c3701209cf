// The bundle-type marker: which kind of installer carries this executable, written into the file by the packager.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velix::builtin {

/// The marker's length: a 24-byte prefix and a three-letter code.
inline constexpr std::size_t bundle_marker_size = 27;

/// The marker as it is in the executable now, read at run time (a packager may have patched the file).
[[nodiscard]] std::string bundle_marker();

/// The bundle type a marker names: "deb", "rpm", "appimage", "msi" or "nsis"; nullopt for any other code, prefix
/// or length.
[[nodiscard]] std::optional<std::string_view> bundle_type_of(std::string_view marker);

}  // namespace velix::builtin
