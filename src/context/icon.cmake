# nubo_icon: the default window icon, decoded from icons/32x32.png at build time and compiled in.
set(NUBO_WINDOW_ICON_PNG "${PROJECT_SOURCE_DIR}/icons/32x32.png")
set(NUBO_WINDOW_ICON_CPP "${CMAKE_CURRENT_BINARY_DIR}/generated/context/window_icon_pixels.cpp")
add_custom_command(
  OUTPUT "${NUBO_WINDOW_ICON_CPP}"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/png_to_rgba.py"
          "${NUBO_WINDOW_ICON_PNG}" "${NUBO_WINDOW_ICON_CPP}" 32 32
  DEPENDS "${NUBO_WINDOW_ICON_PNG}" "${PROJECT_SOURCE_DIR}/scripts/png_to_rgba.py"
  COMMENT "Decoding the default window icon from icons/32x32.png"
  VERBATIM)
add_library(nubo_icon STATIC
  "${CMAKE_CURRENT_LIST_DIR}/window_icon.hpp"
  "${NUBO_WINDOW_ICON_CPP}")
target_link_libraries(nubo_icon PUBLIC nubo_config)
