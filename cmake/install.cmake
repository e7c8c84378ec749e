# Install rules: the program, the default viewer beside it (markview looks
# for its viewer along PATH, then in its own directory), the manual page,
# the completion for bash, and the licence and the changelog. make install
# and make deb strip every program installed as a target.
include(GNUInstallDirs)
set(MARKVIEW_PROGRAMS markview vpic.exe)
install(TARGETS ${MARKVIEW_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page and the changelog go in compressed, as Debian's policy
# asks (gzip -9n: no name, no time stamp, the same bytes on every build).
# vpic.exe has no page of its own: its name is a link to markview's, whose
# section THE VIEWER tells all of it.
set(MARKVIEW_DOCS ${CMAKE_BINARY_DIR}/docs)
function(markview_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
markview_gzip(${CMAKE_SOURCE_DIR}/docs/markview.1 ${MARKVIEW_DOCS}/markview.1.gz)
markview_gzip(${CMAKE_SOURCE_DIR}/docs/changelog ${MARKVIEW_DOCS}/changelog.gz)
add_custom_target(markview_docs ALL DEPENDS ${MARKVIEW_DOCS}/markview.1.gz ${MARKVIEW_DOCS}/changelog.gz)
file(MAKE_DIRECTORY ${MARKVIEW_DOCS})
file(CREATE_LINK markview.1.gz ${MARKVIEW_DOCS}/vpic.exe.1.gz SYMBOLIC)
install(FILES ${MARKVIEW_DOCS}/markview.1.gz ${MARKVIEW_DOCS}/vpic.exe.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${MARKVIEW_DOCS}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# bash-completion loads a command's completion from this folder when the
# command is first completed.
install(FILES ${CMAKE_SOURCE_DIR}/tools/completion/markview
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
