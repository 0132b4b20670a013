# libspng, the PNG decoder that the heightmap reader uses, as the target
# tq_spng.
#
# Linked statically where the program stands on its own (MinGW, whose
# executables need only the system's DLLs, and TQ_STATIC_PROGRAM): libspng's
# static library (libspng_static.a, as libspng's own CMake build installs it;
# Debian ships none) and its header, looked for on CMAKE_PREFIX_PATH, with
# zlib's static library, which it needs.
#
# Shared everywhere else: through pkg-config (spng.pc from Debian's
# libspng-dev or libspng's Meson build, libspng.pc from its CMake build; the
# cross toolchains point pkg-config at their architecture's files), else by
# its header and library on CMake's search paths (CMAKE_PREFIX_PATH).
add_library(tq_spng INTERFACE)

if(MINGW OR TQ_STATIC_PROGRAM)
  find_path(TQ_SPNG_INCLUDE_DIR spng.h)
  find_library(TQ_SPNG_LIBRARY NAMES libspng_static.a)
  find_library(TQ_ZLIB_LIBRARY NAMES libz.a)
  if(NOT TQ_SPNG_INCLUDE_DIR OR NOT TQ_SPNG_LIBRARY)
    message(FATAL_ERROR "libspng: a static build links libspng_static.a and needs spng.h: "
      "give the folder a static libspng was installed in as -DCMAKE_PREFIX_PATH=DIR")
  endif()
  if(NOT TQ_ZLIB_LIBRARY)
    message(FATAL_ERROR "libspng: a static build links zlib's libz.a (Debian: zlib1g-dev, "
      "or libz-mingw-w64-dev for Windows)")
  endif()
  message(STATUS "libspng: ${TQ_SPNG_LIBRARY} and ${TQ_ZLIB_LIBRARY}, linked in")
  # Without it, spng.h declares its functions as imported from a DLL on Windows.
  target_compile_definitions(tq_spng INTERFACE SPNG_STATIC)
  target_include_directories(tq_spng INTERFACE ${TQ_SPNG_INCLUDE_DIR})
  target_link_libraries(tq_spng INTERFACE ${TQ_SPNG_LIBRARY} ${TQ_ZLIB_LIBRARY})
  return()
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_search_module(SPNG QUIET IMPORTED_TARGET spng libspng)
endif()
if(SPNG_FOUND)
  message(STATUS "libspng: ${SPNG_LINK_LIBRARIES}, through pkg-config")
  target_link_libraries(tq_spng INTERFACE PkgConfig::SPNG)
  return()
endif()

find_path(TQ_SPNG_INCLUDE_DIR spng.h)
find_library(TQ_SPNG_LIBRARY spng)
if(NOT TQ_SPNG_INCLUDE_DIR OR NOT TQ_SPNG_LIBRARY)
  message(FATAL_ERROR "libspng not found: install it (Debian: libspng-dev), or give the "
    "folder it was installed in as -DCMAKE_PREFIX_PATH=DIR")
endif()
message(STATUS "libspng: ${TQ_SPNG_LIBRARY}")
target_include_directories(tq_spng INTERFACE ${TQ_SPNG_INCLUDE_DIR})
target_link_libraries(tq_spng INTERFACE ${TQ_SPNG_LIBRARY})
