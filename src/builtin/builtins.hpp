// The shell's built-in services (app, path, image, resources, window, webview), registered in one place.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/service.hpp"

namespace velix::builtin {

/// The shell platform's version, as "plugin:app|velix_version" answers it.
inline constexpr std::string_view velix_version = "2.11.5";

/// The folder of a Windows known folder ("FOLDERID_Music"), or nullopt when the lookup fails. Only the Windows
/// path flavour asks; the Win32 edition answers it with SHGetKnownFolderPath.
using KnownFolderLookup = std::function<std::optional<std::string>(std::string_view known_folder)>;

/// What a platform edition supplies to the built-in services.
struct BuiltinHooks {
  KnownFolderLookup known_folder{};
};

/// Appends every built-in service to `builder`, in the order their page scripts run. Adding a service is a
/// file in this folder and a line in builtins.cpp.
void register_builtins(Builder& builder, BuiltinHooks hooks = {});

/// "app": the program's identity and the bundle type its installer stamped into the executable.
[[nodiscard]] Service app_service();
/// "path": base directories and path arithmetic; its start-up script gives the page the path separators. The
/// Windows flavour reads known folders through `known_folder` (none: every known folder is an unknown path).
[[nodiscard]] Service path_service(KnownFolderLookup known_folder = {});
/// "image": RGBA images held as resources of the calling window.
[[nodiscard]] Service image_service();
/// "resources": releases a resource of the calling window by id.
[[nodiscard]] Service resources_service();
/// "window": window queries and the drag-region maximise; its start-up script handles drag regions.
[[nodiscard]] Service window_service();
/// "webview": the web views, and one's place and size.
[[nodiscard]] Service webview_service();

}  // namespace velix::builtin
