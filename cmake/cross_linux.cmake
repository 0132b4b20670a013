# What every cross-build for Linux on another processor shares; the toolchain
# file of each architecture sets the compilers, CMAKE_LIBRARY_ARCHITECTURE and
# TQ_DEBIAN_ARCHITECTURE first.

# The architecture's own libraries only: its multiarch folder, never the build
# machine's; the headers that Debian shares between architectures.
set(CMAKE_FIND_ROOT_PATH /usr/${CMAKE_LIBRARY_ARCHITECTURE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
# pkg-config likewise reads the architecture's package files (libspng's and
# libtiff's), not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)

# The emulator runs the tests and the program: qemu-user, with the
# architecture's C library.
find_program(TQ_QEMU NAMES qemu-${CMAKE_SYSTEM_PROCESSOR} qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(TQ_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TQ_QEMU} -L /usr/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TQ_DEBIAN_ARCHITECTURE})
