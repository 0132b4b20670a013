# Cross-builds the program and its tests for 64-bit Windows with MinGW-w64
# (Debian's g++-mingw-w64-x86-64-posix), and runs the tests under wine; zlib
# comes from Debian's libz-mingw-w64-dev, libspng and libtiff from static
# builds of them installed in SPNG and TIFF:
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake "-DCMAKE_PREFIX_PATH=SPNG;TIFF"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The folders given as CMAKE_PREFIX_PATH hold Windows libraries built on this
# machine (libspng's and libtiff's static libraries): searched where they are,
# not below the MinGW root.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})

# wine64's loader is not on PATH in Debian's package.
find_program(TQ_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TQ_WINE})
endif()
