// The shell's built-in services (app, path, image, resources, window, webview), registered in one place.
#pragma once

#include "bridge/service.hpp"

namespace velix::builtin {

/// Appends every built-in service to `builder`, in the order their page scripts run. Adding a service is a
/// file in this folder and a line in builtins.cpp.
void register_builtins(Builder& builder);

/// "path": base directories and path arithmetic; its start-up script gives the page the path separators.
[[nodiscard]] Service path_service();
/// "window": window queries and the drag-region maximise; its start-up script handles drag regions.
[[nodiscard]] Service window_service();

}  // namespace velix::builtin
