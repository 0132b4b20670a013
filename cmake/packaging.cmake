# Installation and packages: cpack -G DEB or TGZ on Linux, cpack -G ZIP for
# Windows. Every package carries the program, its licence and the README; the
# POSIX ones also the manual page, a Debian changelog and copyright file, all
# compressed where Debian's policy asks.

set(TQ_MAINTAINER "terrain-quadtree authors <maintainers@terrain-quadtree.example>"
  CACHE STRING "Maintainer named in the packages")

# Installs every picture that the README shows (its images, ![text](PATH)) at
# PATH under `destination`, beside the README, so that its links find them.
# The README is the one list of them: configuring again follows its changes.
function(install_readme_pictures destination)
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
  # Semicolons in the images' texts would split CMake's list of matches.
  string(REPLACE ";" "," readme "${readme}")
  string(REGEX MATCHALL "!\\[[^]]*\\]\\([^)]*\\)" images "${readme}")
  foreach(image IN LISTS images)
    string(REGEX REPLACE "^.*\\]\\(([^)]*)\\)$" "\\1" picture "${image}")
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${picture})
      message(FATAL_ERROR "README.md shows ${picture}, which is not in the source tree")
    endif()
    get_filename_component(folder ${picture} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${picture} DESTINATION ${destination}/${folder})
  endforeach()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/README.md)
endfunction()

if(WIN32)
  # The program, the README and the licence side by side, as the ZIP holds them.
  install(TARGETS terrain-quadtree RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  install_readme_pictures(.)
else()
  include(GNUInstallDirs)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/staged)

  # The Debian copyright file: the licence's text in its machine-readable form.
  file(STRINGS LICENSE licence_lines)
  list(SUBLIST licence_lines 4 -1 licence_terms)  # after the title and the copyright line
  set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n\nFiles: *\nCopyright: 2026 the terrain-quadtree authors\n"
    "License: Expat\n")
  foreach(line IN LISTS licence_terms)
    if(line STREQUAL "")
      string(APPEND copyright " .\n")
    else()
      string(APPEND copyright " ${line}\n")
    endif()
  endforeach()
  file(WRITE ${staged}/copyright ${copyright})

  # Manual page and changelog, compressed reproducibly (no name, no time stamp).
  configure_file(doc/terrain-quadtree.1.in ${staged}/terrain-quadtree.1 @ONLY)
  configure_file(doc/changelog ${staged}/changelog COPYONLY)
  find_program(TQ_GZIP gzip REQUIRED)
  add_custom_command(
    OUTPUT ${staged}/terrain-quadtree.1.gz ${staged}/changelog.gz
    COMMAND ${TQ_GZIP} -9nkf ${staged}/terrain-quadtree.1 ${staged}/changelog
    DEPENDS ${staged}/terrain-quadtree.1 ${staged}/changelog
    COMMENT "Compressing the manual page and the changelog")
  add_custom_target(compressed_docs ALL
    DEPENDS ${staged}/terrain-quadtree.1.gz ${staged}/changelog.gz)

  install(TARGETS terrain-quadtree RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${staged}/terrain-quadtree.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${staged}/copyright ${staged}/changelog.gz DESTINATION ${doc_dir})
  install_readme_pictures(${doc_dir})
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the terrain-quadtree authors")
set(CPACK_PACKAGE_CONTACT "${TQ_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "An interactive console program that asks for a terrain grid's width and height,
builds the flat grid as a triangle mesh, subdivides it into a quadtree held in
one pre-sized node array, shows the root and its four children with their
bounding corners (pausing for key presses), and prints the tree's size.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's dependencies come from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
