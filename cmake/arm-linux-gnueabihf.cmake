# Cross-builds the program and its tests for Linux on armhf (Debian's
# g++-arm-linux-gnueabihf), run under emulation (qemu-user's qemu-arm); the terminfo
# library, libspng and libtiff come from Debian's multiarch libncurses-dev:armhf,
# libspng-dev:armhf and libtiff-dev:armhf:
#   cmake -S . -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(TQ_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
