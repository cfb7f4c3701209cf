# The fake platform used by unit tests and benchmarks.
add_library(velix_platform_fake STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_platform.cpp)
target_link_libraries(velix_platform_fake PUBLIC nubo_config)
