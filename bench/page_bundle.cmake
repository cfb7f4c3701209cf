# page_bundle benchmarks: the app-scheme handler, which decompresses the served file on every request.
add_executable(page_bundle_bench ${CMAKE_CURRENT_LIST_DIR}/page_bundle_bench.cpp)
target_link_libraries(page_bundle_bench PRIVATE nubo_page_bundle velix_codec benchmark::benchmark_main)
