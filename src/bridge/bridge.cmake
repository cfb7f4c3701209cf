# The page command bridge, the event service and the shell, plus the small support pieces they use
# (Z85, the OS random source, the task pool), each its own target so support/ stays free of bridge code.

add_library(velix_z85 STATIC ${PROJECT_SOURCE_DIR}/src/support/z85.cpp)
target_link_libraries(velix_z85 PUBLIC nubo_config)

add_library(velix_os_random STATIC ${PROJECT_SOURCE_DIR}/src/support/os_random.cpp)
target_link_libraries(velix_os_random PUBLIC nubo_config)

find_package(Threads REQUIRED)
add_library(velix_task_pool STATIC ${PROJECT_SOURCE_DIR}/src/support/task_pool.cpp)
target_link_libraries(velix_task_pool PUBLIC nubo_config Threads::Threads)

# The page scripts are plain .js files, embedded into a generated source at build time.
set(NUBO_PAGE_SCRIPTS
  marker transport metadata core event_internals path_values drag_region api_bundle api_core api_event
  answer answer_value answer_fetch console_error event_listen event_unlisten event_emit)
set(_page_script_args "")
set(_page_script_files "")
foreach(_script IN LISTS NUBO_PAGE_SCRIPTS)
  list(APPEND _page_script_args "${_script}=${PROJECT_SOURCE_DIR}/page_scripts/${_script}.js")
  list(APPEND _page_script_files "${PROJECT_SOURCE_DIR}/page_scripts/${_script}.js")
endforeach()
set(_page_scripts_data "${CMAKE_CURRENT_BINARY_DIR}/generated/bridge/page_scripts_data.cpp")
add_custom_command(
  OUTPUT "${_page_scripts_data}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated/bridge"
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.py "${_page_scripts_data}" ${_page_script_args}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.py ${_page_script_files}
  COMMENT "Embedding the page scripts"
  VERBATIM)

add_library(velix_bridge STATIC
  ${CMAKE_CURRENT_LIST_DIR}/platform_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoke.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoke_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_scripts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell.cpp
  "${_page_scripts_data}"
)
target_link_libraries(velix_bridge
  PUBLIC nubo_config velix_task_pool nubo_grants nubo_page_bundle
  PRIVATE velix_z85 velix_os_random velix_args velix_url)
