# Install rules: the program, the default viewer beside it (markview looks
# for its viewer along PATH, then in its own directory), the manual page and
# the completion for bash. make install and make deb strip every program
# installed as a target.
include(GNUInstallDirs)
install(TARGETS markview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vpic.exe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/markview.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion from this folder when the
# command is first completed.
install(FILES ${CMAKE_SOURCE_DIR}/tools/completion/markview
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
