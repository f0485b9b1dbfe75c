#!/usr/bin/env bash
# Runs every GIF of the shared corpus through anigif: `info`, `render` of each
# frame and `snapshot --frame 1`, each call under a timeout. Reports every
# crash (exit code 128 or more, or a sanitizer report), hang (timeout) and
# exit code outside 0..2, and exits 1 when there was any.
#   scripts/corpus_check.sh [CORPUS_DIR]      (default ../shared/corpus)
# QM_ANIGIF      the anigif to run (default build/tools/anigif/anigif); point
#                it at a sanitizer build to run the corpus under ASan/UBSan
# QM_TIMEOUT     seconds per call (default 60)
# QM_MAX_FRAMES  frames rendered one by one per GIF; beyond it only the last
#                frame is rendered too (default 40)
# QM_JOBS        files checked in parallel (default: all cores)
set -uo pipefail
cd "$(dirname "$0")/.."
CORPUS=${1:-../shared/corpus}
ANIGIF=${QM_ANIGIF:-build/tools/anigif/anigif}
export QM_TIMEOUT=${QM_TIMEOUT:-60}
export QM_MAX_FRAMES=${QM_MAX_FRAMES:-40}
JOBS=${QM_JOBS:-$(nproc)}

if [ ! -d "$CORPUS" ]; then
  echo "corpus_check: no corpus at $CORPUS; skipped"
  exit 0
fi
if [ ! -x "$ANIGIF" ]; then
  echo "corpus_check: $ANIGIF not built" >&2
  exit 2
fi
ANIGIF=$(realpath "$ANIGIF")
export ANIGIF
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WORK=$work

# One file: prints "PROBLEM<TAB>what<TAB>file<TAB>detail" lines and a
# "CALLS<TAB>n" line.
check_one() {
  local f=$1 tmp calls=0
  tmp=$(mktemp -d "$WORK/one.XXXXXX")
  run() {  # run NAME ARGS...
    local name=$1 rc
    shift
    calls=$((calls + 1))
    timeout -k 5 "$QM_TIMEOUT" "$ANIGIF" "$@" >"$tmp/out" 2>"$tmp/err"
    rc=$?
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
      printf 'PROBLEM\thang\t%s\t%s\n' "$f" "$name"
    elif [ $rc -ge 128 ]; then
      printf 'PROBLEM\tcrash\t%s\t%s exit %d: %s\n' "$f" "$name" "$rc" "$(head -c 300 "$tmp/err" | tr '\n' ' ')"
    elif [ $rc -gt 2 ]; then
      printf 'PROBLEM\texit\t%s\t%s exit %d: %s\n' "$f" "$name" "$rc" "$(head -c 300 "$tmp/err" | tr '\n' ' ')"
    fi
    if grep -q 'ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:' "$tmp/err"; then
      printf 'PROBLEM\tsanitizer\t%s\t%s: %s\n' "$f" "$name" "$(grep -m1 'ERROR\|runtime error' "$tmp/err")"
    fi
    return $rc
  }
  run info info "$f"
  local frames
  frames=$(grep -o '"frames":[0-9]*' "$tmp/out" | head -1 | cut -d: -f2)
  frames=${frames:-0}
  local list=()
  if [ "$frames" -le "$QM_MAX_FRAMES" ]; then
    list=($(seq 1 "$frames"))
  else
    list=($(seq 1 "$QM_MAX_FRAMES") "$frames")
  fi
  [ ${#list[@]} -eq 0 ] && list=(1)  # a refused stream must still be refused cleanly
  for k in "${list[@]}"; do
    run "render --frame $k" render "$f" --frame "$k" --out "$tmp/frame.png"
  done
  run "snapshot --frame 1" snapshot "$f" --frame 1 --out "$tmp/snap.gif"
  printf 'CALLS\t%d\n' "$calls"
  rm -rf "$tmp"
}
export -f check_one

start=$(date +%s)
find "$CORPUS" -type f -iname '*.gif' -print0 | sort -z |
  xargs -0 -P "$JOBS" -I{} bash -c 'check_one "$1"' _ {} >"$work/results.tsv"
files=$(find "$CORPUS" -type f -iname '*.gif' | wc -l)
calls=$(awk -F'\t' '$1 == "CALLS" { n += $2 } END { print n + 0 }' "$work/results.tsv")
problems=$(grep -c '^PROBLEM' "$work/results.tsv")
grep '^PROBLEM' "$work/results.tsv" | cut -f2- | sort
echo "corpus_check: $files files, $calls calls, $problems problems, $(( $(date +%s) - start )) s ($ANIGIF)"
[ "$problems" -eq 0 ]
