#!/usr/bin/env bash
# The animation's pixels on Windows equal the Linux build's for the same frame and size: the control on
# a Win32 surface (pixel_dump under Wine) against `anigif render` of the Linux build, byte for byte.
# Cases: a GIF made by pixel_dump (sub-frames, transparency, a local table, each disposal) at its size
# and stretched; the clock's animation at its size, in the screen's box at 1920x1080, and in the
# preview's form for a 320x240 host window (the form drawn into a bitmap as `/p` draws it; its
# animation region is compared, and the window's picture is left as preview-320x240.png).
# Exit 77 (skipped) without the Linux anigif or ImageMagick.
#   pixel_check.sh WINE PIXEL_DUMP ANIGIF ANIMATION_GIF WORK_DIR
set -uo pipefail
wine=$1
dump=$2
anigif=$3
asset=$4
work=$5
skip() { echo "pixel_check: skipped: $*"; exit 77; }
[ -x "$anigif" ] || skip "no Linux anigif at $anigif (build the Linux build into build/ first)"
command -v convert >/dev/null || skip "ImageMagick (convert) is not installed"
rm -rf "$work"
mkdir -p "$work"
failures=0
checked=0

# check NAME FRAME ANIGIF_FILE ANIGIF_OPTIONS -- PIXEL_DUMP_ARGS (ending in the PPM it writes)
check() {
  local name=$1 frame=$2 file=$3 opts=$4
  shift 5
  local ppm=$work/$name-win.ppm png=$work/$name-linux.png size
  if ! size=$($wine "$dump" "$@" 2>"$work/$name.err"); then
    echo "pixel_check: $name: pixel_dump failed: $(cat "$work/$name.err")"
    failures=$((failures + 1))
    return
  fi
  # Windows ends its lines with CR LF.
  read -r w h _ <<<"${size//$'\r'/}"
  # shellcheck disable=SC2086 # the options are words
  if ! "$anigif" render "$file" --frame "$frame" --size "${w}x$h" $opts --out "$png" 2>"$work/$name.err"; then
    echo "pixel_check: $name: anigif failed: $(cat "$work/$name.err")"
    failures=$((failures + 1))
    return
  fi
  convert "$ppm" rgb:"$ppm.rgb" && convert "$png" -depth 8 rgb:"$png.rgb"
  checked=$((checked + 1))
  if cmp -s "$ppm.rgb" "$png.rgb"; then
    echo "pixel_check: $name: ${w}x$h frame $frame: equal"
  else
    echo "pixel_check: $name: ${w}x$h frame $frame: differs ($(cmp "$ppm.rgb" "$png.rgb" 2>&1 | head -n1))"
    failures=$((failures + 1))
  fi
}

fixture=$work/fixture.gif
$wine "$dump" fixture "$fixture" || { echo "pixel_check: pixel_dump could not write the fixture"; exit 1; }
for k in 1 2 3 4; do
  check "fixture-$k" $k "$fixture" "--stretch 0" -- gif "$fixture" 24 20 0 $k "$work/fixture-$k-win.ppm"
done
for k in 2 3 4; do
  check "fixture-fill-$k" $k "$fixture" "--stretch 2" -- gif "$fixture" 67 41 2 $k "$work/fixture-fill-$k-win.ppm"
done
for k in 1 7; do
  check "animation-$k" $k "$asset" "--stretch 0" -- gif "$asset" 507 511 0 $k "$work/animation-$k-win.ppm"
done
# The clock's control: stretch 10, fill with AutoSize.
for k in 1 4; do
  check "screen-1920x1080-$k" $k "$asset" "--stretch 2 --autosize" -- screen 1920 1080 $k "$work/screen-1920x1080-$k-win.ppm"
done
for k in 1 6; do
  check "preview-320x240-$k" $k "$asset" "--stretch 2 --autosize" -- preview 320 240 $k "$work/preview-320x240-$k-win.ppm" \
    "$work/preview-320x240-$k-shown.ppm"
done
convert "$work/preview-320x240-6-shown.ppm" "$work/preview-320x240.png" 2>/dev/null || true
echo "pixel_check: $checked compared, $failures failed"
[ "$failures" -eq 0 ] && [ "$checked" -eq 13 ]
