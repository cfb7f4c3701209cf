# nubo_identity: identity, package information, the `main` window record and the app settings.
add_library(nubo_identity STATIC
  ${CMAKE_CURRENT_LIST_DIR}/identity.cpp)
target_link_libraries(nubo_identity PUBLIC nubo_config velix_semver velix_url)
