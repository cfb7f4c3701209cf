# Tests of the icon files, the compiled-in window icon and the Windows resources built from icons/nubo.rc.
find_package(PNG REQUIRED)
find_program(NUBO_WINDRES x86_64-w64-mingw32-windres)
if(NOT NUBO_WINDRES)
  message(FATAL_ERROR "x86_64-w64-mingw32-windres not found: the Windows resource tests compile icons/nubo.rc "
                      "with it. Install binutils-mingw-w64-x86-64 (scripts/install-deps.sh does).")
endif()

# windres only runs the C preprocessor; the host compiler does that as well as a MinGW one.
set(NUBO_ICONS_DIR "${PROJECT_SOURCE_DIR}/icons")
set(NUBO_RES_FILE "${CMAKE_CURRENT_BINARY_DIR}/resources/nubo.res")
add_custom_command(
  OUTPUT "${NUBO_RES_FILE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/resources"
  COMMAND "${NUBO_WINDRES}" "--preprocessor=${CMAKE_C_COMPILER}" --preprocessor-arg=-E
          --preprocessor-arg=-xc-header --preprocessor-arg=-DRC_INVOKED
          -c 65001 -I "${NUBO_ICONS_DIR}" -O res -i "${NUBO_ICONS_DIR}/nubo.rc" -o "${NUBO_RES_FILE}"
  DEPENDS "${NUBO_ICONS_DIR}/nubo.rc" "${NUBO_ICONS_DIR}/nubo.manifest" "${NUBO_ICONS_DIR}/icon.ico"
  COMMENT "Compiling icons/nubo.rc with windres"
  VERBATIM)
add_custom_target(nubo_res DEPENDS "${NUBO_RES_FILE}")

add_executable(nubo_resources_test
  "${CMAKE_CURRENT_LIST_DIR}/png_reader.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/icon_files_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/windows_resources_test.cpp")
add_dependencies(nubo_resources_test nubo_res)
target_compile_definitions(nubo_resources_test PRIVATE
  NUBO_ICONS_DIR="${NUBO_ICONS_DIR}"
  NUBO_RES_FILE="${NUBO_RES_FILE}")
target_link_libraries(nubo_resources_test PRIVATE nubo_icon PNG::PNG GTest::gtest_main)
gtest_discover_tests(nubo_resources_test PROPERTIES LABELS unit)

# The build-time PNG conversion, on PNGs that use every row filter and on inputs it must refuse.
add_test(NAME png_to_rgba_script
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/png_to_rgba_test.py"
          "${PROJECT_SOURCE_DIR}/scripts/png_to_rgba.py")
set_tests_properties(png_to_rgba_script PROPERTIES LABELS unit)
