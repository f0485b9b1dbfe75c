# Installing the programs and what the screen-saver hosts read, and the .deb.
#
#   bin/quillmere, bin/anigif
#   <hack dir>/quillmere              a link to bin/quillmere, for xscreensaver
#   <config dir>/quillmere.xml        xscreensaver's settings dialog
#   share/applications/screensavers/quillmere.desktop
#   share/man/man1/quillmere.1, anigif.1
#
# Everything here is in the install component "Saver":
#   cmake --install build --component Saver --prefix /tmp/q
include(GNUInstallDirs)

set(QM_XSCREENSAVER_HACKDIR "${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver"
    CACHE STRING "Where xscreensaver looks for its programs, under the prefix")
set(QM_XSCREENSAVER_CONFIGDIR "${CMAKE_INSTALL_DATADIR}/xscreensaver/config"
    CACHE STRING "Where xscreensaver looks for program settings, under the prefix")

install(TARGETS quillmere anigif RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Saver)

# One program under two names: the hack folder gets a relative link, so the
# pair moves with the prefix.
file(RELATIVE_PATH QM_HACK_TARGET "/prefix/${QM_XSCREENSAVER_HACKDIR}" "/prefix/${CMAKE_INSTALL_BINDIR}/quillmere")
install(CODE "
  set(hackdir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QM_XSCREENSAVER_HACKDIR}\")
  message(STATUS \"Installing: \${hackdir}/quillmere -> ${QM_HACK_TARGET}\")
  file(MAKE_DIRECTORY \"\${hackdir}\")
  file(REMOVE \"\${hackdir}/quillmere\")
  file(CREATE_LINK \"${QM_HACK_TARGET}\" \"\${hackdir}/quillmere\" SYMBOLIC)
" COMPONENT Saver)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/quillmere.xml DESTINATION ${QM_XSCREENSAVER_CONFIGDIR} COMPONENT Saver)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quillmere.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers COMPONENT Saver)

set(QM_VERSION ${PROJECT_VERSION})
foreach(page quillmere.1 anigif.1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Saver)
endforeach()

# cpack -G DEB (from the build folder) makes quillmere_<version>_<arch>.deb with
# the programs alone (component Saver): they link the control statically, so
# the library's own install components (headers, CMake package, Designer
# plugin) stay out of it.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Saver;/")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillmere")
set(CPACK_PACKAGE_CONTACT "Quillmere developers <quillmere@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clock screen saver with an animated picture")
set(CPACK_PACKAGE_DESCRIPTION
    "A dial clock with moving hands, the date and a looping animation, stand-alone on every monitor or inside\
 xscreensaver and xsecurelock. Also the anigif tool for GIF animations.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
# Qt, giflib and the C++ runtime, as the linker found them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver | xsecurelock")
set(CPACK_STRIP_FILES ON)
include(CPack)
