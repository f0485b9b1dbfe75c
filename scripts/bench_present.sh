#!/usr/bin/env bash
# The screen saver beside a plain QMovie + QLabel program showing the same GIF
# (the clock's assets/animation.gif) full screen, each on its own Xvfb display
# at 1920x1080, measured over the same seconds:
#   - CPU of each program and of each one's X server (the run time of all its
#     threads in nanoseconds from /proc/PID/task/*/schedstat, per second of
#     wall time, after a warm-up; utime + stime count in 10 ms ticks, too
#     coarse for an X server that runs well under 1 %);
#   - peak resident memory of each program (VmHWM).
# With ANIGIF=1 it also measures `anigif play` on a 1080p GIF beside the QMovie
# program showing that GIF: QM_PLAY_GIF, or one written here by
# bench/playgif_gen (1920x1080, 8 whole frames of varied pixels, 100 ms each,
# a centred block of QM_PLAY_MOVING percent of the width and height, default
# 50, scrolling while the rest keeps still, as in a screen recording; 100
# makes every pixel change in every frame).
# Targets: saver CPU <= 0.1x the baseline's, its X server CPU <= 0.5x the
# baseline's X server CPU, saver peak resident <= 80 MB. Exits 1 when a target
# is missed, 2 when a run fails.
#
# Usage: scripts/bench_present.sh [SECONDS]   (default 30)
#   QM_BUILD_DIR   build directory (default build) holding clock/quillmere,
#                  bench/qmovie_baseline, tools/anigif/anigif, bench/playgif_gen
#   QM_SAVER_BIN, QM_ANIGIF_BIN   other builds of the two programs to measure
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN=${1:-30}
WARMUP=${QM_WARMUP:-3}
BUILD=${QM_BUILD_DIR:-build}
SAVER=${QM_SAVER_BIN:-$BUILD/clock/quillmere}
BASE=$BUILD/bench/qmovie_baseline
ANIGIF_BIN=${QM_ANIGIF_BIN:-$BUILD/tools/anigif/anigif}
GIF=assets/animation.gif
for b in "$SAVER" "$BASE"; do [ -x "$b" ] || { echo "bench_present: $b missing (build it first)" >&2; exit 2; }; done
command -v Xvfb >/dev/null || { echo "bench_present: Xvfb is not installed" >&2; exit 2; }

BENCH=bench_present FIRST_DISPLAY=91
# shellcheck source=scripts/bench_common.sh
source scripts/bench_common.sh

within() { awk -v a="$1" -v b="$2" -v r="$3" 'BEGIN { print (b > 0 && a <= r * b) ? 1 : 0 }'; }

FAIL=0
report() {  # ours peer label
  local o=$1 q=$2 label=$3
  local oc="${o}_CPU" ox="${o}_XCPU" oh="${o}_HWM" qc="${q}_CPU" qx="${q}_XCPU" qh="${q}_HWM"
  echo "$label, Xvfb 1920x1080, ${SECONDS_TO_RUN} s, same run"
  printf '  %-22s cpu %7s %%   X server %7s %%   peak resident %6s MB\n' "ours" "${!oc}" "${!ox}" "${!oh}"
  printf '  %-22s cpu %7s %%   X server %7s %%   peak resident %6s MB\n' "QMovie + QLabel" "${!qc}" "${!qx}" "${!qh}"
  local r1 r2 ok1 ok2 ok3
  r1=$(ratio "${!oc}" "${!qc}"); r2=$(ratio "${!ox}" "${!qx}")
  ok1=$(within "${!oc}" "${!qc}" 0.1); ok2=$(within "${!ox}" "${!qx}" 0.5)
  ok3=$(awk -v h="${!oh}" 'BEGIN { print (h <= 80) ? 1 : 0 }')
  printf '  cpu ratio %s (target <= 0.1) %s;  X server ratio %s (target <= 0.5) %s;  resident %s\n' \
    "$r1" "$([ "$ok1" = 1 ] && echo ok || echo MISSED)" "$r2" "$([ "$ok2" = 1 ] && echo ok || echo MISSED)" \
    "$([ "$ok3" = 1 ] && echo "ok (<= 80 MB)" || echo "MISSED (> 80 MB)")"
  [ "$ok1" = 1 ] && [ "$ok2" = 1 ] && [ "$ok3" = 1 ] || FAIL=1
}

echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
start_on_display saver "$SAVER"
start_on_display base "$BASE" "$GIF"
measure saver base
report saver base "screen saver (assets/animation.gif)"

if [ "${ANIGIF:-0}" = 1 ]; then
  stop_all  # the second pair runs alone
  PLAY_GIF=${QM_PLAY_GIF:-}
  if [ -z "$PLAY_GIF" ]; then
    GEN=$BUILD/bench/playgif_gen
    [ -x "$GEN" ] || { echo "bench_present: $GEN missing (build it, or set QM_PLAY_GIF)" >&2; exit 2; }
    PLAY_GIF=$WORK/play1080.gif
    "$GEN" "$PLAY_GIF" --size 1920x1080 --frames 8 --delay 100 --moving "${QM_PLAY_MOVING:-50}" ||
      { echo "bench_present: could not write the 1080p GIF" >&2; exit 2; }
  fi
  [ -x "$ANIGIF_BIN" ] || { echo "bench_present: $ANIGIF_BIN missing (build it first)" >&2; exit 2; }
  start_on_display play "$ANIGIF_BIN" play "$PLAY_GIF"
  start_on_display base2 "$BASE" "$PLAY_GIF"
  measure play base2
  report play base2 "anigif play ($([ -n "${QM_PLAY_GIF:-}" ] && echo "$PLAY_GIF" || echo "generated 1920x1080, 8 frames, ${QM_PLAY_MOVING:-50} % moving"))"
fi
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $FAIL
