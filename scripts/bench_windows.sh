#!/usr/bin/env bash
# The Windows screen saver under Wine next to the Linux one, each alone on a 1920x1080 Xvfb display, one
# after the other in the same run: quillmere.scr /s (Wine's X11 driver, a prefix of its own) and then
# the Linux build's quillmere. Over SECONDS of each (after a warm-up) it measures the saver's CPU (run
# time of all its threads), its resident memory (peak: VmHWM; average: VmRSS sampled twice a second),
# and the CPU of the X server and, for Wine, of the wineserver and Wine's own service processes. One
# line per saver and the ratios Windows / Linux. Information only: there is no budget.
#
# Usage: scripts/bench_windows.sh [SECONDS]     (default 20, or $QM_BENCH_SECONDS)
#   QM_SCR             the Windows saver (default out/windows/quillmere.scr, made with
#                      QM_WIN_NO_TESTS=1 scripts/windows.sh when missing)
#   QM_SAVER_BIN       the Linux saver (default build/clock/quillmere, built when missing)
#   QM_BENCH_PREFIX    the Wine prefix (default build-win/bench/prefix, made once: slow the first time)
#   QM_BENCH_WARMUP    seconds before measuring (default 5)
# shellcheck disable=SC2154  # the figures run sets through eval
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BENCH=bench_windows
# shellcheck disable=SC2034  # read by bench_common.sh
FIRST_DISPLAY=150
SECONDS_TO_RUN=${1:-${QM_BENCH_SECONDS:-20}}
WARMUP=${QM_BENCH_WARMUP:-5}
SCR=${QM_SCR:-out/windows/quillmere.scr}
LINUX_BIN=${QM_SAVER_BIN:-build/clock/quillmere}
PREFIX=${QM_BENCH_PREFIX:-$ROOT/build-win/bench/prefix}
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

if ! [[ "$SECONDS_TO_RUN" =~ ^[0-9]+$ ]] || [ "$SECONDS_TO_RUN" -lt 1 ]; then
  echo "$BENCH: SECONDS must be a whole number from 1" >&2
  exit 2
fi
command -v Xvfb >/dev/null || { echo "$BENCH: Xvfb is not installed" >&2; exit 2; }
if [ ! -f "$SCR" ]; then
  echo "$BENCH: $SCR missing, building it" >&2
  QM_WIN_NO_TESTS=1 bash scripts/windows.sh >&2
fi
[ -f "$SCR" ] || { echo "$BENCH: $SCR could not be built" >&2; exit 2; }
[ -x "$WINE" ] || { echo "$BENCH: Wine ($WINE) is not installed" >&2; exit 2; }
if [ ! -x "$LINUX_BIN" ]; then
  echo "$BENCH: $LINUX_BIN missing, building it" >&2
  QM_BUILD_DIR=build bash scripts/build.sh >&2
fi
[ -x "$LINUX_BIN" ] || { echo "$BENCH: $LINUX_BIN could not be built" >&2; exit 2; }

# shellcheck source=scripts/bench_common.sh
source scripts/bench_common.sh
WINE_ENV=(WINEPREFIX="$PREFIX" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d")
wine_down() {
  env "${WINE_ENV[@]}" "$WINESERVER" -k 2>/dev/null || true
}
# The wineserver ends its clients (Wine's services) with it: asked first, before anything is killed.
trap 'wine_down; stop_all; cleanup' EXIT

# A prefix of its own with the X11 driver, made once.
if [ ! -f "$PREFIX/.qm-x11" ]; then
  echo "$BENCH: making the Wine prefix $PREFIX" >&2
  rm -rf "$PREFIX"
  mkdir -p "$(dirname "$PREFIX")"
  env "${WINE_ENV[@]}" timeout 300 "$WINE" wineboot -i >/dev/null 2>&1 || true
  env "${WINE_ENV[@]}" "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1 ||
    { echo "$BENCH: cannot set up the Wine prefix" >&2; exit 2; }
  env "${WINE_ENV[@]}" timeout 60 "$WINESERVER" -w
  touch "$PREFIX/.qm-x11"
fi

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# The processes of the prefix other than the saver and the wineserver: Wine's services and desktop.
wine_helpers() {
  local p
  for d in /proc/[0-9]*; do
    p=${d#/proc/}
    [ "$p" = "$1" ] || [ "$p" = "$2" ] && continue
    { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$PREFIX" && echo "$p"
  done
  return 0
}
# CPU of processes from a start (pid:ns words) to now; one that ended meanwhile counts nothing.
cpu_since() {
  local s=0 w b
  for w in "$@"; do
    b=$(cpu_ns "${w%%:*}")
    [ -n "$b" ] && [ "$b" -ge "${w#*:}" ] && s=$((s + b - ${w#*:}))
  done
  echo "$s"
}
pct() { awk -v a="$1" -v b="$2" -v ns="$3" 'BEGIN { printf "%.2f", 100 * (b - a) / ns }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# run NAME SERVER_PID: measures NAME's program (NAME_P), its X server (NAME_X) and, when SERVER_PID is
# set, that wineserver and the prefix's other processes; sets NAME_CPU, NAME_XCPU, NAME_SCPU,
# NAME_HCPU, NAME_PEAK, NAME_AVG (kB).
run() {
  local name=$1 server=${2:-} p x helpers=()
  p=${name}_P
  p=${!p}
  x=${name}_X
  x=${!x}
  sleep "$WARMUP"
  kill -0 "$p" 2>/dev/null || { echo "$BENCH: $name ended early:" >&2; cat "$WORK/$name.err" >&2; exit 2; }
  [ -n "$server" ] && mapfile -t helpers < <(wine_helpers "$p" "$server")
  local t0 c0 x0 s0=0 h0=() h
  t0=$(date +%s%N)
  c0=$(cpu_ns "$p")
  x0=$(cpu_ns "$x")
  [ -n "$server" ] && s0=$(cpu_ns "$server")
  for h in "${helpers[@]}"; do h0+=("$h:$(cpu_ns "$h")"); done
  local sum=0 n=0 r end=$((t0 + SECONDS_TO_RUN * 1000000000))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    r=$(rss_kb "$p")
    sum=$((sum + r))
    n=$((n + 1))
    sleep 0.5
  done
  kill -0 "$p" 2>/dev/null || { echo "$BENCH: $name ended during the run" >&2; exit 2; }
  local t1 ns
  t1=$(date +%s%N)
  ns=$((t1 - t0))
  eval "${name}_CPU=$(pct "$c0" "$(cpu_ns "$p")" "$ns")"
  eval "${name}_XCPU=$(pct "$x0" "$(cpu_ns "$x")" "$ns")"
  if [ -n "$server" ]; then
    eval "${name}_SCPU=$(pct "$s0" "$(cpu_ns "$server")" "$ns")"
    eval "${name}_HCPU=$(pct 0 "$(cpu_since "${h0[@]}")" "$ns")"
    eval "${name}_HELPERS=${#helpers[@]}"
  fi
  eval "${name}_PEAK=$(awk '/^VmHWM:/ { print $2 }' "/proc/$p/status")"
  eval "${name}_AVG=$((sum / (n > 0 ? n : 1)))"
}

# ---- Windows: quillmere.scr /s under Wine ---------------------------------------------------------
env "${WINE_ENV[@]}" "$WINESERVER" -k 2>/dev/null || true
env "${WINE_ENV[@]}" "$WINESERVER" -f -p >"$WORK/wineserver.log" 2>&1 &
SERVER=$!
PIDS+=("$SERVER")
start_on_display win env "${WINE_ENV[@]}" "$WINE" "$SCR" /s
run win "$SERVER"
wine_down
stop_all

# ---- Linux: the Qt saver --------------------------------------------------------------------------
start_on_display linux "$LINUX_BIN"
run linux
stop_all

echo "$BENCH: 1920x1080 Xvfb, ${SECONDS_TO_RUN} s each after ${WARMUP} s; CPU in % of one core, memory resident"
printf 'windows  quillmere.scr /s (Wine 8, X11 driver): saver cpu %s %%, wineserver %s %%, Wine services (%s processes) %s %%, Xvfb %s %%; rss peak %s MB, average %s MB\n' \
  "$win_CPU" "$win_SCPU" "$win_HELPERS" "$win_HCPU" "$win_XCPU" "$(mb "$win_PEAK")" "$(mb "$win_AVG")"
printf 'linux    %s: saver cpu %s %%, Xvfb %s %%; rss peak %s MB, average %s MB\n' \
  "$LINUX_BIN" "$linux_CPU" "$linux_XCPU" "$(mb "$linux_PEAK")" "$(mb "$linux_AVG")"
win_ALL=$(awk -v a="$win_CPU" -v b="$win_SCPU" -v c="$win_HCPU" 'BEGIN { printf "%.2f", a + b + c }')
printf 'windows / linux: saver cpu %s, saver + wineserver + services cpu %s, Xvfb cpu %s, rss peak %s, average %s\n' \
  "$(ratio "$win_CPU" "$linux_CPU")" "$(ratio "$win_ALL" "$linux_CPU")" "$(ratio "$win_XCPU" "$linux_XCPU")" \
  "$(ratio "$win_PEAK" "$linux_PEAK")" "$(ratio "$win_AVG" "$linux_AVG")"
