#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# warnings as errors, then runs every test under them.
#   scripts/ci_sanitize.sh [extra ctest arguments]
# QM_ASAN_BUILD_DIR picks the build directory (default build-asan); QM_JOBS
# the parallel jobs (default: all cores). Prints the time each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QM_ASAN_BUILD_DIR:-build-asan}
JOBS=${QM_JOBS:-$(nproc)}

# strict_string_checks stays off: the X keyboard library reads past a string inside strndup.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt's own one-time allocations are not ours to report.
[ -f tests/robustness/lsan.supp ] && export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/robustness/lsan.supp:print_suppressions=0}

start=$(date +%s)
# GCC's maybe-uninitialized analysis misfires inside the standard library
# once the sanitizers instrument it (std::regex, std::function): kept as a
# warning here, an error everywhere else.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON -DQM_WERROR=ON \
  -DQM_BENCH=OFF -DCMAKE_CXX_FLAGS="-Wno-error=maybe-uninitialized" >/dev/null
cmake --build "$BUILD" -j"$JOBS"
built=$(date +%s)
echo "sanitizer build: $((built - start)) s"

status=0
(cd "$BUILD" && ctest --output-on-failure -j"$JOBS" "$@") || status=$?
echo "sanitizer tests: $(( $(date +%s) - built )) s"
exit $status
