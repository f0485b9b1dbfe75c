# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, for std::thread and
# std::mutex), run under Wine. The runtime libraries are linked statically, so a built program needs no
# MinGW DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QM_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QM_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QM_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Target libraries come from the MinGW sysroot and from QM_WIN_DEPS (giflib, GoogleTest built for the
# target); programs (the host's cmake, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QM_MINGW_TRIPLET})
if(DEFINED ENV{QM_WIN_DEPS})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{QM_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Test programs run under Wine: through the project's wrapper (its own prefix, no debug chatter) when
# scripts/windows.sh made one, else wine64 itself.
if(DEFINED ENV{QM_WINE})
  set(CMAKE_CROSSCOMPILING_EMULATOR $ENV{QM_WINE})
else()
  find_program(QM_WINE64 NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(QM_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QM_WINE64})
  endif()
endif()
