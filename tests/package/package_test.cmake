# The installed package as a project outside the tree uses it: install the
# control's components into a fresh prefix, then build and run a consumer
# against it with find_package, and compile against its pkg-config file.
set(QM_PACKAGE_WORK ${PROJECT_BINARY_DIR}/package-test)
# A sanitized library needs a sanitized program around it.
set(QM_PACKAGE_FLAGS "")
if(QM_SANITIZE OR QM_FUZZ)
  set(QM_PACKAGE_FLAGS "-fsanitize=address,undefined -fno-omit-frame-pointer")
endif()
set(QM_PACKAGE_ARGS
  -DQM_BUILD_DIR=${PROJECT_BINARY_DIR}
  -DQM_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DQM_WORK=${QM_PACKAGE_WORK}
  -DQM_GENERATOR=${CMAKE_GENERATOR}
  -DQM_CXX=${CMAKE_CXX_COMPILER}
  -DQM_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
  "-DQM_FLAGS=${QM_PACKAGE_FLAGS}")

add_test(NAME package_install COMMAND ${CMAKE_COMMAND} ${QM_PACKAGE_ARGS} -DQM_STEP=install
         -P ${CMAKE_CURRENT_LIST_DIR}/run_package_test.cmake)
add_test(NAME package_consumer COMMAND ${CMAKE_COMMAND} ${QM_PACKAGE_ARGS} -DQM_STEP=consumer
         -P ${CMAKE_CURRENT_LIST_DIR}/run_package_test.cmake)
add_test(NAME package_core_consumer COMMAND ${CMAKE_COMMAND} ${QM_PACKAGE_ARGS} -DQM_STEP=core
         -P ${CMAKE_CURRENT_LIST_DIR}/run_package_test.cmake)
add_test(NAME package_pkgconfig COMMAND ${CMAKE_COMMAND} ${QM_PACKAGE_ARGS} -DQM_STEP=pkgconfig
         -P ${CMAKE_CURRENT_LIST_DIR}/run_package_test.cmake)
set_tests_properties(package_install PROPERTIES FIXTURES_SETUP qm_package TIMEOUT 120)
set_tests_properties(package_consumer package_core_consumer package_pkgconfig PROPERTIES FIXTURES_REQUIRED qm_package TIMEOUT 300
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The built library's exported symbols: no forms runtime, no bag codec, and a
# bound on their number. qm:: holds the widget, the control for control()
# users, the property bag and the control's error (about 250 when this bound
# was set); the rest are template instances the C++ and Qt headers export
# (285 symbols in all in an optimised build; more without optimisation, which keeps them out of line).
add_test(NAME package_exports COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:qm_anigif> -DNM=${CMAKE_NM}
                                      -DQM_MAX_EXPORTS=300 -DQM_MAX_ALL=500
                                      -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
set_tests_properties(package_exports PROPERTIES LABELS fast TIMEOUT 60)
