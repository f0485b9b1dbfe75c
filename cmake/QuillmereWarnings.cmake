# Warnings are a property of each target, set where the target is made:
#
#   qm_target_warnings(<target> [SHADOW] [CONVERSION])
#
# gives the target -Wall -Wextra -Wpedantic (and -Werror with QM_WERROR); SHADOW and CONVERSION add
# -Wshadow and -Wconversion to a target whose sources are clean of them. A target made without this
# call fails the configure (qm_check_target_warnings, at the end of the top-level list), so none goes
# quietly without warnings.

function(qm_target_warnings target)
  cmake_parse_arguments(QMW "SHADOW;CONVERSION" "" "" ${ARGN})
  if(QMW_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qm_target_warnings(${target}): unknown ${QMW_UNPARSED_ARGUMENTS}")
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QMW_SHADOW)
    target_compile_options(${target} PRIVATE -Wshadow)
  endif()
  if(QMW_CONVERSION)
    target_compile_options(${target} PRIVATE -Wconversion)
  endif()
  set_property(TARGET ${target} PROPERTY QM_WARNINGS_SET ON)
endfunction()

# Every target that compiles something, in `dir` and the folders below it, has had qm_target_warnings.
function(qm_check_target_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      get_target_property(set ${target} QM_WARNINGS_SET)
      if(NOT set)
        message(FATAL_ERROR "${target} (${dir}) has no qm_target_warnings() call")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    qm_check_target_warnings(${subdir})
  endforeach()
endfunction()
