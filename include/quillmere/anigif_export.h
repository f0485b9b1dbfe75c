// Marks what libquillmere-anigif exports. The library is built with hidden
// visibility, so only the classes marked here are its ABI. Plain C++ (the
// control's own headers use it too), no Qt header.
#pragma once

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(QM_ANIGIF_BUILDING)
#define QM_ANIGIF_EXPORT __declspec(dllexport)
#else
#define QM_ANIGIF_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QM_ANIGIF_EXPORT __attribute__((visibility("default")))
#else
#define QM_ANIGIF_EXPORT
#endif
