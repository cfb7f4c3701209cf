# Permission catalogue, grant tables, access resolution and scope lookups.
add_library(nubo_grants STATIC
  ${CMAKE_CURRENT_LIST_DIR}/permission_catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grants.cpp)
target_link_libraries(nubo_grants PUBLIC velix_glob velix_url_pattern velix_url nubo_config)
