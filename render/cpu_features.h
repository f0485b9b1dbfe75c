// Which vector instructions the raster loops may use. The only place that
// spells compiler-specific feature tests: elsewhere the loops ask these
// macros and functions, and a compiler without them builds the plain loops.
#pragma once

// 128-bit loops: compiled in when the compiler targets SSE2 (every x86-64
// build; QM_NO_SSE2 builds hide it to stand for a processor without it).
#if defined(__SSE2__)
#define QM_CPU_SSE2 1
#else
#define QM_CPU_SSE2 0
#endif

// Wider loops built beside the baseline ones and chosen at run time: a
// function marked QM_CPU_TARGET("avx2") may use those instructions and runs
// only where cpu::HasAvx2() says so. Without a way to ask, no such function
// is built and the baseline loops run everywhere.
#if QM_CPU_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QM_CPU_DISPATCH 1
#define QM_CPU_TARGET(isa) __attribute__((target(isa)))
#else
#define QM_CPU_DISPATCH 0
#define QM_CPU_TARGET(isa)
#endif

namespace qm::render::cpu {

// True when the running processor has AVX2 (and the build can use it).
inline bool HasAvx2() {
#if QM_CPU_DISPATCH
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace qm::render::cpu
