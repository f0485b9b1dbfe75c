# Shared by the benchmark scripts: each program on its own Xvfb display, its CPU and its X server's CPU
# over the same seconds (run time of all threads from /proc/PID/task/*/schedstat), its peak resident
# memory. Sourced; the caller sets BENCH (its name, for messages), FIRST_DISPLAY, WARMUP and
# SECONDS_TO_RUN.
# shellcheck shell=bash

WORK=$(mktemp -d)
PIDS=()
stop_all() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  PIDS=()
}
cleanup() {
  stop_all
  rm -rf "$WORK"
}
trap cleanup EXIT

free_display() {
  for n in $(seq "$1" 250); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then echo "$n"; return; fi
  done
  return 1
}

# start_on_display NAME CMD...: sets NAME_X and NAME_P (the X server's and the program's ids)
start_on_display() {
  local name=$1; shift
  local d; d=$(free_display "${NEXT_DISPLAY:-$FIRST_DISPLAY}") || { echo "$BENCH: no free display" >&2; exit 2; }
  NEXT_DISPLAY=$((d + 1))
  Xvfb ":$d" -screen 0 1920x1080x24 -nolisten tcp >"$WORK/$name.xvfb.log" 2>&1 &
  local x=$!
  PIDS+=("$x")
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.05; done
  DISPLAY=":$d" QT_QPA_PLATFORM=xcb "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  local p=$!
  PIDS+=("$p")
  eval "${name}_X=$x; ${name}_P=$p"
}

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
hwm_mb() { awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

measure() {  # names...: CPU percent of each program and its X server over the run
  sleep "$WARMUP"
  local t0; t0=$(date +%s%N)
  declare -A c0
  for n in "$@"; do
    local p="${n}_P" x="${n}_X"
    kill -0 "${!p}" 2>/dev/null || { echo "$BENCH: $n ended early:" >&2; cat "$WORK/$n.err" >&2; exit 2; }
    c0[$n.p]=$(cpu_ns "${!p}")
    c0[$n.x]=$(cpu_ns "${!x}")
  done
  sleep "$SECONDS_TO_RUN"
  local t1; t1=$(date +%s%N)
  for n in "$@"; do
    local p="${n}_P" x="${n}_X"
    kill -0 "${!p}" 2>/dev/null || { echo "$BENCH: $n ended during the run" >&2; exit 2; }
    local cp cx
    cp=$(awk -v a="${c0[$n.p]}" -v b="$(cpu_ns "${!p}")" -v ns=$((t1 - t0)) 'BEGIN { printf "%.3f", 100 * (b - a) / ns }')
    cx=$(awk -v a="${c0[$n.x]}" -v b="$(cpu_ns "${!x}")" -v ns=$((t1 - t0)) 'BEGIN { printf "%.3f", 100 * (b - a) / ns }')
    eval "${n}_CPU=$cp; ${n}_XCPU=$cx; ${n}_HWM=$(hwm_mb "${!p}")"
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) print "n/a"; else printf "%.3f", a / b }'; }
