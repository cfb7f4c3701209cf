# bridge benchmarks
add_executable(bridge_bench ${CMAKE_CURRENT_LIST_DIR}/bridge_bench.cpp)
target_link_libraries(bridge_bench PRIVATE velix_bridge velix_platform_fake nubo_grants nubo_greet
  benchmark::benchmark_main)
