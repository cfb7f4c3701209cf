# greet_bench: one greeting dispatch for a short and a 4 KiB name.
add_executable(greet_bench ${CMAKE_CURRENT_LIST_DIR}/greet_bench.cpp)
target_link_libraries(greet_bench PRIVATE nubo_greet velix_args benchmark::benchmark_main)
