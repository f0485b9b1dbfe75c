#!/usr/bin/env bash
# Runs every fuzz/*_fuzz target for a bounded time, one after another, and
# fails on the first crash. Builds the targets with clang (ASan + UBSan) into
# $QM_FUZZ_BUILD_DIR (default build-fuzz).
#   scripts/ci_fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# QM_FUZZ_MAX_LEN caps the input size (default 16384); QM_FUZZ_TARGETS picks
# targets (default: all). Corpora grow in $BUILD/corpus/<target>, crashing
# inputs land in $BUILD/artifacts; copy them to tests/robustness/fixtures/.
# A target's fuzz/<name>.dict, when there is one, is passed as its dictionary.
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-60}
MAX_LEN=${QM_FUZZ_MAX_LEN:-16384}
BUILD=${QM_FUZZ_BUILD_DIR:-build-fuzz}

targets=()
if [ -n "${QM_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$QM_FUZZ_TARGETS"
else
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQM_FUZZ=ON -DQM_TESTS=OFF -DQM_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_seeds "${targets[@]}" -j"${QM_JOBS:-2}" >/dev/null

# GIF seeds: the parser's seed writer, the project's own pictures, the shared
# corpus when present. The control, bag and palette targets add their own
# seeds to an empty corpus directory themselves, as do the decode and saver
# options targets.
gif_seeds="$BUILD/seeds"
rm -rf "$gif_seeds"
"$BUILD/fuzz/fuzz_seeds" "$gif_seeds"
extra=()
if [ -d ../shared/corpus ]; then
  shared="$BUILD/shared-seeds"
  rm -rf "$shared"
  mkdir -p "$shared"
  i=0
  while IFS= read -r -d '' f; do
    ln -s "$(realpath "$f")" "$shared/$i.gif"
    i=$((i + 1))
  done < <(find ../shared/corpus -type f -iname '*.gif' -size -"$((MAX_LEN / 1024 + 1))"k -print0)
  extra+=("$shared")
fi

# The control target reads seven setting bytes before its GIF: the same GIFs
# with a fixed setting (fit into 64 x 64) in front, with the default budgets,
# or with small ones (frames on demand, a present cache of about one frame;
# or a smaller frame store, built in the background).
control_seeds="$BUILD/control-seeds"
rm -rf "$control_seeds"
mkdir -p "$control_seeds"
budgets=('\000' '\105' '\000' '\201')
i=0
while IFS= read -r -d '' f; do
  { printf "\\001\\000\\000\\077\\077\\000${budgets[i % 4]}"; head -c "$((MAX_LEN - 7))" "$f"; } >"$control_seeds/$i"
  i=$((i + 1))
done < <(find -L "$gif_seeds" "${extra[@]}" -type f -print0)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Keep the Qt side quiet and headless.
export QT_QPA_PLATFORM=offscreen

mkdir -p "$BUILD/artifacts"
status=0
total=0
for t in "${targets[@]}"; do
  work="$BUILD/corpus/$t"
  mkdir -p "$work"
  log="$BUILD/$t.log"
  dirs=("$work")
  case "$t" in
    bag_fuzz | palette_fuzz | saver_options_fuzz) ;;  # their inputs are not GIFs
    control_fuzz) dirs+=("$control_seeds") ;;
    *) dirs+=("$gif_seeds" "${extra[@]}") ;;
  esac
  opts=()
  [ -f "fuzz/${t%_fuzz}.dict" ] && opts+=("-dict=fuzz/${t%_fuzz}.dict")
  start=$(date +%s)
  if ! "$BUILD/fuzz/$t" "${dirs[@]}" "${opts[@]}" -max_total_time="$SECS" -max_len="$MAX_LEN" -timeout=25 \
       -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$t-" >"$log" 2>&1; then
    echo "$t: CRASH (see $log and $BUILD/artifacts)"
    # A failed check prints its message just before the deadly signal.
    grep -m1 -B3 -A30 'ERROR\|runtime error\|deadly signal' "$log" || tail -n 40 "$log"
    status=1
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  total=$((total + ${execs:-0}))
  echo "$t: ${execs:-?} execs, ${rate:-?} execs/s, $(( $(date +%s) - start )) s, corpus $(ls "$work" | wc -l) files"
done
echo "all targets: $total execs"
exit $status
