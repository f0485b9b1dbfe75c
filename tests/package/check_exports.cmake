# The library's ABI surface: the dynamic symbols it defines. Fails when it
# exports the clock's forms runtime, the bag codec or the composer (no part of
# the control's API), more qm:: symbols than QM_MAX_EXPORTS, or more symbols
# in all than QM_MAX_ALL.
#   cmake -DLIBRARY=... -DNM=... -DQM_MAX_EXPORTS=N -DQM_MAX_ALL=M -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} -DC --defined-only ${LIBRARY} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${err}")
endif()
string(REPLACE ";" "," out "${out}")
string(REPLACE "\n" ";" lines "${out}")

set(ours 0)
set(total 0)
set(forbidden)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  math(EXPR total "${total} + 1")
  if(line MATCHES "qm::")
    math(EXPR ours "${ours} + 1")
  endif()
  if(line MATCHES "qm::forms::|SerializeBag|DeserializeBag|BagCodec|qm::render::Composer")
    list(APPEND forbidden "${line}")
  endif()
endforeach()

message(STATUS "${LIBRARY}: ${total} defined dynamic symbols, ${ours} of them qm::")
if(forbidden)
  list(JOIN forbidden "\n  " shown)
  message(FATAL_ERROR "exported but not part of the library's API:\n  ${shown}")
endif()
if(ours EQUAL 0)
  message(FATAL_ERROR "no qm:: symbol exported: the widget itself is missing")
endif()
if(ours GREATER QM_MAX_EXPORTS)
  message(FATAL_ERROR "${ours} qm:: symbols exported, more than the bound of ${QM_MAX_EXPORTS}")
endif()
if(total GREATER QM_MAX_ALL)
  message(FATAL_ERROR "${total} symbols exported, more than the bound of ${QM_MAX_ALL}")
endif()
