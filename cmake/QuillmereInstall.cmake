# The picture control as an installed component: one shared library holding
# the control and its Qt widget, the widget's public headers only, a CMake
# package (find_package(Quillmere REQUIRED COMPONENTS AniGif), target
# Quillmere::AniGif) and a pkg-config file (quillmere-anigif).
#
# Install components: AniGif (the library), AniGifDevel (headers, package
# files), AniGifDesigner (the Qt Designer plugin, see designer/).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QM_ANIGIF_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/quillmere)
set(QM_ANIGIF_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillmere)

# The product layers go whole into the shared library (the test host and the
# clock's forms runtime are no part of them). They are compiled with hidden
# visibility: the library exports what QM_ANIGIF_EXPORT marks
# (include/quillmere/anigif_export.h) and nothing else.
set(QM_ANIGIF_WHOLE qm_host qm_gif qm_render qm_control qm_host_qt qm_control_qt)
set_target_properties(${QM_ANIGIF_WHOLE} PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

add_library(qm_anigif SHARED ${PROJECT_SOURCE_DIR}/host/empty.cpp)
add_library(Quillmere::AniGif ALIAS qm_anigif)
set_target_properties(qm_anigif PROPERTIES
  OUTPUT_NAME quillmere-anigif
  EXPORT_NAME AniGif
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  AUTOMOC OFF AUTORCC OFF)
qm_target_warnings(qm_anigif SHADOW CONVERSION)
set(_qm_whole "-Wl,--whole-archive")
foreach(layer ${QM_ANIGIF_WHOLE})
  list(APPEND _qm_whole "$<TARGET_FILE:${layer}>")
endforeach()
list(APPEND _qm_whole "-Wl,--no-whole-archive")
add_dependencies(qm_anigif ${QM_ANIGIF_WHOLE})
# The archives again after the whole ones bring their own dependencies
# (giflib, Qt Network).
target_link_libraries(qm_anigif PRIVATE ${_qm_whole} $<BUILD_INTERFACE:qm_control_qt>)
target_link_libraries(qm_anigif PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
target_compile_features(qm_anigif INTERFACE cxx_std_20)
# <quillmere/anigif_widget.h>; the include/quillmere folder only for the
# former path control/qt/anigif_widget.h, kept for one release.
target_include_directories(qm_anigif INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  $<INSTALL_INTERFACE:${QM_ANIGIF_INCLUDEDIR}>)

# The public headers: the widget's header (a d-pointer and forward
# declarations, so nothing of the control's own headers comes along), the
# export macro, and the forwarding header at the former path.
install(FILES ${PROJECT_SOURCE_DIR}/include/quillmere/anigif_widget.h
              ${PROJECT_SOURCE_DIR}/include/quillmere/anigif_export.h
        DESTINATION ${QM_ANIGIF_INCLUDEDIR} COMPONENT AniGifDevel)
install(FILES ${PROJECT_SOURCE_DIR}/control/qt/anigif_widget.h DESTINATION ${QM_ANIGIF_INCLUDEDIR}/control/qt
        COMPONENT AniGifDevel)

# The control's own headers, for programs that call the members of
# UcAniGifWidget::control(): control/ucanigif.h and everything it includes
# (found by following the quoted includes), under include/quillmere/core. Not
# part of the widget's API and not in any package: a change of the control's
# internals changes them. Installed only when asked for
# (`cmake --install --component AniGifCore`); find_package's AniGifCore
# component gives the target Quillmere::AniGifCore.
function(qm_header_closure out)
  set(todo ${ARGN})
  set(done)
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST done)
      continue()
    endif()
    list(APPEND done ${header})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines REGEX "^#include \"[^\"]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS ${PROJECT_SOURCE_DIR}/${included})
        list(APPEND todo ${included})
      endif()
    endforeach()
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()

# host/error.h: ControlError, what the control's members throw.
qm_header_closure(QM_ANIGIF_CORE_HEADERS control/ucanigif.h host/error.h)
foreach(header ${QM_ANIGIF_CORE_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${QM_ANIGIF_INCLUDEDIR}/core/${dir}
          COMPONENT AniGifCore EXCLUDE_FROM_ALL)
endforeach()
add_library(qm_anigif_core INTERFACE)
set_target_properties(qm_anigif_core PROPERTIES EXPORT_NAME AniGifCore)
target_link_libraries(qm_anigif_core INTERFACE qm_anigif)
target_include_directories(qm_anigif_core INTERFACE $<INSTALL_INTERFACE:${QM_ANIGIF_INCLUDEDIR}/core>)
install(TARGETS qm_anigif_core EXPORT QuillmereAniGifCoreTargets COMPONENT AniGifCore EXCLUDE_FROM_ALL)
install(EXPORT QuillmereAniGifCoreTargets NAMESPACE Quillmere:: DESTINATION ${QM_ANIGIF_CMAKEDIR}
        COMPONENT AniGifCore EXCLUDE_FROM_ALL)

install(TARGETS qm_anigif EXPORT QuillmereAniGifTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT AniGif NAMELINK_COMPONENT AniGifDevel)
install(EXPORT QuillmereAniGifTargets NAMESPACE Quillmere:: DESTINATION ${QM_ANIGIF_CMAKEDIR}
        COMPONENT AniGifDevel)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuillmereConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuillmereConfig.cmake INSTALL_DESTINATION ${QM_ANIGIF_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuillmereConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuillmereConfig.cmake ${PROJECT_BINARY_DIR}/QuillmereConfigVersion.cmake
        DESTINATION ${QM_ANIGIF_CMAKEDIR} COMPONENT AniGifDevel)

# pkg-config: the prefix is found from the file's own place, so the file is
# right under any install prefix.
file(RELATIVE_PATH QM_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillmere-anigif.pc.in ${PROJECT_BINARY_DIR}/quillmere-anigif.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillmere-anigif.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT AniGifDevel)
