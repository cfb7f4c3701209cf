# velix_codec: brotli decompression, content sniffing, SHA-256 and base64 for the page bundle.
add_library(velix_codec STATIC
  ${CMAKE_CURRENT_LIST_DIR}/brotli.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content_sniffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
)
target_link_libraries(velix_codec PUBLIC nubo_config PkgConfig::BROTLI)
