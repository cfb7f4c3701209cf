# velix_args: the shared argument reader; velix_semver: semantic version parsing.
add_library(velix_semver STATIC
  ${CMAKE_CURRENT_LIST_DIR}/semver.cpp)
target_link_libraries(velix_semver PUBLIC nubo_config)

add_library(velix_args STATIC
  ${CMAKE_CURRENT_LIST_DIR}/json_args.cpp)
target_link_libraries(velix_args PUBLIC nubo_config)
