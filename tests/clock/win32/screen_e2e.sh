#!/usr/bin/env bash
# quillmere.scr /s under Wine on a virtual X display: the clock comes up with a dial that is not
# blank and the pointer hidden, and a key press ends the program within a second; ten moves leave
# it and the eleventh ends it; a GIF chosen in the settings (the GifFile value in the prefix's
# registry) shows where the animation sits, and a click ends it within a second. Exit 77 (skipped)
# when Xvfb, xdotool, ImageMagick, python3 or Wine's X11 driver cannot be had here.
#   screen_e2e.sh SCR WORK_DIR
set -uo pipefail
scr=$1
work=$2
skip() { echo "screen_e2e: skipped: $*"; exit 77; }
for tool in Xvfb xdotool import convert python3; do command -v $tool >/dev/null || skip "$tool is not installed"; done
wine=/usr/lib/wine/wine64
[ -x $wine ] || wine=$(command -v wine64 || command -v wine) || skip "Wine is not installed"
mkdir -p "$work"

# A display nobody uses.
display=
for n in $(seq 91 120); do
  if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then display=$n; break; fi
done
[ -n "$display" ] || skip "no free X display number"
Xvfb :$display -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" DISPLAY=:$display
wine_pid=
cleanup() {
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null
  /usr/lib/wine/wineserver -k 2>/dev/null || wineserver -k 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.1; done
[ -e /tmp/.X11-unix/X$display ] || skip "Xvfb did not start: $(tail -n2 "$work/xvfb.log")"
# Opaque pixels of the pointer where it stands (XFixes); the server's own pointer before the clock.
cursor_pixels() { python3 "$(dirname "$0")/cursor_pixels.py"; }
pointer_before=$(cursor_pixels) || skip "cannot read the pointer's image (XFixes)"

# A prefix of its own with the X11 driver, made once (slow the first time).
if [ ! -f "$WINEPREFIX/.qm-x11" ]; then
  rm -rf "$WINEPREFIX"
  timeout 300 $wine wineboot -i >/dev/null 2>&1
  $wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1 || skip "cannot set up a Wine prefix"
  timeout 60 /usr/lib/wine/wineserver -w
  touch "$WINEPREFIX/.qm-x11"
fi
# The built-in animation first: no GIF chosen, whatever an earlier run left.
$wine reg delete 'HKCU\Software\Quillmere' /f >/dev/null 2>&1

# Starts `/s` and waits up to 30 s for its window: sets wine_pid and window (empty when none came).
start_saver() {
  $wine "$scr" /s >>"$work/scr.log" 2>&1 &
  wine_pid=$!
  window=
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Quillmere$' 2>/dev/null | head -n1)
    [ -n "$window" ] && return
    kill -0 $wine_pid 2>/dev/null || return
    sleep 0.1
  done
}

: >"$work/scr.log"
start_saver
[ -n "$window" ] || skip "no clock window came up on the X display (Wine's X11 driver?)"
# Two seconds: the hands and the animation have been painted.
sleep 2
import -window root "$work/screen.png" || { echo "screen_e2e: no screenshot"; exit 1; }
status=0
# The dial (240 x 240 at the top left) and the animation's box hold more than black.
dial=$(convert "$work/screen.png" -crop 240x240+0+0 +repage -colorspace gray -format '%[fx:mean]' info:)
anim=$(convert "$work/screen.png" -crop 768x400+256+200 +repage -colorspace gray -format '%[fx:mean]' info:)
echo "screen_e2e: mean grey of the dial $dial, of the animation $anim"
awk -v d="$dial" 'BEGIN { exit !(d > 0.01) }' || { echo "screen_e2e: the dial is blank"; status=1; }
awk -v a="$anim" 'BEGIN { exit !(a > 0.01) }' || { echo "screen_e2e: the animation is blank"; status=1; }
kill -0 $wine_pid 2>/dev/null || { echo "screen_e2e: the clock ended before any input"; exit 1; }
# The pointer stands over the clock (the display's middle) and shows nothing there.
pointer_shown=$(cursor_pixels)
echo "screen_e2e: opaque pointer pixels before the clock $pointer_before, over it $pointer_shown"
[ "$pointer_before" -gt 0 ] && [ "$pointer_shown" = 0 ] || { echo "screen_e2e: the pointer is not hidden"; status=1; }

# A key ends it within a second.
xdotool windowfocus --sync "$window" 2>/dev/null
start=$(date +%s%N)
xdotool key space
ended=0
for _ in $(seq 40); do
  if ! kill -0 $wine_pid 2>/dev/null; then ended=1; break; fi
  sleep 0.05
done
ms=$((($(date +%s%N) - start) / 1000000))
if [ $ended = 1 ] && [ $ms -le 1000 ]; then
  wait $wine_pid
  echo "screen_e2e: ended $ms ms after the key, exit code $?"
  wine_pid=
else
  echo "screen_e2e: still running $ms ms after the key"
  status=1
fi

# Again: ten moves of the pointer leave the clock up, the eleventh ends it.
start_saver
[ -n "$window" ] || { echo "screen_e2e: the clock did not come up a second time"; exit 1; }
sleep 1
for i in $(seq 10); do
  xdotool mousemove $((600 + 13 * i)) $((700 + 7 * i))
  sleep 0.15
done
sleep 0.5
if ! kill -0 $wine_pid 2>/dev/null; then
  echo "screen_e2e: ended before the eleventh move"
  exit 1
fi
xdotool mousemove 300 300
for _ in $(seq 40); do kill -0 $wine_pid 2>/dev/null || break; sleep 0.05; done
if kill -0 $wine_pid 2>/dev/null; then
  echo "screen_e2e: still running after the eleventh move"
  status=1
else
  wait $wine_pid
  echo "screen_e2e: the eleventh move ended it, exit code $?"
  wine_pid=
fi

# A GIF chosen in the settings takes the animation's place: one magenta pixel, filling the box.
printf 'GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;' \
  >"$work/chosen.gif"
winpath="Z:$(echo "$work/chosen.gif" | tr / '\\')"
$wine reg add 'HKCU\Software\Quillmere' /v GifFile /d "$winpath" /f >/dev/null 2>&1 ||
  { echo "screen_e2e: cannot store the GIF setting"; exit 1; }
start_saver
[ -n "$window" ] || { echo "screen_e2e: the clock did not come up with the chosen GIF"; exit 1; }
sleep 2
import -window root "$work/screen-gif.png" || { echo "screen_e2e: no screenshot"; exit 1; }
# The share of magenta in the animation's box, before and with the chosen GIF.
magenta() {
  convert "$1" -crop 768x400+256+200 +repage -fuzz 8% -fill white -opaque '#ff00ff' -fill black +opaque white \
    -colorspace gray -format '%[fx:mean]' info:
}
before=$(magenta "$work/screen.png")
with=$(magenta "$work/screen-gif.png")
echo "screen_e2e: magenta share of the animation's box: built-in $before, chosen GIF $with"
awk -v b="$before" -v w="$with" 'BEGIN { exit !(w > 0.5 && b < 0.05) }' ||
  { echo "screen_e2e: the chosen GIF does not show where the animation sits"; status=1; }
# A click ends it within a second.
start=$(date +%s%N)
xdotool click 1
for _ in $(seq 40); do kill -0 $wine_pid 2>/dev/null || break; sleep 0.05; done
ms=$((($(date +%s%N) - start) / 1000000))
if kill -0 $wine_pid 2>/dev/null || [ $ms -gt 1000 ]; then
  echo "screen_e2e: still running $ms ms after the click"
  status=1
  kill "$wine_pid" 2>/dev/null
  wait "$wine_pid" 2>/dev/null
else
  wait $wine_pid
  echo "screen_e2e: ended $ms ms after the click, exit code $?"
fi
wine_pid=
$wine reg delete 'HKCU\Software\Quillmere' /f >/dev/null 2>&1
exit $status
