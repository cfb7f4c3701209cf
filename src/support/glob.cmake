# Glob patterns for window and web view labels.
add_library(velix_glob STATIC
  ${CMAKE_CURRENT_LIST_DIR}/glob.cpp)
target_link_libraries(velix_glob PUBLIC nubo_config)
