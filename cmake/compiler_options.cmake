# The flags of this project's own targets, on one interface target that each
# of them links (tq_options): the include root, warnings and the same floating-point
# arithmetic everywhere, the standard-paths switch, the
# sanitizers and the fuzzer's coverage, release hardening, and MinGW's static
# link. Nothing else gets them: GoogleTest, built from source for the cross
# builds, keeps its own.
add_library(tq_options INTERFACE)

# Every module's headers are included by their path from the source root
# ("grid/grid.h"), by every target of ours alike.
target_include_directories(tq_options INTERFACE ${PROJECT_SOURCE_DIR})

if(MSVC)
  target_compile_options(tq_options INTERFACE /W4 /permissive- $<$<BOOL:${TQ_WARNINGS_AS_ERRORS}>:/WX>)
else()
  # A product and a sum stay two roundings, never one fused step: every platform
  # computes the same fills, distances and decisions to the last bit (ARM's
  # compilers would fuse them where x86-64's cannot).
  target_compile_options(tq_options INTERFACE -Wall -Wextra -Wshadow -ffp-contract=off
    $<$<BOOL:${TQ_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
if(TQ_STANDARD_PATHS)
  target_compile_definitions(tq_options INTERFACE TQ_STANDARD_PATHS=1)
endif()
# A 32-bit POSIX system's file calls with 64-bit offsets, sizes and inode
# numbers, as its large-file interface has them: a folder's entries are read
# whatever offsets its file system hands out (ext4's are 64-bit hashes, which
# a 32-bit readdir cannot take under an emulator on a 64-bit kernel).
if(NOT WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_compile_definitions(tq_options INTERFACE _FILE_OFFSET_BITS=64)
endif()

if(TQ_FUZZ)
  # Coverage for libFuzzer in every library; the fuzzer itself links the driver.
  target_compile_options(tq_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=all)
  target_link_options(tq_options INTERFACE -fsanitize=address,undefined)
elseif(TQ_SANITIZE)
  # Any report ends the process with a failure, so that no test passes over one.
  target_compile_options(tq_options INTERFACE -fsanitize=address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tq_options INTERFACE -fsanitize=address,undefined)
endif()

# Optimised builds get the hardening a distribution applies, where the
# toolchain has it: checked buffer functions, stack canaries, and relocations
# resolved and made read-only at start.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT TQ_FUZZ)
  include(CheckCXXCompilerFlag)
  include(CheckLinkerFlag)
  set(optimised "$<NOT:$<CONFIG:Debug>>")
  if(NOT WIN32)
    target_compile_options(tq_options INTERFACE "$<${optimised}:-D_FORTIFY_SOURCE=2>")
  endif()
  check_cxx_compiler_flag(-fstack-protector-strong TQ_HAVE_STACK_PROTECTOR)
  if(TQ_HAVE_STACK_PROTECTOR)
    # Linked with the flag too: some toolchains (MinGW) then add their runtime for it.
    target_compile_options(tq_options INTERFACE "$<${optimised}:-fstack-protector-strong>")
    target_link_options(tq_options INTERFACE "$<${optimised}:-fstack-protector-strong>")
  endif()
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" TQ_HAVE_RELRO)
  if(TQ_HAVE_RELRO)
    target_link_options(tq_options INTERFACE "$<${optimised}:LINKER:-z,relro,-z,now>")
  endif()
endif()

if(MINGW)
  # Every executable stands on its own: no MinGW runtime DLLs beside it.
  target_link_options(tq_options INTERFACE -static)
endif()
