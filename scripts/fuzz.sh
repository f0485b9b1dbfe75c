#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each fuzz/*_fuzz
# target for SECONDS (default 60) from the project's seed GIFs, plus the GIF
# corpus in ../shared/corpus when it is there. Exits non-zero on a crash;
# crashing inputs are kept in build-fuzz/artifacts.
#   scripts/fuzz.sh [SECONDS]      QM_FUZZ_MAX_LEN (default 16384) caps input size
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-60}
MAX_LEN=${QM_FUZZ_MAX_LEN:-16384}
BUILD=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQM_FUZZ=ON -DQM_TESTS=OFF -DQM_BENCH=OFF >/dev/null
targets=()
for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$BUILD" --target fuzz_seeds "${targets[@]}" -j2

seeds="$BUILD/seeds"
rm -rf "$seeds"
"$BUILD/fuzz/fuzz_seeds" "$seeds"
extra=()
if [ -d ../shared/corpus ]; then
  # Only the GIFs, flattened into one read-only seed directory.
  shared="$BUILD/shared-seeds"
  rm -rf "$shared"
  mkdir -p "$shared"
  i=0
  while IFS= read -r -d '' f; do
    ln -s "$(realpath "$f")" "$shared/$i.gif"
    i=$((i + 1))
  done < <(find ../shared/corpus -type f -name '*.gif' -print0)
  extra+=("$shared")
fi

mkdir -p "$BUILD/artifacts"
status=0
for t in "${targets[@]}"; do
  work="$BUILD/corpus/$t"
  mkdir -p "$work"
  log="$BUILD/$t.log"
  echo "== $t: ${SECS}s"
  if ! "$BUILD/fuzz/$t" "$work" "$seeds" "${extra[@]}" -max_total_time="$SECS" -max_len="$MAX_LEN" \
       -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$t-" >"$log" 2>&1; then
    echo "$t: CRASH (see $log and $BUILD/artifacts)"
    tail -n 40 "$log"
    status=1
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  echo "$t: ${execs:-?} execs, ${rate:-?} execs/s, corpus $(ls "$work" | wc -l) files"
done
exit $status
