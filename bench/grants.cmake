# grants benchmarks: page URL parsing, grant pattern tests, access resolutions, label globs.
add_executable(grants_bench ${CMAKE_CURRENT_LIST_DIR}/grants_bench.cpp)
target_link_libraries(grants_bench PRIVATE nubo_grants benchmark::benchmark_main)
