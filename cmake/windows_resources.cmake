# nubo_windows_resources: the executable's resources (icon group 32512, version record, manifest) compiled from
# icons/nubo.rc by windres into an object library; the Windows program links it.
enable_language(RC)
set(_icons "${PROJECT_SOURCE_DIR}/icons")
add_library(nubo_windows_resources OBJECT "${_icons}/nubo.rc")
target_include_directories(nubo_windows_resources PRIVATE "${_icons}")
target_compile_options(nubo_windows_resources PRIVATE -c 65001)
set_source_files_properties("${_icons}/nubo.rc" PROPERTIES
  OBJECT_DEPENDS "${_icons}/icon.ico;${_icons}/nubo.manifest")
