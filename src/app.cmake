# nubo-desktop: the runnable Linux program (start-up in app.cpp, entry in main.cpp).
if(TARGET velix_platform_gtk AND TARGET velix_bridge AND TARGET nubo_context AND TARGET nubo_greet)
  add_library(nubo_app STATIC ${CMAKE_CURRENT_LIST_DIR}/app.cpp)
  target_link_libraries(nubo_app PUBLIC nubo_config
    PRIVATE velix_bridge nubo_context nubo_greet velix_platform_gtk velix_webview)
  add_executable(nubo-desktop ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(nubo-desktop PRIVATE nubo_app)
endif()
