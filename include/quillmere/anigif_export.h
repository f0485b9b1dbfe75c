// Marks what libquillmere-anigif exports. The library is built with hidden
// visibility, so only the classes marked here are its ABI. Plain C++ (the
// control's own headers use it too), no Qt header.
#pragma once

#if defined(_WIN32) || defined(__CYGWIN__)
// Only a DLL build marks its classes; the static core of the Windows screen saver leaves them plain.
#if defined(QM_ANIGIF_BUILDING)
#define QM_ANIGIF_EXPORT __declspec(dllexport)
#elif defined(QM_ANIGIF_SHARED)
#define QM_ANIGIF_EXPORT __declspec(dllimport)
#else
#define QM_ANIGIF_EXPORT
#endif
#elif defined(__GNUC__)
#define QM_ANIGIF_EXPORT __attribute__((visibility("default")))
#else
#define QM_ANIGIF_EXPORT
#endif
