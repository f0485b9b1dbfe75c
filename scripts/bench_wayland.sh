#!/usr/bin/env bash
# The stand-alone saver on Wayland beside the same saver on X, measured over the same seconds: one on
# a headless sway with one 1920x1080 output (pixman renderer), one on Xvfb 1920x1080. For each: the
# saver's CPU (all threads, from /proc/PID/task/*/schedstat), its peak resident memory (VmHWM) and
# the display server's CPU (sway, Xvfb); then Wayland / X as ratios. The compositor and the Wayland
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
RUN="$WORK/run"
mkdir -m 700 "$RUN"
[ "$(id -u)" = 0 ] && chown nobody "$RUN"
printf 'xwayland disable\noutput HEADLESS-1 mode 1920x1080 position 0 0\n' >"$WORK/sway.config"
chmod 644 "$WORK/sway.config"
WL_ENV=(env -i PATH="$PATH" HOME="$RUN" XDG_RUNTIME_DIR="$RUN" LANG="${LANG:-C.UTF-8}")

"${AS[@]}" "${WL_ENV[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$WORK/sway.config" >"$WORK/sway.log" 2>&1 &
wl_X=$!
PIDS+=("$wl_X")
SOCKET=""
for _ in $(seq 1 200); do
  SOCKET=$(find "$RUN" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' -printf '%f\n' 2>/dev/null | head -1)
  [ -n "$SOCKET" ] && break
  kill -0 "$wl_X" 2>/dev/null || break
  sleep 0.05
done
[ -n "$SOCKET" ] || { echo "$BENCH: sway did not start:" >&2; tail -5 "$WORK/sway.log" >&2; exit 2; }
"${AS[@]}" "${WL_ENV[@]}" WAYLAND_DISPLAY="$SOCKET" QT_QPA_PLATFORM=wayland "$BIN" >"$WORK/wl.out" 2>"$WORK/wl.err" &
wl_P=$!
PIDS+=("$wl_P")

start_on_display x "$BIN"

measure x wl

echo "quillmere stand-alone, 1920x1080, ${SECONDS_TO_RUN} s side by side after ${WARMUP} s"
printf '  %-22s %10s %14s %18s\n' "" "saver cpu %" "peak RSS MB" "server cpu %"
printf '  %-22s %10s %14s %18s\n' "X (Xvfb)" "$x_CPU" "$x_HWM" "$x_XCPU"
printf '  %-22s %10s %14s %18s\n' "Wayland (sway, pixman)" "$wl_CPU" "$wl_HWM" "$wl_XCPU"
cpu_ratio=$(ratio "$wl_CPU" "$x_CPU")
rss_ratio=$(ratio "$wl_HWM" "$x_HWM")
echo "  Wayland / X: saver cpu ${cpu_ratio}x, peak RSS ${rss_ratio}x, server cpu $(ratio "$wl_XCPU" "$x_XCPU")x" \
  "(target ${TARGET}x)"
awk -v c="$cpu_ratio" -v r="$rss_ratio" -v t="$TARGET" 'BEGIN { exit (c != "n/a" && c <= t && r <= t) ? 0 : 1 }'
