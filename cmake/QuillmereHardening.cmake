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
  # relro and now are ELF's; a Windows program gets ASLR and DEP from the PE defaults of its linker.
  if(WIN32)
    # MinGW's C library has no stack guard: the flag at link time brings libssp.
    add_link_options(-fstack-protector-strong)
  else()
    add_link_options(LINKER:-z,relro LINKER:-z,now)
  endif()
endif()
