// The bundle-type marker's bytes, alone in this file so that no other code sees their value when it is compiled.
#include <cstddef>

#include "builtin/bundle_type.hpp"

namespace velix::builtin::detail {

// A packager finds these bytes in the executable and replaces the last three (scripts/patch_bundle_type.py). The
// code of a build from source names no installer; the Windows edition ships inside the NSIS installer.
#ifdef _WIN32
#define VELIX_BUNDLE_CODE "NSS"
#else
#define VELIX_BUNDLE_CODE "SRC"
#endif
// Exported and marked used, so neither the compiler nor the linker drops it or folds its value into a reader.
extern const char bundle_marker_bytes[bundle_marker_size + 1];
[[gnu::used]] const char bundle_marker_bytes[bundle_marker_size + 1] = "__VELIX_BUNDLE_TYPE_VAR_" VELIX_BUNDLE_CODE;
#undef VELIX_BUNDLE_CODE

static_assert(sizeof(bundle_marker_bytes) == bundle_marker_size + 1);

}  // namespace velix::builtin::detail
