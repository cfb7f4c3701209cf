# The page command bridge, the event service and the shell, plus the small support pieces they use
# (Z85, the OS random source, the task pool), each its own target so support/ stays free of bridge code.

add_library(velix_z85 STATIC ${PROJECT_SOURCE_DIR}/src/support/z85.cpp)
target_link_libraries(velix_z85 PUBLIC nubo_config)

add_library(velix_os_random STATIC ${PROJECT_SOURCE_DIR}/src/support/os_random.cpp)
target_link_libraries(velix_os_random PUBLIC nubo_config)

find_package(Threads REQUIRED)
add_library(velix_task_pool STATIC ${PROJECT_SOURCE_DIR}/src/support/task_pool.cpp)
target_link_libraries(velix_task_pool PUBLIC nubo_config Threads::Threads)

add_library(velix_bridge STATIC
  ${CMAKE_CURRENT_LIST_DIR}/platform_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoke.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builder.cpp
)
target_link_libraries(velix_bridge PUBLIC nubo_config velix_task_pool PRIVATE velix_z85 velix_os_random)
