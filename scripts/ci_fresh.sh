#!/usr/bin/env bash
# The README's test command on a fresh minimal Debian 12: a pristine `debootstrap --variant=minbase
# bookworm` tree (made once from this machine's own apt sources and kept under /var/cache/quillmere),
# copied anew for every run, gets a clean clone of this checkout's HEAD (and ../shared beside it,
# read-only, when there is one); inside it, as root, `bash scripts/test.sh` then `bash scripts/run.sh`
# must pass. A package that some test or script needs and scripts/setup.sh does not install fails here,
# even when the host has it. Prints the time of each step.
#
#   QM_FRESH_CACHE=dir    where the pristine tree is kept (default /var/cache/quillmere)
#   QM_FRESH_KEEP=1       keep the run's tree afterwards (its path is printed)
#   QM_FRESH_CMD='...'    run this in the clone instead (default: the two README commands)
#   QM_FRESH_CCACHE=dir   keep compiled objects in dir (bind-mounted; ccache is installed inside after
#                         setup.sh has run, so it hides no missing package), so that a rerun with few
#                         changes builds in minutes
#   QM_FRESH_DEBS=dir     instead: `apt-get install ./*.deb` of the packages in dir, then build and
#                         run the package test's consumer project against them (find_package and
#                         pkg-config), and start the installed programs
#
# Needs root, debootstrap, tar, git and unshare. Downloaded packages are kept in the cache folder and
# reused (they are only downloads: every package is still installed by setup.sh in each run).
set -euo pipefail

# All in one function, read whole before it runs: the file may change while a run goes on.
main() {

if [ "$(id -u)" -ne 0 ]; then
  echo "ci_fresh: needs root (chroot, mounts)" >&2
  exit 2
fi
# Own mount namespace: every mount below goes away with this script even if it is killed.
if [ -z "${QM_FRESH_NS:-}" ]; then
  QM_FRESH_NS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

REPO=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${QM_FRESH_CACHE:-/var/cache/quillmere}
PRISTINE=$CACHE/bookworm-minbase.tar
ARCHIVES=$CACHE/apt-archives
SUITE=bookworm
T0=$(date +%s)
last=$T0
step() {
  local now
  now=$(date +%s)
  printf 'ci_fresh: %-40s %5d s (total %5d s)\n' "$1" $((now - last)) $((now - T0))
  last=$now
}

# The first Debian mirror of this machine's apt sources (deb822 or one-line form) that serves $SUITE.
mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$SUITE" '
      /^[[:space:]]*$/ { if (uri != "" && ok && deb) { print uri; done = 1; exit } uri = ""; ok = 0; deb = 0; next }
      /^URIs:/ { uri = $2 }
      /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) ok = 1 }
      END { if (!done && uri != "" && ok && deb) print uri }' "$f" | head -n1
  done
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | grep -v '^[[:space:]]*#' |
    awk -v suite="$SUITE" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^(http|https|file):/ && $(i + 1) == suite) { print $i; exit } }'
  return 0
}

make_pristine() {
  local url tmp
  url=$(mirror | head -n1) || true
  [ -n "$url" ] || { echo "ci_fresh: no $SUITE mirror in /etc/apt/sources.list*" >&2; exit 2; }
  command -v debootstrap >/dev/null || { echo "ci_fresh: needs debootstrap (bash scripts/setup.sh)" >&2; exit 2; }
  echo "ci_fresh: debootstrap --variant=minbase $SUITE from $url"
  mkdir -p "$CACHE"
  tmp=$(mktemp -d "$CACHE/.debootstrap.XXXXXX")
  debootstrap --variant=minbase "$SUITE" "$tmp/root" "$url" >"$tmp/log" 2>&1 ||
    { tail -n 30 "$tmp/log" >&2; rm -rf --one-file-system "$tmp"; exit 1; }
  # The machine's own sources, so apt inside reaches the same mirrors.
  rm -f "$tmp/root/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources "$tmp/root/etc/apt/sources.list.d/" 2>/dev/null || true
  cp /etc/apt/sources.list.d/*.list "$tmp/root/etc/apt/sources.list.d/" 2>/dev/null || true
  [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$tmp/root/etc/apt/"
  # A dated mirror's Release files are older than their Valid-Until; keep downloads for the cache.
  cat >"$tmp/root/etc/apt/apt.conf.d/90quillmere-fresh" <<'EOF'
Acquire::Check-Valid-Until "false";
Acquire::Languages "none";
Binary::apt::APT::Keep-Downloaded-Packages "true";
EOF
  tar -C "$tmp/root" --numeric-owner -cf "$tmp/pristine.tar" .
  mv "$tmp/pristine.tar" "$PRISTINE"
  rm -rf --one-file-system "$tmp"
}

ROOT=
cleanup() {
  local status=$? pid m
  if [ -n "$ROOT" ]; then
    # Whatever still runs inside (a test's leftover X server, say) is ours: end it by its id.
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
      [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$ROOT" ] && kill -9 "$pid" 2>/dev/null || true
    done
    for m in $(awk -v r="$ROOT/" 'index($5, r) == 1 { print $5 }' /proc/self/mountinfo | sort -r); do
      umount "$m" 2>/dev/null || umount -l "$m" || true
    done
    if awk -v r="$ROOT/" 'index($5, r) == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
      echo "ci_fresh: something is still mounted under $ROOT; left in place" >&2
    elif [ -n "${QM_FRESH_KEEP:-}" ]; then
      echo "ci_fresh: kept $ROOT"
    else
      rm -rf --one-file-system "$ROOT"
    fi
  fi
  step "unmounted and removed"
  if [ "$status" = 0 ]; then echo "ci_fresh: passed"; else echo "ci_fresh: FAILED (status $status)" >&2; fi
  exit "$status"
}
trap cleanup EXIT

if [ ! -f "$PRISTINE" ]; then
  make_pristine
  step "debootstrap (new pristine tree)"
else
  echo "ci_fresh: reusing $PRISTINE"
fi

ROOT=$(mktemp -d /var/tmp/quillmere-fresh.XXXXXX)
tar -C "$ROOT" --numeric-owner -xf "$PRISTINE"
cp -L /etc/resolv.conf "$ROOT/etc/resolv.conf"
step "pristine tree copied"

# A clean clone of HEAD (a git checkout, so the source-list test runs too), shared/ beside it read-only.
SRC=$ROOT/work/quillmere
mkdir -p "$SRC"
git -C "$SRC" init -q
git -C "$SRC" fetch -q --depth 1 "file://$REPO" HEAD
git -C "$SRC" checkout -q FETCH_HEAD
echo "ci_fresh: testing $(git -C "$SRC" log -1 --format='%h %s')"
mount -t proc proc "$ROOT/proc"
mount -t sysfs -o ro sysfs "$ROOT/sys"
mount -t devtmpfs -o mode=0755,nosuid udev "$ROOT/dev"
mount -t devpts -o newinstance,mode=0620,ptmxmode=0666,gid=5 devpts "$ROOT/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$ROOT/dev/shm"
mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$ROOT/tmp"
if [ -d "$REPO/../shared" ]; then
  mkdir -p "$ROOT/work/shared"
  mount --bind "$(cd "$REPO/../shared" && pwd)" "$ROOT/work/shared"
  mount -o remount,bind,ro "$ROOT/work/shared"
fi
mkdir -p "$ARCHIVES/partial"
mount --bind "$ARCHIVES" "$ROOT/var/cache/apt/archives"
CCACHE_ENV=()
if [ -n "${QM_FRESH_CCACHE:-}" ]; then
  mkdir -p "$QM_FRESH_CCACHE" "$ROOT/var/cache/quillmere-ccache"
  mount --bind "$QM_FRESH_CCACHE" "$ROOT/var/cache/quillmere-ccache"
  # Keyed by the compiler's content and paths relative to the checkout, so objects built here and on
  # the host (same packages) are shared.
  CCACHE_ENV=(CCACHE_DIR=/var/cache/quillmere-ccache CCACHE_BASEDIR=/work/quillmere CCACHE_NOHASHDIR=true
    CCACHE_COMPILERCHECK=content CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)
fi
step "clone and mounts"

inside() {
  chroot "$ROOT" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI=$CI} "${CCACHE_ENV[@]}" bash -c "cd /work/quillmere && $1"
}

if [ -n "${QM_FRESH_DEBS:-}" ]; then
  mkdir -p "$ROOT/work/debs"
  cp "$QM_FRESH_DEBS"/*.deb "$ROOT/work/debs/"
  inside "export DEBIAN_FRONTEND=noninteractive && apt-get update -qq && cd ../debs && apt-get install -y -q ./*.deb"
  step "apt-get install ./*.deb"
  inside "apt-get install -y -qq --no-install-recommends cmake make g++ pkg-config >/dev/null"
  step "compiler and cmake"
  inside "set -e
    quillmere --version && anigif --version
    test -f /usr/share/xscreensaver/config/quillmere.xml && test -x /usr/libexec/xscreensaver/quillmere
    cmake -S tests/package/consumer -B /tmp/consumer -DQM_TEST_SUPPORT_DIR=\$PWD/tests >/dev/null
    cmake --build /tmp/consumer -j\$(nproc) >/dev/null
    QT_QPA_PLATFORM=offscreen /tmp/consumer/consumer && QT_QPA_PLATFORM=offscreen /tmp/consumer/former_path
    g++ -std=c++20 tests/package/consumer/pc_consumer.cpp \$(pkg-config --cflags --libs quillmere-anigif) -o /tmp/pc
    QT_QPA_PLATFORM=offscreen /tmp/pc
    echo 'ci_fresh: the installed packages build and run the consumer project'"
  step "consumer against the packages"
  exit 0
fi
if [ -n "${QM_FRESH_CMD:-}" ]; then
  inside "$QM_FRESH_CMD"
  step "$QM_FRESH_CMD"
  exit 0
fi
# setup.sh alone first, for its time; test.sh runs it again (then it finds nothing missing).
inside "bash scripts/setup.sh"
step "packages (scripts/setup.sh)"
if [ ${#CCACHE_ENV[@]} -gt 0 ]; then
  # Only now, so the build cache cannot stand in for a package setup.sh forgot.
  inside "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ccache >/dev/null"
  CCACHE_ENV+=(CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache)
  step "ccache"
fi
# The build and the tests, told apart by ctest's first line (the loop runs in a subshell: it leaves the
# time in a file).
mark=$ROOT/.built-at
inside "bash scripts/test.sh" 2>&1 | while IFS= read -r line; do
  if [[ $line == "Test project "* ]]; then
    step "build (in scripts/test.sh)"
    date +%s >"$mark"
  fi
  printf '%s\n' "$line"
done
[ -f "$mark" ] && last=$(cat "$mark")
step "tests (in scripts/test.sh)"
# Tests that cannot run somewhere skip and still pass: name the ones that skipped here.
skipped=$(grep -h '^\[  SKIPPED \] [A-Za-z]' "$SRC"/build/Testing/Temporary/LastTest*.log 2>/dev/null | sort -u || true)
if [ -n "$skipped" ]; then
  echo "ci_fresh: skipped inside:"
  echo "$skipped"
else
  echo "ci_fresh: no test skipped"
fi
inside "bash scripts/run.sh"
step "scripts/run.sh"
}

main "$@"
