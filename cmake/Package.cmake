# Installing the programs and what the screen-saver hosts read, and the Debian package set.
#
#   bin/quillmere, bin/anigif
#   <hack dir>/quillmere              a link to bin/quillmere, for xscreensaver
#   <config dir>/quillmere.xml        xscreensaver's settings dialog
#   share/applications/screensavers/quillmere.desktop
#   share/man/man1/quillmere.1.gz, anigif.1.gz
#
# Everything here is in the install component "Saver":
#   cmake --install build --component Saver --prefix /tmp/q
#
# xscreensaver's settings program reads its settings files from one fixed folder
# (/usr/share/xscreensaver/config), whatever prefix the saver is installed under.
# Under another prefix the file still goes to <prefix>/share/xscreensaver/config:
# an install writes nothing outside its prefix (installs as a user, into a
# staging folder or a test's folder stay harmless, and removing the prefix
# removes all). The install prints the link to make; configured with
# -DQM_XSCREENSAVER_SYSTEM_LINK=ON it makes that link itself.
include(GNUInstallDirs)

set(QM_XSCREENSAVER_HACKDIR "${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver"
    CACHE STRING "Where xscreensaver looks for its programs, under the prefix")
set(QM_XSCREENSAVER_CONFIGDIR "${CMAKE_INSTALL_DATADIR}/xscreensaver/config"
    CACHE STRING "Where xscreensaver looks for program settings, under the prefix")
set(QM_XSCREENSAVER_SYSTEM_CONFIGDIR /usr/share/xscreensaver/config
    CACHE PATH "The folder xscreensaver's settings program reads")
option(QM_XSCREENSAVER_SYSTEM_LINK "Under another prefix than /usr, link the settings file into xscreensaver's own folder" OFF)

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
install(CODE "
  set(config \"\${CMAKE_INSTALL_PREFIX}/${QM_XSCREENSAVER_CONFIGDIR}/quillmere.xml\")
  set(system \"${QM_XSCREENSAVER_SYSTEM_CONFIGDIR}\")
  set(make_link \"${QM_XSCREENSAVER_SYSTEM_LINK}\")
  get_filename_component(config \"\${config}\" ABSOLUTE)
  if(config STREQUAL \"\${system}/quillmere.xml\")
    # Already the folder xscreensaver reads.
  elseif(NOT make_link OR NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
    message(STATUS \"xscreensaver's settings program reads \${system} only: \"
                   \"ln -sf \${config} \${system}/quillmere.xml\")
  elseif(EXISTS \"\${system}/quillmere.xml\" AND NOT IS_SYMLINK \"\${system}/quillmere.xml\")
    message(STATUS \"Kept \${system}/quillmere.xml: not a link (from a package?)\")
  else()
    message(STATUS \"Installing: \${system}/quillmere.xml -> \${config}\")
    file(MAKE_DIRECTORY \"\${system}\")
    file(REMOVE \"\${system}/quillmere.xml\")
    file(CREATE_LINK \"\${config}\" \"\${system}/quillmere.xml\" SYMBOLIC)
  endif()
" COMPONENT Saver)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quillmere.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers COMPONENT Saver)

# Man pages are installed compressed, as man reads them everywhere and Debian
# requires; gzip -n keeps the file the same from build to build.
find_program(QM_GZIP gzip REQUIRED)
set(QM_VERSION ${PROJECT_VERSION})
set(QM_MAN_PAGES)
foreach(page quillmere.1 anigif.1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
                     COMMAND ${QM_GZIP} -9nkf ${PROJECT_BINARY_DIR}/man/${page}
                     DEPENDS ${PROJECT_BINARY_DIR}/man/${page} VERBATIM)
  list(APPEND QM_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()

# The Debian files of each package: its copyright and its changelog (a native
# package's changelog.gz). In components of their own that a plain install leaves out.
set(QM_MAINTAINER "Quillmere developers <maintainers@quillmere.org>"
    CACHE STRING "The packages' maintainer, \"Name <address>\"")
if(NOT QM_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "QM_MAINTAINER must be \"Name <address>\", not \"${QM_MAINTAINER}\"")
endif()
# The date honours SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP QM_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP QM_COPYRIGHT_YEARS "%Y" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
                   COMMAND ${QM_GZIP} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
                   DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(qm_packaging_files ALL DEPENDS ${QM_MAN_PAGES} ${PROJECT_BINARY_DIR}/debian/changelog.gz)

install(FILES ${QM_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Saver)

# The package set: one package per group, each group its install
# components and its Debian files.
#   quillmere                  Saver                the programs (the control linked in statically)
#   libquillmere-anigif0       AniGif               the shared library
#   libquillmere-anigif-dev    AniGifDevel          headers, CMake package, pkg-config file
#   quillmere-designer-plugin  AniGifDesigner       the Qt Designer plugin
# The plugin has a package of its own: it pulls in Qt Designer's libraries,
# which a program built against the library does not need, and Designer
# users need no headers.
set(QM_DEB_VERSION ${PROJECT_VERSION})
set(QM_DEB_GROUPS Saver AniGif AniGifDevel)
set(QM_DEB_SAVER quillmere)
set(QM_DEB_ANIGIF libquillmere-anigif${PROJECT_VERSION_MAJOR})
set(QM_DEB_ANIGIFDEVEL libquillmere-anigif-dev)
if(TARGET quillmere_designer)
  list(APPEND QM_DEB_GROUPS AniGifDesigner)
  set(QM_DEB_ANIGIFDESIGNER quillmere-designer-plugin)
endif()

set(CPACK_COMPONENTS_ALL)
foreach(group ${QM_DEB_GROUPS})
  string(TOUPPER ${group} G)
  set(package ${QM_DEB_${G}})
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT Deb${group} EXCLUDE_FROM_ALL)
  list(APPEND CPACK_COMPONENTS_ALL ${group} Deb${group})
  set(CPACK_COMPONENT_${G}_GROUP Pkg${group})
  set(CPACK_COMPONENT_DEB${G}_GROUP Pkg${group})
  set(CPACK_DEBIAN_PKG${G}_PACKAGE_NAME ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${QM_DEB_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillmere")
set(CPACK_PACKAGE_CONTACT "${QM_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The designer plugin needs the library from the build tree to have its
# other dependencies found; its dependency on our library is written out below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

set(QM_DEB_EXACT "(= ${QM_DEB_VERSION})")

set(CPACK_DEBIAN_PKGSAVER_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PKGSAVER_PACKAGE_RECOMMENDS "qt6-wayland, fonts-liberation2")
set(CPACK_DEBIAN_PKGSAVER_PACKAGE_SUGGESTS "xscreensaver | xsecurelock")
set(CPACK_DEBIAN_PKGSAVER_DESCRIPTION "clock screen saver with an animated picture
A dial clock with moving hands, the date and a looping animation, on every
monitor stand-alone or inside xscreensaver and xsecurelock.
.
Also the anigif tool: information on GIF animations, their frames as PNG,
a sheet of all frames, snapshots, and a player.")

set(CPACK_DEBIAN_PKGANIGIF_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PKGANIGIF_DESCRIPTION "animated-GIF picture control for Qt 6
Quillmere's picture control plays GIF animations: the frame timing, the
disposal rules and the transparency of the GIF format, scaling, mirroring and
a stretch mode, with its state kept between runs.
.
This package holds the shared library.")

set(CPACK_DEBIAN_PKGANIGIFDEVEL_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PKGANIGIFDEVEL_PACKAGE_DEPENDS "${QM_DEB_ANIGIF} ${QM_DEB_EXACT}, qt6-base-dev")
set(CPACK_DEBIAN_PKGANIGIFDEVEL_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PKGANIGIFDEVEL_DESCRIPTION "animated-GIF picture control for Qt 6 - development files
Quillmere's picture control plays GIF animations: the frame timing, the
disposal rules and the transparency of the GIF format, scaling, mirroring and
a stretch mode, with its state kept between runs.
.
This package holds the headers, the CMake package (find_package(Quillmere
COMPONENTS AniGif), target Quillmere::AniGif) and the pkg-config file
(quillmere-anigif).")

set(CPACK_DEBIAN_PKGANIGIFDESIGNER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PKGANIGIFDESIGNER_PACKAGE_DEPENDS "${QM_DEB_ANIGIF} ${QM_DEB_EXACT}")
set(CPACK_DEBIAN_PKGANIGIFDESIGNER_DESCRIPTION "Qt Designer plugin for the Quillmere animated-GIF control
Quillmere's picture control plays GIF animations: the frame timing, the
disposal rules and the transparency of the GIF format, scaling, mirroring and
a stretch mode, with its state kept between runs.
.
This package lets Qt Designer place the control on a form and set its
properties.")

# The library's shlibs entry: 0.x keeps no binary interface from one version
# to the next, so programs built against it depend on the exact version.
# CPack runs ldconfig from the library's maintainer scripts; Debian asks for
# a dpkg trigger instead. The script below rebuilds the library's package so.
file(WRITE ${PROJECT_BINARY_DIR}/debian/shlibs
     "libquillmere-anigif ${PROJECT_VERSION_MAJOR} ${QM_DEB_ANIGIF} ${QM_DEB_EXACT}\n")
set(CPACK_DEBIAN_PKGANIGIF_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/shlibs
    ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(QM_DEB_LIBRARY_PACKAGE ${QM_DEB_ANIGIF})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/post_build.cmake.in
               ${PROJECT_BINARY_DIR}/debian/post_build.cmake @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/debian/post_build.cmake)
include(CPack)
