# `make package`: a Debian package of what install.cmake installs, under /usr, with the
# copyright file and changelog that Debian asks every package to carry.
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
if(VELDO_GZIP)
  configure_file(${PROJECT_SOURCE_DIR}/data/changelog ${PROJECT_BINARY_DIR}/changelog COPYONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${VELDO_GZIP} -9nkf ${PROJECT_BINARY_DIR}/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/changelog
    VERBATIM)
  add_custom_target(veldo_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldo)
set(CPACK_PACKAGE_VENDOR "VELDO maintainers")
set(CPACK_PACKAGE_CONTACT "VELDO maintainers <maintainers@users.noreply.c-seed-3ad2749d.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal exercise timer that counts sets and repetitions")
set(CPACK_PACKAGE_DESCRIPTION [[
VELDO is for people who lift weights and do not want to count. It runs
full screen in a terminal, on an 80 x 25 colour text screen with huge
block digits, and marks every count with a tone from the sound card: a
countdown before every set, a beep for each count of the lifting
movement, a low buzz for each count of the lowering movement, a siren at
the end of a set and the rest counted down between sets.

Five preset workouts are built in, or a custom one can be set up (sets,
repetitions, power and return counts, rest), as normal or split sets.
Sound goes through ALSA's default device, so PipeWire and PulseAudio
desktops work through their ALSA plugins; without a sound device the
timer runs silently with every count kept.]])

# The program and the debian component in one package: the copyright file stays out of
# `make install`, which installs only the default component.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the program links (dpkg-shlibdeps). libasound is opened
# at run time, so it is only recommended: without it the timer runs silently. Debian 13
# renamed the library's package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2t64 | libasound2")

include(CPack)
