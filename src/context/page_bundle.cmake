# nubo_page_bundle: the five page files, brotli-compressed at build time, and the app-scheme handler.

# The key order here is the bundle's file order.
set(NUBO_PAGE_FILES
  "/assets/javascript.svg=${PROJECT_SOURCE_DIR}/page/assets/javascript.svg"
  "/styles.css=${PROJECT_SOURCE_DIR}/page/styles.css"
  "/index.html=${PROJECT_SOURCE_DIR}/page/index.html"
  "/main.js=${PROJECT_SOURCE_DIR}/page/main.js"
  "/assets/velix.svg=${PROJECT_SOURCE_DIR}/page/assets/velix.svg"
)
set(_page_file_paths "")
foreach(_entry IN LISTS NUBO_PAGE_FILES)
  string(REGEX REPLACE "^[^=]*=" "" _path "${_entry}")
  list(APPEND _page_file_paths "${_path}")
endforeach()

# Runs on the build machine: compresses with libbrotlienc and hashes main.js with our own SHA-256.
add_executable(nubo_page_bundle_gen ${PROJECT_SOURCE_DIR}/scripts/page_bundle_gen.cpp)
target_link_libraries(nubo_page_bundle_gen PRIVATE velix_codec PkgConfig::BROTLI)

set(_page_bundle_data "${CMAKE_CURRENT_BINARY_DIR}/generated/context/page_bundle_data.cpp")
add_custom_command(
  OUTPUT "${_page_bundle_data}"
  COMMAND nubo_page_bundle_gen "${_page_bundle_data}" ${NUBO_PAGE_FILES}
  DEPENDS nubo_page_bundle_gen ${_page_file_paths}
  COMMENT "Compressing the page files into the page bundle"
  VERBATIM)

add_library(nubo_page_bundle STATIC
  ${CMAKE_CURRENT_LIST_DIR}/page_bundle.cpp
  "${_page_bundle_data}"
)
target_link_libraries(nubo_page_bundle PUBLIC nubo_config PRIVATE velix_codec velix_url)
