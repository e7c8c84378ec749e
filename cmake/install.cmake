# Install rules: the program, the stand-in viewer beside it (markview finds
# its viewer along PATH, and the bin directory is on the user's PATH), and
# the manual page.
include(GNUInstallDirs)
install(TARGETS markview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/vpic.exe
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/markview.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
