#!/usr/bin/env bash
# Runs the screen saver on a private Xvfb display for SECONDS (default 600)
# with the animation running, and reports its resident memory after start-up
# and at the end (VmRSS from /proc), sampled every minute, with its thread and
# open-file counts and CPU time. Its timers live inside the toolkit and are not
# visible from outside; the CPU time shows that the animation keeps running. Fails when the process dies or memory grows by more than
# QM_SOAK_MAX_GROWTH_KB (default 2048).
#   scripts/soak.sh [SECONDS]
# QM_BUILD_DIR picks the build (default build): $QM_BUILD_DIR/clock/quillmere.
# QM_SOAK_WARMUP seconds allowed for start-up before the first reading (default 15).
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-600}
BUILD=${QM_BUILD_DIR:-build}
BIN=$BUILD/clock/quillmere
WARMUP=${QM_SOAK_WARMUP:-15}
MAX_GROWTH=${QM_SOAK_MAX_GROWTH_KB:-2048}

if [ ! -x "$BIN" ]; then
  echo "soak: $BIN not built" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null; then
  echo "soak: Xvfb not installed; skipped"
  exit 0
fi

# A display number nobody uses.
display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "soak: no free display" >&2; exit 2; }

xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "soak: Xvfb did not start" >&2; exit 2; }

DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$BIN" >/dev/null 2>"$BUILD/soak.stderr" &
app_pid=$!

field() {  # field NAME -> value in kB (or count) from /proc/PID/status
  awk -v k="$1:" '$1 == k { print $2 }' "/proc/$app_pid/status" 2>/dev/null
}
alive() { kill -0 "$app_pid" 2>/dev/null; }
cpu() {  # user + system CPU seconds so far: a running animation keeps this growing
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.1f", ($14 + $15) / hz }' "/proc/$app_pid/stat" 2>/dev/null
}
report() {  # report LABEL
  printf '%-8s t=%5ds VmRSS=%6s kB VmHWM=%6s kB threads=%s fds=%s cpu=%ss\n' "$1" "$(( $(date +%s) - t0 ))" \
    "$(field VmRSS)" "$(field VmHWM)" "$(field Threads)" "$(ls "/proc/$app_pid/fd" 2>/dev/null | wc -l)" "$(cpu)"
}

t0=$(date +%s)
sleep "$WARMUP"
alive || { echo "soak: quillmere ended during start-up:"; cat "$BUILD/soak.stderr"; exit 1; }
start_rss=$(field VmRSS)
report start
t0=$(date +%s)
left=$SECS
while [ "$left" -gt 0 ]; do
  step=$(( left < 60 ? left : 60 ))
  sleep "$step"
  left=$((left - step))
  alive || { echo "soak: quillmere ended after $((SECS - left)) s:"; cat "$BUILD/soak.stderr"; exit 1; }
  [ "$left" -gt 0 ] && report sample
done
end_rss=$(field VmRSS)
report end
growth=$((end_rss - start_rss))
echo "soak: ${SECS} s, VmRSS ${start_rss} kB -> ${end_rss} kB, growth ${growth} kB (limit ${MAX_GROWTH} kB)"
[ "$growth" -le "$MAX_GROWTH" ]
