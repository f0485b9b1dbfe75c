#!/usr/bin/env bash
# Installs what is missing, builds, and starts the screen saver.
#
# With a display it simply runs there. Without one it runs on a virtual
# 1920x1080 display, saves a screenshot to out/screenshot.png after a few
# seconds, then ends the saver and the display.
#
#   QM_DATE="2026-12-06 09:45:00"  run at that local date and time (faketime)
#   QM_BUILD_DIR=dir               build and run from dir (default: build)
#   QM_NO_BUILD=1                  skip set-up and build; run what is there
#   QM_SHOT_DELAY=seconds          wait before the screenshot (default: 4)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${QM_BUILD_DIR:-build}
if [ -z "${QM_NO_BUILD:-}" ]; then
  bash scripts/setup.sh
  QM_BUILD_DIR="$BUILD_DIR" bash scripts/build.sh
fi
BIN="$BUILD_DIR/clock/quillmere"
if [ ! -x "$BIN" ]; then
  echo "run: $BIN is missing; build first" >&2
  exit 1
fi

LAUNCH=("$BIN")
if [ -n "${QM_DATE:-}" ]; then
  command -v faketime >/dev/null || { echo "run: QM_DATE needs faketime (bash scripts/setup.sh)" >&2; exit 1; }
  # Start the clock at QM_DATE and let it run; timers keep the real monotonic clock.
  export FAKETIME_DONT_FAKE_MONOTONIC=1
  # File times stay real: with faked ones the font cache looks stale and is
  # rebuilt on every start (hundreds of milliseconds, thousands of opens).
  export NO_FAKE_STAT=1
  LAUNCH=(faketime -f "@$QM_DATE" "$BIN")
fi

if [ -n "${DISPLAY:-}" ]; then
  exec "${LAUNCH[@]}"
fi

# No display: a virtual one on the first free display number.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done

XVFB_PID=
SAVER_PID=
cleanup() {
  if [ -n "$SAVER_PID" ]; then
    # faketime runs the saver as its child: stop that first.
    pkill -P "$SAVER_PID" 2>/dev/null || true
    kill "$SAVER_PID" 2>/dev/null || true
    wait "$SAVER_PID" 2>/dev/null || true
  fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || { echo "run: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$display"

QT_QPA_PLATFORM=xcb "${LAUNCH[@]}" &
SAVER_PID=$!
sleep "${QM_SHOT_DELAY:-4}"
if ! kill -0 "$SAVER_PID" 2>/dev/null; then
  wait "$SAVER_PID" && status=0 || status=$?
  SAVER_PID=
  echo "run: the screen saver ended early (status $status)" >&2
  exit 1
fi

mkdir -p out
import -display "$DISPLAY" -window root out/screenshot.png
echo "run: screenshot saved to $(pwd)/out/screenshot.png"

# End the saver the way a user does: with a key.
if command -v xdotool >/dev/null; then
  xdotool key space || true
  for _ in $(seq 30); do
    kill -0 "$SAVER_PID" 2>/dev/null || break
    sleep 0.1
  done
fi
if ! kill -0 "$SAVER_PID" 2>/dev/null; then
  wait "$SAVER_PID" 2>/dev/null || true
  SAVER_PID=
  echo "run: the screen saver ended on a key press"
fi
