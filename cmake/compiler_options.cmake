# Flags for every target of the build: warnings, the standard-paths switch,
# the sanitizers and the fuzzer's coverage, and release hardening.

if(MSVC)
  add_compile_options(/W4 /permissive-)
  if(TQ_WARNINGS_AS_ERRORS)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wshadow)
  if(TQ_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
  endif()
endif()
if(TQ_STANDARD_PATHS)
  add_compile_definitions(TQ_STANDARD_PATHS=1)
endif()

if(TQ_FUZZ)
  # Coverage for libFuzzer in every library; the fuzzer itself links the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(TQ_SANITIZE)
  # Any report ends the process with a failure, so that no test passes over one.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Optimised builds get the hardening a distribution applies, where the
# toolchain has it: checked buffer functions, stack canaries, and relocations
# resolved and made read-only at start.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT TQ_FUZZ)
  include(CheckCXXCompilerFlag)
  include(CheckLinkerFlag)
  set(optimised "$<NOT:$<CONFIG:Debug>>")
  if(NOT WIN32)
    add_compile_options("$<${optimised}:-D_FORTIFY_SOURCE=2>")
  endif()
  check_cxx_compiler_flag(-fstack-protector-strong TQ_HAVE_STACK_PROTECTOR)
  if(TQ_HAVE_STACK_PROTECTOR)
    # Linked with the flag too: some toolchains (MinGW) then add their runtime for it.
    add_compile_options("$<${optimised}:-fstack-protector-strong>")
    add_link_options("$<${optimised}:-fstack-protector-strong>")
  endif()
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" TQ_HAVE_RELRO)
  if(TQ_HAVE_RELRO)
    add_link_options("$<${optimised}:LINKER:-z,relro,-z,now>")
  endif()
endif()
