# Hardening for optimised builds (the packages are built this way): fortified libc calls, stack
# protector, position-independent programs, and a read-only GOT resolved at start (relro, now).
# Sanitizer and fuzz builds bring their own instrumentation and keep it off.
include(CheckPIESupported)

option(QM_HARDENING "Harden optimised builds (-D_FORTIFY_SOURCE=2, -fstack-protector-strong, PIE, relro, now)" ON)

if(QM_HARDENING AND NOT (QM_SANITIZE OR QM_FUZZ))
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # Fortification needs the optimiser: only in the optimised configurations.
  set(_qm_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_options("$<${_qm_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>" -fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
