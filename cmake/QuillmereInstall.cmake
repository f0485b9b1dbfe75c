# The picture control as an installed component: one shared library holding
# the control and its Qt widget, only the headers its interface needs, a CMake
# package (find_package(Quillmere REQUIRED COMPONENTS AniGif), target
# Quillmere::AniGif) and a pkg-config file (quillmere-anigif).
#
# Install components: AniGif (the library), AniGifDevel (headers, package
# files), AniGifDesigner (the Qt Designer plugin, see designer/).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QM_ANIGIF_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/quillmere)
set(QM_ANIGIF_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillmere)

# The product layers go whole into the shared library (the test host is no
# part of them).
set(QM_ANIGIF_WHOLE qm_host qm_gif qm_render qm_control qm_host_qt qm_control_qt)
set_target_properties(${QM_ANIGIF_WHOLE} PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(qm_anigif SHARED ${PROJECT_SOURCE_DIR}/host/empty.cpp)
add_library(Quillmere::AniGif ALIAS qm_anigif)
set_target_properties(qm_anigif PROPERTIES
  OUTPUT_NAME quillmere-anigif
  EXPORT_NAME AniGif
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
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
target_include_directories(qm_anigif INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${QM_ANIGIF_INCLUDEDIR}>)

# The public headers: the widget's header and everything it includes from
# the tree, found by following the quoted includes.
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

qm_header_closure(QM_ANIGIF_HEADERS control/qt/anigif_widget.h)
foreach(header ${QM_ANIGIF_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${QM_ANIGIF_INCLUDEDIR}/${dir} COMPONENT AniGifDevel)
endforeach()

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
