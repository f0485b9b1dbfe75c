#!/usr/bin/env bash
# Runs the screen saver on a display of its own (Xvfb, 1920x1080), stand-alone
# and then hosted (drawing inside a host's window, here the root window named
# by XSCREENSAVER_WINDOW, as a host names its own), and reports for each what
# it costs while it runs:
#   - CPU seconds per second of wall time (utime + stime from /proc/PID/stat),
#     over the run after the first frame was shown;
#   - peak resident memory (VmHWM);
#   - the time from start to the first frame shown: as the program reports it
#     (QM_REPORT_FIRST_PAINT=1 makes it print "first-frame-ms N" on stderr) and
#     as seen from here, from the launch to that line.
# and the hosted run's CPU and memory as a ratio of the stand-alone run's.
# Budget (each run): under 5 % of one core, under 120 MB resident, first frame
# within 300 ms. Exits 1 when a budget is exceeded, 2 when a run itself fails.
#
# Usage: scripts/bench_saver.sh [SECONDS]     (default 30, or $QM_SAVER_SECONDS)
#   QM_SAVER_MODES which runs, in order (default "standalone hosted")
#   QM_SAVER_BIN   the executable (default build/clock/quillmere, built with
#                  QM_BUILD_DIR=build scripts/build.sh when missing)
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN=${1:-${QM_SAVER_SECONDS:-30}}
MODES=${QM_SAVER_MODES:-standalone hosted}
BIN=${QM_SAVER_BIN:-build/clock/quillmere}
CPU_BUDGET_PERCENT=5
RSS_BUDGET_KB=$((120 * 1024))
FIRST_FRAME_BUDGET_MS=300

if ! [[ "$SECONDS_TO_RUN" =~ ^[0-9]+$ ]] || [ "$SECONDS_TO_RUN" -lt 1 ]; then
  echo "bench_saver: SECONDS must be a whole number from 1" >&2
  exit 2
fi
command -v Xvfb >/dev/null || { echo "bench_saver: Xvfb is not installed" >&2; exit 2; }
if [ ! -x "$BIN" ]; then
  echo "bench_saver: $BIN missing, building it" >&2
  QM_BUILD_DIR=build bash scripts/build.sh >&2
fi
[ -x "$BIN" ] || { echo "bench_saver: $BIN could not be built" >&2; exit 2; }

WORK=$(mktemp -d)
XVFB_PID=""
SAVER_PID=""
cleanup() {
  [ -n "$SAVER_PID" ] && kill "$SAVER_PID" 2>/dev/null && wait "$SAVER_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A free display number: no lock file and no socket.
DISPLAY_NO=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then DISPLAY_NO=$n; break; fi
done
[ -n "$DISPLAY_NO" ] || { echo "bench_saver: no free display number" >&2; exit 2; }

Xvfb ":$DISPLAY_NO" -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$DISPLAY_NO" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || { echo "bench_saver: Xvfb failed: $(cat "$WORK/xvfb.log")" >&2; exit 2; }
  sleep 0.05
done

TICKS=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
now_ns() { date +%s%N; }
verdict() { if [ "$1" = 1 ]; then echo "ok"; else echo "OVER BUDGET"; fi; }
ROOT_ID=$(DISPLAY=":$DISPLAY_NO" xwininfo -root 2>/dev/null | awk '/Window id:/ { print $4 }')

ALL_OK=1
declare -A CPU_OF RSS_OF
measure() {
  local mode=$1
  local -a env=(DISPLAY=":$DISPLAY_NO" QT_QPA_PLATFORM=xcb QM_REPORT_FIRST_PAINT=1)
  local -a args=()
  if [ "$mode" = hosted ]; then
    [ -n "$ROOT_ID" ] || { echo "bench_saver: no root window id (xwininfo from x11-utils)" >&2; exit 2; }
    env+=(XSCREENSAVER_WINDOW="$ROOT_ID")
    args=(--root)
  fi
  : >"$WORK/stderr"
  local start_ns
  start_ns=$(now_ns)
  env "${env[@]}" "$BIN" "${args[@]}" 2>"$WORK/stderr" >/dev/null &
  SAVER_PID=$!

  # Wait (at most 10 s) for the first frame.
  local seen_ns=""
  for _ in $(seq 1 2000); do
    if grep -q '^first-frame-ms ' "$WORK/stderr" 2>/dev/null; then seen_ns=$(now_ns); break; fi
    kill -0 "$SAVER_PID" 2>/dev/null || break
    sleep 0.005
  done
  kill -0 "$SAVER_PID" 2>/dev/null || { echo "bench_saver: the saver ($mode) ended at start-up:" >&2; cat "$WORK/stderr" >&2; exit 2; }
  # Without the report (an executable built without it) the run still measures
  # CPU and memory; the first-frame budget then fails.
  local reported_ms="" seen_ms=""
  if [ -n "$seen_ns" ]; then
    reported_ms=$(sed -n 's/^first-frame-ms \([0-9]*\).*/\1/p' "$WORK/stderr" | head -1)
    seen_ms=$(( (seen_ns - start_ns) / 1000000 ))
  fi

  local t0 c0 c1 t1 hwm
  t0=$(now_ns)
  c0=$(cpu_ticks "$SAVER_PID")
  sleep "$SECONDS_TO_RUN"
  kill -0 "$SAVER_PID" 2>/dev/null || { echo "bench_saver: the saver ($mode) ended during the run" >&2; cat "$WORK/stderr" >&2; exit 2; }
  c1=$(cpu_ticks "$SAVER_PID")
  t1=$(now_ns)
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$SAVER_PID/status")
  kill "$SAVER_PID" 2>/dev/null
  wait "$SAVER_PID" 2>/dev/null || true
  SAVER_PID=""

  local cpu cpu_ok rss_ok first_ok=0
  cpu=$(awk -v c=$((c1 - c0)) -v t="$TICKS" -v ns=$((t1 - t0)) 'BEGIN { printf "%.2f", 100 * (c / t) / (ns / 1e9) }')
  cpu_ok=$(awk -v p="$cpu" -v b="$CPU_BUDGET_PERCENT" 'BEGIN { print (p < b) ? 1 : 0 }')
  rss_ok=$(( hwm < RSS_BUDGET_KB ? 1 : 0 ))
  if [ -n "$reported_ms" ] && [ "$reported_ms" -le "$FIRST_FRAME_BUDGET_MS" ] && [ "$seen_ms" -le "$FIRST_FRAME_BUDGET_MS" ]; then
    first_ok=1
  fi
  CPU_OF[$mode]=$cpu
  RSS_OF[$mode]=$hwm

  echo "quillmere $mode on Xvfb 1920x1080, ${SECONDS_TO_RUN} s after the first frame"
  printf '  cpu            %s %% of one core (budget < %s %%)  %s\n' "$cpu" "$CPU_BUDGET_PERCENT" "$(verdict "$cpu_ok")"
  printf '  cpu total      %s s, start-up included\n' "$(awk -v c="$c1" -v t="$TICKS" 'BEGIN { printf "%.2f", c / t }')"
  printf '  peak resident  %s MB (budget < 120 MB)  %s\n' "$(awk -v k="$hwm" 'BEGIN { printf "%.1f", k / 1024 }')" "$(verdict "$rss_ok")"
  if [ -n "$reported_ms" ]; then
    printf '  first frame    %s ms reported, %s ms seen from launch (budget 300 ms)  %s\n' "$reported_ms" "$seen_ms" \
      "$(verdict "$first_ok")"
  else
    echo "  first frame    not reported within 10 s (no \"first-frame-ms\" line on stderr)  OVER BUDGET"
  fi
  [ "$cpu_ok" = 1 ] && [ "$rss_ok" = 1 ] && [ "$first_ok" = 1 ] || ALL_OK=0
}

for mode in $MODES; do
  case "$mode" in
    standalone | hosted) measure "$mode" ;;
    *) echo "bench_saver: unknown mode '$mode' (standalone, hosted)" >&2; exit 2 ;;
  esac
done

if [ -n "${CPU_OF[standalone]:-}" ] && [ -n "${CPU_OF[hosted]:-}" ]; then
  awk -v hc="${CPU_OF[hosted]}" -v sc="${CPU_OF[standalone]}" -v hr="${RSS_OF[hosted]}" -v sr="${RSS_OF[standalone]}" \
    'BEGIN { printf "hosted / stand-alone: cpu %.2fx, peak resident %.2fx\n", (sc > 0 ? hc / sc : 0), hr / sr }'
fi

[ "$ALL_OK" = 1 ]
