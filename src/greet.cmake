# nubo_greet: the app's own command.
add_library(nubo_greet STATIC
  ${CMAKE_CURRENT_LIST_DIR}/greet.cpp)
target_link_libraries(nubo_greet PUBLIC nubo_config velix_args PRIVATE velix_bridge)
