# Install rules: the program, the default viewer beside it (markview looks
# for its viewer along PATH, then in its own directory), and the manual page.
include(GNUInstallDirs)
install(TARGETS markview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vpic.exe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/markview.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
