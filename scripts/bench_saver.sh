#!/usr/bin/env bash
# Runs the screen saver on a display of its own (Xvfb, 1920x1080) and reports
# what it costs while it runs:
#   - CPU seconds per second of wall time (utime + stime from /proc/PID/stat),
#     over the run after the first frame was shown;
#   - peak resident memory (VmHWM);
#   - the time from start to the first frame shown: as the program reports it
#     (QM_REPORT_FIRST_PAINT=1 makes it print "first-frame-ms N" on stderr) and
#     as seen from here, from the launch to that line.
# Budget: under 5 % of one core, under 120 MB resident, first frame within
# 300 ms. Exits 1 when a budget is exceeded, 2 when the run itself fails.
#
# Usage: scripts/bench_saver.sh [SECONDS]     (default 30, or $QM_SAVER_SECONDS)
#   QM_SAVER_BIN   the executable (default build/clock/quillmere, built with
#                  QM_BUILD_DIR=build scripts/build.sh when missing)
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN=${1:-${QM_SAVER_SECONDS:-30}}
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

START_NS=$(now_ns)
DISPLAY=":$DISPLAY_NO" QT_QPA_PLATFORM=xcb QM_REPORT_FIRST_PAINT=1 "$BIN" 2>"$WORK/stderr" >/dev/null &
SAVER_PID=$!

# Wait (at most 10 s) for the first frame.
SEEN_NS=""
for _ in $(seq 1 2000); do
  if grep -q '^first-frame-ms ' "$WORK/stderr" 2>/dev/null; then SEEN_NS=$(now_ns); break; fi
  kill -0 "$SAVER_PID" 2>/dev/null || break
  sleep 0.005
done
kill -0 "$SAVER_PID" 2>/dev/null || { echo "bench_saver: the saver ended at start-up:" >&2; cat "$WORK/stderr" >&2; exit 2; }
# Without the report (an executable built without it) the run still measures
# CPU and memory, from 10 s after the launch; the first-frame budget then fails.
REPORTED_MS=""
SEEN_MS=""
if [ -n "$SEEN_NS" ]; then
  REPORTED_MS=$(sed -n 's/^first-frame-ms \([0-9]*\).*/\1/p' "$WORK/stderr" | head -1)
  SEEN_MS=$(( (SEEN_NS - START_NS) / 1000000 ))
fi

T0_NS=$(now_ns)
C0=$(cpu_ticks "$SAVER_PID")
sleep "$SECONDS_TO_RUN"
kill -0 "$SAVER_PID" 2>/dev/null || { echo "bench_saver: the saver ended during the run" >&2; cat "$WORK/stderr" >&2; exit 2; }
C1=$(cpu_ticks "$SAVER_PID")
T1_NS=$(now_ns)
HWM_KB=$(awk '/^VmHWM:/ { print $2 }' "/proc/$SAVER_PID/status")
TOTAL_TICKS=$C1

CPU_PERCENT=$(awk -v c=$((C1 - C0)) -v t="$TICKS" -v ns=$((T1_NS - T0_NS)) 'BEGIN { printf "%.2f", 100 * (c / t) / (ns / 1e9) }')

verdict() { if [ "$1" = 1 ]; then echo "ok"; else echo "OVER BUDGET"; fi; }
CPU_OK=$(awk -v p="$CPU_PERCENT" -v b="$CPU_BUDGET_PERCENT" 'BEGIN { print (p < b) ? 1 : 0 }')
RSS_OK=$(( HWM_KB < RSS_BUDGET_KB ? 1 : 0 ))
FIRST_OK=0
if [ -n "$REPORTED_MS" ] && [ "$REPORTED_MS" -le "$FIRST_FRAME_BUDGET_MS" ] && [ "$SEEN_MS" -le "$FIRST_FRAME_BUDGET_MS" ]; then
  FIRST_OK=1
fi

echo "quillmere on Xvfb 1920x1080, ${SECONDS_TO_RUN} s after the first frame (or after 10 s without one)"
printf 'cpu            %s %% of one core (budget < %s %%)  %s\n' "$CPU_PERCENT" "$CPU_BUDGET_PERCENT" "$(verdict "$CPU_OK")"
printf 'cpu total      %s s, start-up included\n' "$(awk -v c="$TOTAL_TICKS" -v t="$TICKS" 'BEGIN { printf "%.2f", c / t }')"
printf 'peak resident  %s MB (budget < 120 MB)  %s\n' "$(awk -v k="$HWM_KB" 'BEGIN { printf "%.1f", k / 1024 }')" "$(verdict "$RSS_OK")"
if [ -n "$REPORTED_MS" ]; then
  printf 'first frame    %s ms reported, %s ms seen from launch (budget 300 ms)  %s\n' "$REPORTED_MS" "$SEEN_MS" \
    "$(verdict "$FIRST_OK")"
else
  echo "first frame    not reported within 10 s (no \"first-frame-ms\" line on stderr)  OVER BUDGET"
fi

[ "$CPU_OK" = 1 ] && [ "$RSS_OK" = 1 ] && [ "$FIRST_OK" = 1 ]
