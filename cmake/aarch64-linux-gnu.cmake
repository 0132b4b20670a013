# Cross-builds the program and its tests for Linux on arm64 (Debian's
# g++-aarch64-linux-gnu), run under emulation (qemu-user's qemu-aarch64); the terminfo
# library, libspng and libtiff come from Debian's multiarch libncurses-dev:arm64,
# libspng-dev:arm64 and libtiff-dev:arm64:
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(TQ_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
