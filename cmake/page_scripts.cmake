# Page scripts embedded into C++ at build time (scripts/embed_page_scripts.py), minified first with terser unless
# NUBO_MINIFY_PAGE_SCRIPTS is OFF. Terser comes from scripts/page_minifier/package-lock.json, installed at configure
# time into the build tree's own copy of that folder (page_minifier/), so every build tree minifies with the locked
# version and a changed lock reinstalls it.
option(NUBO_MINIFY_PAGE_SCRIPTS
  "Minify the page scripts the build embeds (needs node and npm; terser is pinned by scripts/page_minifier)" ON)

if(NUBO_MINIFY_PAGE_SCRIPTS)
  find_program(NODE_EXECUTABLE node)
  find_program(NPM_EXECUTABLE npm)
  if(NOT NODE_EXECUTABLE OR NOT NPM_EXECUTABLE)
    message(FATAL_ERROR "node and npm are needed to minify the page scripts: install them with "
      "scripts/install-deps.sh, or configure with -DNUBO_MINIFY_PAGE_SCRIPTS=OFF to embed the readable scripts")
  endif()
  set(NUBO_PAGE_MINIFIER_DIR "${CMAKE_BINARY_DIR}/page_minifier")
  foreach(_file package.json package-lock.json)
    configure_file("${PROJECT_SOURCE_DIR}/scripts/page_minifier/${_file}" "${NUBO_PAGE_MINIFIER_DIR}/${_file}" COPYONLY)
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "NODE=${NODE_EXECUTABLE}" "NPM=${NPM_EXECUTABLE}"
            bash "${PROJECT_SOURCE_DIR}/scripts/install-npm-deps.sh" "${NUBO_PAGE_MINIFIER_DIR}"
    RESULT_VARIABLE _install_result OUTPUT_VARIABLE _install_output ERROR_VARIABLE _install_output)
  if(NOT _install_result EQUAL 0)
    message(FATAL_ERROR "installing the page-script minifier failed "
      "(scripts/install-npm-deps.sh ${NUBO_PAGE_MINIFIER_DIR}):\n${_install_output}\n"
      "node and npm come with scripts/install-deps.sh, and the first install needs the npm registry; "
      "-DNUBO_MINIFY_PAGE_SCRIPTS=OFF embeds the readable scripts instead.")
  endif()
endif()

# nubo_embed_page_scripts(<out-var> INCLUDE <dir/name.hpp> [NAMESPACE <ns>] SCRIPTS NAME=FILE[:KIND]...)
# Writes generated/<dir/name>.hpp and .cpp under the current binary folder and puts both in <out-var>. KIND:
# "library" (a module of the script library), "script" (a plain script, not a function expression) or "verbatim"
# (bytes that are part of the contract: neither minified nor trimmed). The minified copies are kept, under their
# own file names, in minified/ of the current binary folder (the page-script tests run against them too).
function(nubo_embed_page_scripts out_var)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "INCLUDE;NAMESPACE" "SCRIPTS")
  string(REGEX REPLACE "\\.hpp$" "" _stem "${ARG_INCLUDE}")
  set(_hpp "${CMAKE_CURRENT_BINARY_DIR}/generated/${_stem}.hpp")
  set(_cpp "${CMAKE_CURRENT_BINARY_DIR}/generated/${_stem}.cpp")
  get_filename_component(_generated_dir "${_hpp}" DIRECTORY)
  set(_minified_dir "${CMAKE_CURRENT_BINARY_DIR}/minified")
  set(_inputs "")
  set(_minify_args "")
  set(_minified "")
  set(_embed_args "")
  foreach(_entry IN LISTS ARG_SCRIPTS)
    string(REGEX REPLACE "=.*$" "" _name "${_entry}")
    string(REGEX REPLACE "^[^=]*=" "" _file "${_entry}")
    set(_kind "")
    if(_file MATCHES "^(.*):(verbatim|library|script)$")
      set(_file "${CMAKE_MATCH_1}")
      set(_kind "${CMAKE_MATCH_2}")
    endif()
    set(_suffix "")
    if(_kind)
      set(_suffix ":${_kind}")
    endif()
    list(APPEND _inputs "${_file}")
    if(NUBO_MINIFY_PAGE_SCRIPTS)
      get_filename_component(_base "${_file}" NAME)
      list(APPEND _minified "${_minified_dir}/${_base}")
      if(_kind STREQUAL "library")
        list(APPEND _minify_args "${_file}")
      else()
        list(APPEND _minify_args "${_file}${_suffix}")
      endif()
      list(APPEND _embed_args "${_name}=${_minified_dir}/${_base}${_suffix}")
    else()
      list(APPEND _embed_args "${_name}=${_file}${_suffix}")
    endif()
  endforeach()

  set(_embed_inputs ${_inputs})
  if(NUBO_MINIFY_PAGE_SCRIPTS)
    add_custom_command(
      OUTPUT ${_minified}
      COMMAND "${NODE_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/page_minifier/minify.mjs"
              "${NUBO_PAGE_MINIFIER_DIR}" "${_minified_dir}" ${_minify_args}
      # The copied lock, not the install: a lost node_modules then fails here, with minify.mjs naming the step.
      DEPENDS "${PROJECT_SOURCE_DIR}/scripts/page_minifier/minify.mjs" ${_inputs}
              "${NUBO_PAGE_MINIFIER_DIR}/package-lock.json"
      COMMENT "Minifying the page scripts of ${ARG_INCLUDE}"
      VERBATIM)
    set(_embed_inputs ${_minified})
  endif()
  set(_namespace_args "")
  if(ARG_NAMESPACE)
    set(_namespace_args --namespace "${ARG_NAMESPACE}")
  endif()
  add_custom_command(
    OUTPUT "${_hpp}" "${_cpp}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_generated_dir}"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/embed_page_scripts.py" ${_namespace_args}
            --include "${ARG_INCLUDE}" "${_hpp}" "${_cpp}" ${_embed_args}
    DEPENDS "${PROJECT_SOURCE_DIR}/scripts/embed_page_scripts.py" ${_embed_inputs}
    COMMENT "Embedding the page scripts of ${ARG_INCLUDE}"
    VERBATIM)
  set(${out_var} "${_hpp};${_cpp}" PARENT_SCOPE)
endfunction()
