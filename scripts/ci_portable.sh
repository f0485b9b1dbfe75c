#!/usr/bin/env bash
# The raster layer as a machine without SSE2 builds it: the vector code compiled out (QM_NO_SSE2),
# only the raster tests built, and run, so the plain loops keep matching the reference loop.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QM_PORTABLE_BUILD_DIR:-build-portable}
start=$(date +%s)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WERROR=ON -DQM_NO_SSE2=ON \
  -DQM_BENCH=OFF "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target render_raster_test
(cd "$BUILD_DIR" && ctest -R '^render_raster_test$' --output-on-failure)
echo "ci_portable: raster tests without SSE2 passed after $(( $(date +%s) - start )) s"
