# Fails when a clock core test binary loads a Qt library: the core is plain C++.
#   cmake -DBINARY=<test binary> -P no_qt.cmake
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd ${BINARY} failed (${rc})")
endif()
string(TOLOWER "${libs}" lower)
if(lower MATCHES "libqt")
  message(FATAL_ERROR "${BINARY} loads Qt:\n${libs}")
endif()
message(STATUS "${BINARY}: no Qt library")
