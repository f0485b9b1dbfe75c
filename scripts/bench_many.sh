#!/usr/bin/env bash
# Many small animations in one window: bench/many_cells with Quillmere's
# widget beside the same window of QLabel + QMovie (a scaled size), each on
# its own Xvfb display at 1920x1080, measured over the same seconds (CPU of
# each program and of its X server from /proc/PID/task/*/schedstat, peak
# resident memory VmHWM), as scripts/bench_present.sh measures.
# Scenarios: eight GIFs written here by bench/playgif_gen (472x298 with 380
# frames down to 100x100 with 10, every pixel changing, 100 ms each) shown
# round robin over 8 x 6 cells of 200x150; one GIF (the largest) in all 48
# cells, with the default budgets and with no room for strips; the smallest
# in all cells (how 48 controls keep their own deadlines when drawing costs
# little); with QM_CORPUS (default ../shared/corpus, when it exists) eight
# GIFs from it too. Each program also prints how its cells kept their delays
# (the mean interval of each cell over the measured seconds; target: within
# 1 ms of 100 ms for the generated GIFs).
# Targets (printed, not enforced): resident <= 1.5x the peer's with eight
# GIFs, <= 1.0x with one GIF in all cells; CPU <= 0.5x.
#
# Usage: scripts/bench_many.sh [SECONDS]   (default 20)
#   QM_BUILD_DIR   build directory (default build) holding bench/many_cells
#                  and bench/playgif_gen
#   QM_OURS_ARGS   more options for Quillmere's cells, to tell costs apart
#                  (e.g. "--present-cache-budget 0 --frame-store-budget 0")
#   QM_NO_CORPUS   set: leave out the corpus scenario
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN=${1:-20}
WARMUP=${QM_WARMUP:-5}
BUILD=${QM_BUILD_DIR:-build}
CELLS=$BUILD/bench/many_cells
GEN=$BUILD/bench/playgif_gen
CORPUS=${QM_CORPUS:-../shared/corpus}
for b in "$CELLS" "$GEN"; do [ -x "$b" ] || { echo "bench_many: $b missing (build it first)" >&2; exit 2; }; done
command -v Xvfb >/dev/null || { echo "bench_many: Xvfb is not installed" >&2; exit 2; }

BENCH=bench_many FIRST_DISPLAY=121
# shellcheck source=scripts/bench_common.sh
source scripts/bench_common.sh

mark() { awk -v a="$1" -v b="$2" -v r="$3" 'BEGIN { print (b > 0 && a <= r * b) ? "ok" : "MISSED" }'; }

# timing_mark FILE: whether every cell's mean interval kept within 1 ms of 100
timing_mark() {
  grep -h '^timing:' "$1" | sed -n 's/.*cell means \([0-9.]*\) \.\. \([0-9.]*\) ms.*/\1 \2/p' |
    awk '{ d1 = $1 - 100; d2 = $2 - 100; if (d1 < 0) d1 = -d1; if (d2 < 0) d2 = -d2
           print (d1 <= 1 && d2 <= 1) ? "ok" : "MISSED" }'
}

# run LABEL RSS_TARGET TIMED GIF...: both programs in the same seconds (TIMED
# 1: every frame is 100 ms, and the cells' means are held to it)
run() {
  local label=$1 rss_target=$2 timed=$3; shift 3
  stop_all
  # shellcheck disable=SC2086
  start_on_display ours "$CELLS" quillmere --report-after $((WARMUP + SECONDS_TO_RUN)) --timing-from "$WARMUP" \
    ${QM_OURS_ARGS:-} "$@"
  start_on_display peer "$CELLS" qmovie --report-after $((WARMUP + SECONDS_TO_RUN)) --timing-from "$WARMUP" "$@"
  measure ours peer
  sleep 2  # the timing line is printed at the end of the run
  echo "$label, 48 cells of 200x150, Xvfb 1920x1080, ${SECONDS_TO_RUN} s, same run"
  local n
  for n in ours peer; do
    local c="${n}_CPU" x="${n}_XCPU" h="${n}_HWM"
    printf '  %-16s cpu %7s %%   X server %7s %%   peak resident %7s MB   loads %s ms\n' \
      "$([ $n = ours ] && echo Quillmere || echo "QMovie + QLabel")" "${!c}" "${!x}" "${!h}" \
      "$(sed -n 's/^loaded: \([0-9]*\) ms/\1/p' "$WORK/$n.out")"
    printf '  %-16s timing %s\n' "" "$(grep -h '^timing:' "$WORK/$n.out" | sed 's/^timing: //')"
    if [ $n = ours ]; then printf '  %-16s %s\n' "" "$(grep -h '^held:' "$WORK/$n.out")"; fi
  done
  local rr rc rx
  # shellcheck disable=SC2154  # set by measure, through eval
  {
    rr=$(ratio "$ours_HWM" "$peer_HWM")
    rc=$(ratio "$ours_CPU" "$peer_CPU")
    rx=$(ratio "$ours_XCPU" "$peer_XCPU")
  }
  printf '  ratios (Quillmere / QMovie): resident %s (target <= %s) %s;  cpu %s (target <= 0.5) %s;  X server %s\n' \
    "$rr" "$rss_target" "$(mark "$ours_HWM" "$peer_HWM" "$rss_target")" "$rc" "$(mark "$ours_CPU" "$peer_CPU" 0.5)" "$rx"
  if [ "$timed" = 1 ]; then
    printf '  timing: every cell of Quillmere within 1 ms of 100 ms on average: %s (QMovie: %s)\n' \
      "$(timing_mark "$WORK/ours.out")" "$(timing_mark "$WORK/peer.out")"
  fi
}

echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
# Eight GIFs from large and long to small and short.
GIFS=()
for spec in 472x298:380 400x300:200 360x240:120 320x200:80 240x180:60 200x150:40 160x120:20 100x100:10; do
  f=$WORK/gen_${spec/:/_}.gif
  "$GEN" "$f" --size "${spec%%:*}" --frames "${spec##*:}" --delay 100 --moving 100 >/dev/null ||
    { echo "bench_many: could not write $f" >&2; exit 2; }
  GIFS+=("$f")
done
run "eight generated GIFs round robin" 1.5 1 "${GIFS[@]}"
run "one GIF (472x298, 380 frames) in all cells" 1.0 1 "${GIFS[0]}"
# The same with no room for strips: every frame decoded on demand, shared
# between the cells, and kept pictures.
QM_OURS_ARGS="${QM_OURS_ARGS:-} --process-frame-budget 0" \
  run "one GIF (472x298, 380 frames) in all cells, no room for strips" 1.0 1 "${GIFS[0]}"
# The timers alone: a GIF small enough that drawing it costs little.
run "one small GIF (100x100, 10 frames) in all cells" 1.0 1 "${GIFS[7]}"

if [ -d "$CORPUS" ] && [ -z "${QM_NO_CORPUS:-}" ]; then
  # The eight largest GIFs of the corpus under 4 MB with more than one frame
  # (two graphic control blocks or more), one of each size (a stable pick).
  animated() { [ "$(LC_ALL=C grep -o -a -P '\x21\xf9\x04' "$1" | wc -l)" -ge 2 ]; }
  PICK=()
  while read -r _ f; do
    animated "$f" && PICK+=("$f")
    [ "${#PICK[@]}" -eq 8 ] && break
  done < <(find "$CORPUS" -type f -iname '*.gif' -size -4M -size +20k -printf '%s %p\n' 2>/dev/null |
    sort -k1,1nr -k2 | awk '!seen[$1]++')
  if [ "${#PICK[@]}" -eq 8 ]; then
    run "eight GIFs of the corpus round robin" 1.5 0 "${PICK[@]}"
    printf '  (%s)\n' "$(for p in "${PICK[@]}"; do basename "$p"; done | paste -sd' ')"
  fi
fi
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
