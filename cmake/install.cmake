# What `make install` puts under the prefix: the program, its manual page, a desktop entry
# that opens it in a terminal, and its icon. Nothing else: the copyright file is the
# package's alone (package.cmake).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS veldo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Compressed as Debian ships manual pages; -n keeps the name and time out of the header, so
# the same page always gives the same bytes.
set(VELDO_MAN_PAGE ${PROJECT_SOURCE_DIR}/doc/veldo.1)
find_program(VELDO_GZIP gzip)
if(VELDO_GZIP)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/veldo.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${VELDO_MAN_PAGE} ${PROJECT_BINARY_DIR}/veldo.1
    COMMAND ${VELDO_GZIP} -9nf ${PROJECT_BINARY_DIR}/veldo.1
    DEPENDS ${VELDO_MAN_PAGE}
    VERBATIM)
  add_custom_target(veldo_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/veldo.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/veldo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${VELDO_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/data/veldo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/veldo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
