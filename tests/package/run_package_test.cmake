# One step of the package test (QM_STEP: install, consumer, core or pkgconfig).
cmake_minimum_required(VERSION 3.25)

set(prefix ${QM_WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

if(QM_STEP STREQUAL "install")
  file(REMOVE_RECURSE ${QM_WORK})
  foreach(component AniGif AniGifDevel AniGifDesigner)
    run(${CMAKE_COMMAND} --install ${QM_BUILD_DIR} --prefix ${prefix} --component ${component})
  endforeach()
  # Only the product: no test host, no internal header.
  file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
  message(STATUS "installed headers: ${headers}")
  foreach(h ${headers})
    if(h MATCHES "testing/|raster_fast|parser\\.h|compose_plan")
      message(FATAL_ERROR "not a public header: ${h}")
    endif()
  endforeach()
  # The widget's header, its export macro and the forwarding header at the
  # former path: nothing of the control's own headers.
  foreach(h quillmere/anigif_widget.h quillmere/anigif_export.h quillmere/control/qt/anigif_widget.h)
    if(NOT h IN_LIST headers)
      message(FATAL_ERROR "the header ${h} is missing: ${headers}")
    endif()
  endforeach()
  list(LENGTH headers n)
  if(n GREATER 3)
    message(FATAL_ERROR "${n} headers installed, more than the widget's three: ${headers}")
  endif()
  file(GLOB_RECURSE libs ${prefix}/*libquillmere-anigif.so*)
  list(LENGTH libs n)
  if(n LESS 3)
    message(FATAL_ERROR "the library and its links are missing: ${libs}")
  endif()
elseif(QM_STEP STREQUAL "consumer")
  set(build ${QM_WORK}/consumer-build)
  file(REMOVE_RECURSE ${build})
  set(launcher)
  if(QM_LAUNCHER)
    set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${QM_LAUNCHER})
  endif()
  run(${CMAKE_COMMAND} -S ${QM_SOURCE_DIR}/tests/package/consumer -B ${build} -G ${QM_GENERATOR}
      -DCMAKE_CXX_COMPILER=${QM_CXX} ${launcher} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_PREFIX_PATH=${prefix} -DQM_TEST_SUPPORT_DIR=${QM_SOURCE_DIR}/tests
      "-DCMAKE_CXX_FLAGS=${QM_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${QM_FLAGS}")
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/consumer)
  run(${build}/former_path)
elseif(QM_STEP STREQUAL "core")
  # The control's own headers, installed only when asked for, serve a
  # program that calls the members of control().
  run(${CMAKE_COMMAND} --install ${QM_BUILD_DIR} --prefix ${prefix} --component AniGifCore)
  set(build ${QM_WORK}/core-build)
  file(REMOVE_RECURSE ${build})
  set(launcher)
  if(QM_LAUNCHER)
    set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${QM_LAUNCHER})
  endif()
  run(${CMAKE_COMMAND} -S ${QM_SOURCE_DIR}/tests/package/consumer/core -B ${build} -G ${QM_GENERATOR}
      -DCMAKE_CXX_COMPILER=${QM_CXX} ${launcher} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_PREFIX_PATH=${prefix} -DQM_TEST_SUPPORT_DIR=${QM_SOURCE_DIR}/tests
      "-DCMAKE_CXX_FLAGS=${QM_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${QM_FLAGS}")
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/core_consumer)
elseif(QM_STEP STREQUAL "pkgconfig")
  file(GLOB_RECURSE pc ${prefix}/*quillmere-anigif.pc)
  get_filename_component(pcdir "${pc}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  execute_process(COMMAND pkg-config --cflags --libs quillmere-anigif RESULT_VARIABLE rc OUTPUT_VARIABLE flags
                  ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config: ${err}")
  endif()
  message(STATUS "flags: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags} ${QM_FLAGS}")
  set(out ${QM_WORK}/pc_consumer)
  run(${QM_CXX} -std=c++20 -fPIC ${QM_SOURCE_DIR}/tests/package/consumer/pc_consumer.cpp ${flags}
      -Wl,-rpath,${pcdir}/.. -o ${out})
  run(${out})
  # The former header path, with the same flags.
  run(${QM_CXX} -std=c++20 -fPIC -DQM_FORMER_PATH ${QM_SOURCE_DIR}/tests/package/consumer/pc_consumer.cpp ${flags}
      -Wl,-rpath,${pcdir}/.. -o ${out}_former)
  run(${out}_former)
endif()
