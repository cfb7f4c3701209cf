# velix_webview: engine-neutral rules of the web view host (profile folder, browser arguments, language).
add_library(velix_webview STATIC
  ${CMAKE_CURRENT_LIST_DIR}/host_settings.cpp)
target_link_libraries(velix_webview PUBLIC nubo_config)
