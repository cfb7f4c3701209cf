# The Windows cross build's dependencies under the names the Linux build finds them by: Brotli and ICU's common
# library compiled from the pinned sources that scripts/fetch-windows-sources.sh unpacks, nlohmann-json from
# Debian's headers, GoogleTest from the source Debian's libgtest-dev ships.
set(NUBO_WINDOWS_DEPS_DIR "${PROJECT_SOURCE_DIR}/build/windows-deps" CACHE PATH
    "Where scripts/fetch-windows-sources.sh unpacked Brotli and ICU")
foreach(_dep brotli/c/include/brotli/decode.h icu/source/common/unicode/uidna.h icu/source/data/in/icudt72l.dat)
  if(NOT EXISTS "${NUBO_WINDOWS_DEPS_DIR}/${_dep}")
    message(FATAL_ERROR "${NUBO_WINDOWS_DEPS_DIR}/${_dep} is missing: run scripts/fetch-windows-sources.sh first.")
  endif()
endforeach()

# nlohmann-json is header-only; a folder holding just its headers keeps the rest of /usr/include out of the build.
set(_json_include "${CMAKE_BINARY_DIR}/deps/json/include")
file(MAKE_DIRECTORY "${_json_include}")
file(CREATE_LINK /usr/include/nlohmann "${_json_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${_json_include}")

# Brotli: the decoder and encoder with their common tables.
set(_brotli "${NUBO_WINDOWS_DEPS_DIR}/brotli/c")
file(GLOB _brotli_sources CONFIGURE_DEPENDS "${_brotli}/common/*.c" "${_brotli}/dec/*.c" "${_brotli}/enc/*.c")
add_library(nubo_dep_brotli STATIC ${_brotli_sources})
target_include_directories(nubo_dep_brotli SYSTEM PUBLIC "${_brotli}/include")
# Built optimised and without debug information whatever the build type: they are not what is being debugged.
target_compile_options(nubo_dep_brotli PRIVATE -w -O2 -g0)
add_library(PkgConfig::BROTLI ALIAS nubo_dep_brotli)

# ICU's common library, static. The core uses UTS #46 and character properties; the properties are compiled into
# the library, and the UTS #46 mapping (uts46.nrm) is the one data item it loads: it is taken from ICU's prebuilt
# little-endian archive into an archive of its own and linked in as ICU's data entry point, so no data file ships.
set(_icu "${NUBO_WINDOWS_DEPS_DIR}/icu/source")
# Only the files these functions reach (found from the linker's map of a program that calls them against ICU 72's
# static library), plus what Windows' putil reaches: the default locale's canonical form and wintz's resource
# lookups. About a third of the library's build time. A newly used ICU function that fails to link names the file
# to add here.
set(_icu_files
  appendable bmpset bytesinkutil bytestream bytestrie charstr cmemory cstring edits emojiprops
  loadednormalizer2impl localebuilder locid loclikely locmap normalizer2 normalizer2impl patternprops propname
  punycode putil resource stringpiece uarrsort ubidi_props ucase uchar ucharstrie ucharstrieiterator ucln_cmn
  ucmndata ucol_swp ucptrie udata udatamem udataswp uenum uhash uinvchar uloc uloc_keytype uloc_tag umapfile umath
  umutablecptrie umutex unifilt unifunct uniset unisetspan unistr unistr_case uobject uprops uresbund uresdata
  uscript_props ustrcase ustrenum ustring ustrtrns utf_impl util utrace utrie2 utrie_swap uts46 uvector uvectr32
  wintz)
list(TRANSFORM _icu_files PREPEND "${_icu}/common/")
list(TRANSFORM _icu_files APPEND ".cpp")
set(_icu_sources ${_icu_files})
find_program(NUBO_ICUPKG icupkg PATHS /usr/sbin REQUIRED)
find_program(NUBO_GENCCODE genccode PATHS /usr/sbin REQUIRED)
set(_icu_data "${CMAKE_BINARY_DIR}/deps/icudata")
set(_icu_data_c "${_icu_data}/icudt72_dat.c")
add_custom_command(
  OUTPUT "${_icu_data_c}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_icu_data}/items" "${_icu_data}/icudt72l.dat"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_icu_data}/items"
  COMMAND "${CMAKE_COMMAND}" -E echo uts46.nrm > "${_icu_data}/items.txt"
  COMMAND "${NUBO_ICUPKG}" -x "${_icu_data}/items.txt" -d "${_icu_data}/items" "${_icu}/data/in/icudt72l.dat"
  COMMAND "${NUBO_ICUPKG}" -tl -a "${_icu_data}/items.txt" -s "${_icu_data}/items" new "${_icu_data}/icudt72l.dat"
  COMMAND "${NUBO_GENCCODE}" -q -d "${_icu_data}" "${_icu_data}/icudt72l.dat"
  # genccode names the array after the file; ICU looks for the entry point without the endianness letter.
  COMMAND sed -e "s/icudt72l_dat=/icudt72_dat=/" "${_icu_data}/icudt72l_dat.c" > "${_icu_data_c}"
  DEPENDS "${_icu}/data/in/icudt72l.dat"
  COMMENT "Extracting ICU's UTS #46 data"
  VERBATIM)
add_library(nubo_dep_icu_uc STATIC ${_icu_sources} "${_icu_data_c}")
target_include_directories(nubo_dep_icu_uc SYSTEM PUBLIC "${_icu}/common")
target_compile_definitions(nubo_dep_icu_uc
  PUBLIC U_STATIC_IMPLEMENTATION
  # Not for the C data array: inside the library UChar is char16_t, which MinGW's C headers lack.
  PRIVATE $<$<COMPILE_LANGUAGE:CXX>:U_COMMON_IMPLEMENTATION> U_ATTRIBUTE_DEPRECATED=)
target_compile_options(nubo_dep_icu_uc PRIVATE -w -O2 -g0)
# ICU 72 is C++11 code; with GNU extensions (putil.cpp needs them with MinGW's headers) and without the C++23
# library headers it compiles faster.
set_target_properties(nubo_dep_icu_uc PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS ON)
add_library(PkgConfig::ICU_UC ALIAS nubo_dep_icu_uc)

if(NUBO_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/deps/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
