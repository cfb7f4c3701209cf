# WHATWG URL parser: basic URL parser, host parsing with UTS #46, percent-encoding.
# UTS #46 processing comes from ICU (icu-uc), the same IDNA implementation the web engine uses, so that
# the hosts we check and the hosts the engine loads agree.
add_library(velix_url STATIC
  ${CMAKE_CURRENT_LIST_DIR}/url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/percent_encoding.cpp
)
target_link_libraries(velix_url PUBLIC nubo_config PRIVATE PkgConfig::ICU_UC)
