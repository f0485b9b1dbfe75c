#!/usr/bin/env bash
# The Windows build: cross-built here with MinGW-w64, its tests run under Wine (docs/windows.md).
#   bash scripts/windows.sh [extra cmake args]
# Installs the Debian packages it needs, builds giflib (from Debian's own source package) and GoogleTest
# (from Debian's googletest sources) for the target once into a cache, configures and builds build-win/,
# runs its tests under Wine and leaves the programs and the installer in out/windows/.
#   QM_WIN_BUILD_DIR  build folder (build-win)
#   QM_WIN_CACHE      target libraries, their sources and the Wine prefix (/var/cache/quillmere/mingw,
#                     or build-win/cache when that cannot be written)
#   QM_WIN_NO_TESTS=1 build only
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${QM_WIN_BUILD_DIR:-build-win}
OUT=$ROOT/out/windows
TRIPLET=x86_64-w64-mingw32
start=$(date +%s)
say() { echo "windows: $* ($(($(date +%s) - start)) s)"; }

# ---- Packages -------------------------------------------------------------------------------------
# The end-to-end and pixel tests' tools too (Xvfb, xdotool, ImageMagick, python3 with XFixes), so that
# they run rather than skip on a machine that has only what this script installs.
PACKAGES=(cmake ninja-build dpkg-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest imagemagick
  libxfixes3 nsis python3 wine64 xdotool xvfb)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CACHE=${QM_WIN_CACHE:-/var/cache/quillmere/mingw}
if ! mkdir -p "$CACHE" 2>/dev/null || [ ! -w "$CACHE" ]; then
  CACHE=$ROOT/$BUILD_DIR/cache
  mkdir -p "$CACHE"
fi
CACHE=$(cd "$CACHE" && pwd)
DEPS=$CACHE/deps
LAUNCHER=()
CCACHE=
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CCACHE=ccache
fi
CC_TARGET=$TRIPLET-gcc-posix
TOOLCHAIN=$ROOT/cmake/toolchain-mingw-w64.cmake

# ---- Target libraries -----------------------------------------------------------------------------
# The versions the Linux build uses (the installed packages), and the compiler: a change rebuilds them.
gif_version=$(dpkg-query -W -f='${Version}' libgif-dev 2>/dev/null || true)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
deps_key="giflib=${gif_version:-candidate} googletest=$gtest_version gcc=$($CC_TARGET -dumpversion)"
if [ "$(cat "$DEPS/stamp" 2>/dev/null)" != "$deps_key" ]; then
  say "building giflib and GoogleTest for $TRIPLET into $DEPS"
  rm -rf "$DEPS" "$CACHE/src" "$CACHE/build-gtest"
  mkdir -p "$DEPS/include" "$DEPS/lib" "$CACHE/src"

  # Debian's giflib source package, fetched through an apt configuration of our own (the machine's
  # sources list stays as it is): a deb-src line for the mirror the machine already uses.
  APT=$CACHE/apt
  mkdir -p "$APT/lists/partial" "$APT/archives/partial" "$APT/parts"
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  if [ -z "$uri" ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) {print $i; exit}}' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n1 || true)
  fi
  uri=${uri:-http://deb.debian.org/debian}
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" >"$APT/sources.list"
  cat >"$APT/apt.conf" <<EOF
Dir::Etc::sourcelist "$APT/sources.list";
Dir::Etc::sourceparts "$APT/parts";
Dir::State::Lists "$APT/lists";
Dir::Cache "$APT";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
APT::Sandbox::User "root";
EOF
  export APT_CONFIG=$APT/apt.conf
  apt-get update -qq
  (
    cd "$CACHE/src"
    if [ -n "$gif_version" ]; then
      apt-get source -qq "giflib=$gif_version" >/dev/null 2>&1 || apt-get source -qq giflib >/dev/null
    else
      apt-get source -qq giflib >/dev/null
    fi
  )
  unset APT_CONFIG
  gifsrc=$(find "$CACHE/src" -maxdepth 1 -type d -name 'giflib-*' | head -n1)
  # The library's own sources as its Makefile lists them, into a static library.
  gifobjs=()
  mkdir -p "$CACHE/src/obj"
  for c in $(sed -n '/^SOURCES *=/,/^[A-Z]/p' "$gifsrc/Makefile" | grep -o '[a-z_-]*\.c'); do
    o=$CACHE/src/obj/${c%.c}.o
    $CCACHE $CC_TARGET -std=gnu99 -O2 -Wall -Wno-format-truncation -c "$gifsrc/$c" -o "$o"
    gifobjs+=("$o")
  done
  $TRIPLET-gcc-ar-posix rcs "$DEPS/lib/libgif.a" "${gifobjs[@]}"
  cp "$gifsrc/gif_lib.h" "$DEPS/include/"

  cmake -S /usr/src/googletest -B "$CACHE/build-gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS" "${LAUNCHER[@]}" >/dev/null
  cmake --build "$CACHE/build-gtest" -j2 >/dev/null
  cmake --install "$CACHE/build-gtest" >/dev/null
  echo "$deps_key" >"$DEPS/stamp"
fi
say "target libraries ready ($deps_key)"

# ---- Wine -------------------------------------------------------------------------------------------
# One prefix for every run, made once: the first start of Wine sets up a whole Windows folder tree.
WINE64=/usr/lib/wine/wine64
export WINEPREFIX=$CACHE/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$ROOT/$BUILD_DIR"
WRAPPER=$ROOT/$BUILD_DIR/wine.sh
cat >"$WRAPPER" <<EOF
#!/bin/sh
# Runs a Windows program of this build under Wine, in the build's own prefix.
export WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec "$WINE64" "\$@"
EOF
chmod +x "$WRAPPER"
if [ ! -f "$WINEPREFIX/.qm-ready" ]; then
  say "making the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  "$WINE64" wineboot -i >/dev/null 2>&1 || true
  # Windows without a display: the tests draw into memory, never on a screen.
  "$WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
  touch "$WINEPREFIX/.qm-ready"
fi

# ---- Build ------------------------------------------------------------------------------------------
QM_WIN_DEPS=$DEPS QM_WINE=$WRAPPER cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE=${QM_BUILD_TYPE:-RelWithDebInfo} -DCMAKE_PREFIX_PATH="$DEPS" -DQM_WERROR=ON \
  -DQM_BENCH=OFF "${LAUNCHER[@]}" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j2
say "built"

rm -rf "$OUT"
mkdir -p "$OUT/tests"
find "$BUILD_DIR" -name '*.exe' -not -path '*/CMakeFiles/*' -not -path "$BUILD_DIR/cache/*" \
  -not -path "$BUILD_DIR/packaging/*" -not -path "$BUILD_DIR/installer-test/*" -exec cp {} "$OUT/tests/" \;
# The screen saver itself, stripped of its debugging information.
$TRIPLET-strip -o "$OUT/quillmere.scr" "$BUILD_DIR/clock/win32/quillmere.scr"
# The installer the build made from it (packaging/windows).
cp "$BUILD_DIR/packaging/windows/quillmere-setup.exe" "$OUT/"

# ---- Tests under Wine -------------------------------------------------------------------------------
if [ "${QM_WIN_NO_TESTS:-0}" != 1 ]; then
  # One Wine server for the whole run, so each test does not start its own; ended when the run ends.
  /usr/lib/wine/wineserver -p 2>/dev/null || true
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
  # Wine's own services start with the first program and stay: started here, they do not hold a test's
  # output open after the test has ended.
  "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The pixel check compares with the Linux build's anigif: brought up to date when build/ is there.
  if [ -f "$ROOT/build/CMakeCache.txt" ]; then
    cmake --build "$ROOT/build" --target anigif -j2 >/dev/null || say "the Linux anigif did not build"
  else
    say "no Linux build in build/: clock_win32_pixel_check is skipped"
  fi
  set +e
  ctest --test-dir "$BUILD_DIR" -j2 --output-on-failure 2>&1 | tee "$OUT/ctest.log"
  status=${PIPESTATUS[0]}
  set -e
  # The preview as the pixel check drew it (a 320x240 host window).
  [ -f "$BUILD_DIR/pixel_check/preview-320x240.png" ] && cp "$BUILD_DIR/pixel_check/preview-320x240.png" "$OUT/"
  say "tests done, log in out/windows/ctest.log"
  exit "$status"
fi
say "done"
