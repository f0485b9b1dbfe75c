#!/usr/bin/env bash
# The stand-alone saver on Wayland beside the same saver on X, measured over the same seconds: two on
# headless sways with one 1920x1080 output each (pixman renderer), one with the direct output
# (QM_WAYLAND_DIRECT_OUTPUT=1) and one as it runs by default, every paint through Qt's backing store;
# and one on Xvfb
# 1920x1080. For each: the
# saver's CPU (all threads, from /proc/PID/task/*/schedstat), its peak resident memory (VmHWM) and
# the display server's CPU (sway, Xvfb); then Wayland / X as ratios (the exit status: the default run
# against the target). The compositor and the Wayland
# saver run as user nobody when this runs as root.
#
# Usage: scripts/bench_wayland.sh [SECONDS]   (default 30, or $QM_WAYLAND_SECONDS)
#   QM_SAVER_BIN  the executable (default build/clock/quillmere)
#   QM_WAYLAND_TARGET  Wayland / X ratio to meet for CPU and memory (default 1.2): exit 1 past it
set -euo pipefail
cd "$(dirname "$0")/.."

BENCH=bench_wayland
SECONDS_TO_RUN=${1:-${QM_WAYLAND_SECONDS:-30}}
WARMUP=3
FIRST_DISPLAY=90
BIN=$(realpath "${QM_SAVER_BIN:-build/clock/quillmere}")
TARGET=${QM_WAYLAND_TARGET:-1.2}
[ -x "$BIN" ] || { echo "$BENCH: no saver at $BIN (build it first)" >&2; exit 2; }
for p in Xvfb sway; do command -v "$p" >/dev/null || { echo "$BENCH: $p is not installed" >&2; exit 2; }; done
# shellcheck source=bench_common.sh
source scripts/bench_common.sh

# The Wayland side's user and session folder.
AS=()
if [ "$(id -u)" = 0 ]; then
  AS=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  chmod 755 "$WORK"
fi
printf 'xwayland disable\noutput HEADLESS-1 mode 1920x1080 position 0 0\n' >"$WORK/sway.config"
chmod 644 "$WORK/sway.config"

# start_wayland NAME [VAR=VALUE...]: a headless sway in a session folder of its own and the saver on
# it; sets NAME_X and NAME_P (the compositor's and the saver's ids).
start_wayland() {
  local name=$1; shift
  local run="$WORK/$name.run"
  mkdir -m 700 "$run"
  [ "$(id -u)" = 0 ] && chown nobody "$run"
  local -a session=(env -i PATH="$PATH" HOME="$run" XDG_RUNTIME_DIR="$run" LANG="${LANG:-C.UTF-8}")
  "${AS[@]}" "${session[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$WORK/sway.config" >"$WORK/$name.sway.log" 2>&1 &
  local x=$!
  PIDS+=("$x")
  local socket=""
  for _ in $(seq 1 200); do
    socket=$(find "$run" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' -printf '%f\n' 2>/dev/null | head -1)
    [ -n "$socket" ] && break
    kill -0 "$x" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$socket" ] || { echo "$BENCH: sway did not start:" >&2; tail -5 "$WORK/$name.sway.log" >&2; exit 2; }
  "${AS[@]}" "${session[@]}" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland "$@" "$BIN" >"$WORK/$name.out" \
    2>"$WORK/$name.err" &
  local p=$!
  PIDS+=("$p")
  eval "${name}_X=$x; ${name}_P=$p"
}

start_wayland wl QM_WAYLAND_DIRECT_OUTPUT=1
start_wayland wq
start_on_display x "$BIN"

measure x wl wq

echo "quillmere stand-alone, 1920x1080, ${SECONDS_TO_RUN} s side by side after ${WARMUP} s"
printf '  %-22s %10s %14s %18s\n' "" "saver cpu %" "peak RSS MB" "server cpu %"
printf '  %-22s %10s %14s %18s\n' "X (Xvfb)" "$x_CPU" "$x_HWM" "$x_XCPU"
printf '  %-22s %10s %14s %18s\n' "Wayland (sway, pixman)" "$wq_CPU" "$wq_HWM" "$wq_XCPU"
printf '  %-22s %10s %14s %18s\n' "Wayland, direct output" "$wl_CPU" "$wl_HWM" "$wl_XCPU"
# The default (through Qt) is what the target is about; the direct output is an option to compare.
cpu_ratio=$(ratio "$wq_CPU" "$x_CPU")
rss_ratio=$(ratio "$wq_HWM" "$x_HWM")
echo "  Wayland / X: saver cpu ${cpu_ratio}x, peak RSS ${rss_ratio}x, server cpu $(ratio "$wq_XCPU" "$x_XCPU")x" \
  "(target ${TARGET}x)"
echo "  Wayland direct / X: saver cpu $(ratio "$wl_CPU" "$x_CPU")x, peak RSS $(ratio "$wl_HWM" "$x_HWM")x," \
  "server cpu $(ratio "$wl_XCPU" "$x_XCPU")x"
echo "  saver + server, cpu %: X $(awk -v a="$x_CPU" -v b="$x_XCPU" 'BEGIN { print a + b }')," \
  "Wayland $(awk -v a="$wq_CPU" -v b="$wq_XCPU" 'BEGIN { print a + b }')," \
  "Wayland direct $(awk -v a="$wl_CPU" -v b="$wl_XCPU" 'BEGIN { print a + b }')"
awk -v c="$cpu_ratio" -v r="$rss_ratio" -v t="$TARGET" 'BEGIN { exit (c != "n/a" && c <= t && r <= t) ? 0 : 1 }'
