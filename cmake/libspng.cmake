# libspng, the PNG decoder that the heightmap reader uses, as the target
# tq_spng. Found through pkg-config where the system has it (Debian's
# libspng-dev), else by its header and library on CMake's search paths.
add_library(tq_spng INTERFACE)

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(SPNG QUIET IMPORTED_TARGET spng)
endif()
if(SPNG_FOUND)
  target_link_libraries(tq_spng INTERFACE PkgConfig::SPNG)
else()
  find_path(TQ_SPNG_INCLUDE_DIR spng.h REQUIRED)
  find_library(TQ_SPNG_LIBRARY spng REQUIRED)
  target_include_directories(tq_spng INTERFACE ${TQ_SPNG_INCLUDE_DIR})
  target_link_libraries(tq_spng INTERFACE ${TQ_SPNG_LIBRARY})
endif()
