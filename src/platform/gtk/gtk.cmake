# velix_platform_gtk: the Linux edition of the platform on GTK 3 + WebKitGTK 4.1.
pkg_check_modules(VELIX_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

# The page script that defines window.ipc is a plain .js file, embedded as a string at configure time.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ipc.js)
file(READ ${CMAKE_CURRENT_LIST_DIR}/ipc.js VELIX_IPC_SCRIPT)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/gtk/ipc_script.hpp
  CONTENT "// Generated from src/platform/gtk/ipc.js: the page script that defines window.ipc.\n#pragma once\n\n#include <string_view>\n\nnamespace velix::platform::gtk {\n\n/// Runs first in every top-level document.\ninline constexpr std::string_view ipc_script = R\"velix_js(@VELIX_IPC_SCRIPT@)velix_js\";\n\n}  // namespace velix::platform::gtk\n"
  @ONLY)

add_library(velix_platform_gtk STATIC
  ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schemes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp)
target_link_libraries(velix_platform_gtk PUBLIC nubo_config velix_webview PRIVATE PkgConfig::VELIX_GTK)
# The GTK tests build this edition's own inputs (streams, engine views); no other user of the library sees the
# toolkit's headers.
target_include_directories(velix_platform_gtk INTERFACE
  "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,gtk_platform_test>:${VELIX_GTK_INCLUDE_DIRS}>")
