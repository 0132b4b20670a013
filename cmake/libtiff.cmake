# libtiff, the TIFF decoder that the heightmap reader uses, as the target
# tq_tiff.
#
# Linked statically where the program stands on its own (MinGW, whose
# executables need only the system's DLLs, and TQ_STATIC_PROGRAM): libtiff's
# static library (libtiff.a) and its headers, built from Debian's source
# package with zlib as its only outside codec (.ci/run: static_tiff), looked
# for on CMAKE_PREFIX_PATH alone, with zlib's static library. Not on the
# system's paths: Debian's own libtiff.a (libtiff-dev) calls the JPEG, WebP,
# Zstandard, LZMA, JBIG, LERC and libdeflate libraries too, which a static
# program would then have to link in as well.
#
# Shared everywhere else: through pkg-config (libtiff-4.pc, from Debian's
# libtiff-dev or libtiff's own builds; the cross toolchains point pkg-config at
# their architecture's files), else by its header and library on CMake's
# search paths (CMAKE_PREFIX_PATH).
#
# The reader needs libtiff 4.5.0 or later: its open options carry the
# handlers that keep each file's messages (TIFFOpenOptionsSetErrorHandlerExtR).
add_library(tq_tiff INTERFACE)

if(MINGW OR TQ_STATIC_PROGRAM)
  find_path(TQ_TIFF_INCLUDE_DIR tiffio.h NO_CMAKE_SYSTEM_PATH NO_SYSTEM_ENVIRONMENT_PATH)
  find_library(TQ_TIFF_LIBRARY NAMES libtiff.a NO_CMAKE_SYSTEM_PATH NO_SYSTEM_ENVIRONMENT_PATH)
  find_library(TQ_ZLIB_LIBRARY NAMES libz.a)
  if(NOT TQ_TIFF_INCLUDE_DIR OR NOT TQ_TIFF_LIBRARY)
    message(FATAL_ERROR "libtiff: a static build links a libtiff.a built with zlib alone "
      "(.ci/run's static_tiff shows how): give the folder it was installed in as "
      "-DCMAKE_PREFIX_PATH=DIR")
  endif()
  if(NOT TQ_ZLIB_LIBRARY)
    message(FATAL_ERROR "libtiff: a static build links zlib's libz.a (Debian: zlib1g-dev, "
      "or libz-mingw-w64-dev for Windows)")
  endif()
  message(STATUS "libtiff: ${TQ_TIFF_LIBRARY} and ${TQ_ZLIB_LIBRARY}, linked in")
  target_include_directories(tq_tiff INTERFACE ${TQ_TIFF_INCLUDE_DIR})
  target_link_libraries(tq_tiff INTERFACE ${TQ_TIFF_LIBRARY} ${TQ_ZLIB_LIBRARY})
  return()
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_search_module(TIFF QUIET IMPORTED_TARGET libtiff-4>=4.5.0)
endif()
if(TIFF_FOUND)
  message(STATUS "libtiff: ${TIFF_LINK_LIBRARIES}, through pkg-config")
  target_link_libraries(tq_tiff INTERFACE PkgConfig::TIFF)
  return()
endif()

find_path(TQ_TIFF_INCLUDE_DIR tiffio.h)
find_library(TQ_TIFF_LIBRARY tiff)
if(NOT TQ_TIFF_INCLUDE_DIR OR NOT TQ_TIFF_LIBRARY)
  message(FATAL_ERROR "libtiff 4.5.0 or later not found: install it (Debian: libtiff-dev), or "
    "give the folder it was installed in as -DCMAKE_PREFIX_PATH=DIR")
endif()
message(STATUS "libtiff: ${TQ_TIFF_LIBRARY}")
target_include_directories(tq_tiff INTERFACE ${TQ_TIFF_INCLUDE_DIR})
target_link_libraries(tq_tiff INTERFACE ${TQ_TIFF_LIBRARY})
