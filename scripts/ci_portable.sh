#!/usr/bin/env bash
# The raster layer as a machine without SSE2 builds it: the vector code compiled out (QM_NO_SSE2),
# only the raster tests built, and run, so the plain loops keep matching the reference loop. Then the
# saver built without X.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QM_PORTABLE_BUILD_DIR:-build-portable}
start=$(date +%s)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WERROR=ON -DQM_NO_SSE2=ON \
  -DQM_BENCH=OFF "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target render_raster_test
(cd "$BUILD_DIR" && ctest -R '^render_raster_test$' --output-on-failure)
echo "ci_portable: raster tests without SSE2 passed after $(( $(date +%s) - start )) s"

# The project as a machine without X's development files builds it (X found at configure time, none
# here): everything must build and the fast tests pass, the saver need no X client library and refuse
# a host window with its message.
NOX_DIR=${QM_NO_X11_BUILD_DIR:-build-no-x11}
start=$(date +%s)
cmake -S . -B "$NOX_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON \
  -DQM_BENCH=OFF "$@" >/dev/null
cmake --build "$NOX_DIR" -j"$(nproc)"
(cd "$NOX_DIR" && ctest -j"$(nproc)" -L fast --output-on-failure >ctest.log 2>&1) ||
  { tail -n 40 "$NOX_DIR/ctest.log"; echo "ci_portable: a fast test failed in the build without X" >&2; exit 1; }
if readelf -d "$NOX_DIR/clock/quillmere" | grep -E 'NEEDED.*libxcb'; then
  echo "ci_portable: the saver built without X still links an X client library" >&2
  exit 1
fi
msg=$(QT_QPA_PLATFORM=offscreen "$NOX_DIR/clock/quillmere" --root 2>&1) && rc=0 || rc=$?
if [ "$rc" != 1 ] || ! grep -qx 'quillmere: a host window needs an X display' <<<"$msg"; then
  echo "ci_portable: the saver built without X answered --root with $rc: $msg" >&2
  exit 1
fi
echo "ci_portable: the build without X passed its fast tests, and its saver refused a host window after $(( $(date +%s) - start )) s"
