# URL Pattern and the regular-expression engine behind its regexp groups.
add_library(velix_regex STATIC
  ${CMAKE_CURRENT_LIST_DIR}/regex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regex_unicode.cpp
)
target_link_libraries(velix_regex PUBLIC nubo_config)

add_library(velix_url_pattern STATIC ${CMAKE_CURRENT_LIST_DIR}/url_pattern.cpp)
target_link_libraries(velix_url_pattern PUBLIC velix_regex velix_url nubo_config)
