# make deb: a Debian package of everything the install rules install, under
# /usr, with the programs stripped. Its dependencies are not written here:
# when cpack runs, cmake/package-config.cmake asks dpkg-shlibdeps for the
# packages of the shared libraries the installed programs link, and of those
# vpic.exe loads when a file of theirs comes (through the program
# lazy_libraries, see viewer/CMakeLists.txt).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME markview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The packager names the maintainer: make deb MAINTAINER='Name <mail>'.
set(CPACK_PACKAGE_CONTACT "markview developers <markview@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pick files out of a set, one key per file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "markview shows each file of a set with a viewer, reads one key per file\n(mark, unmark, previous, next, ...) and writes the names of the marked\nfiles to standard output, one per line or NUL-terminated, for other tools.\nIt expands quotes, $VAR, back-quoted commands, braces, ~ and\ncase-insensitive wildcards itself. Its default viewer, vpic.exe, draws\npictures in the terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
set(programs)
foreach(program ${MARKVIEW_PROGRAMS} lazy_libraries)
  list(APPEND programs "$<TARGET_FILE:${program}>")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package-config.cmake CONTENT
     "set(markview_programs \"${programs}\")\ninclude(${CMAKE_SOURCE_DIR}/cmake/package-config.cmake)\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package-config.cmake)
include(CPack)
