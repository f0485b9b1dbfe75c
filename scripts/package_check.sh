#!/usr/bin/env bash
# Checks the install and the .deb of a built tree:
#   - `cmake --install --component Saver` into a temporary prefix installs
#     exactly the programs, the hack link, the xscreensaver settings file, the
#     .desktop entry and the man pages;
#   - cpack builds the .deb, whose files and dependencies are listed here and
#     must hold exactly the same files under /usr.
# Usage: scripts/package_check.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath "${1:-build}")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "package_check: $*" >&2; exit 1; }

EXPECTED="bin/anigif
bin/quillmere
libexec/xscreensaver/quillmere -> ../../bin/quillmere
share/applications/screensavers/quillmere.desktop
share/man/man1/anigif.1
share/man/man1/quillmere.1
share/xscreensaver/config/quillmere.xml"

# Files and links under $1, relative, links with their targets.
listing() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort | while read -r f; do
    if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f"; fi
  done)
}

cmake --install "$BUILD_DIR" --component Saver --prefix "$WORK/prefix" >/dev/null
GOT=$(listing "$WORK/prefix")
if [ "$GOT" != "$EXPECTED" ]; then
  diff <(echo "$EXPECTED") <(echo "$GOT") >&2 || true
  fail "cmake --install put other files than expected (diff above: < expected, > installed)"
fi
[ -x "$WORK/prefix/libexec/xscreensaver/quillmere" ] || fail "the hack link does not lead to the program"
"$WORK/prefix/libexec/xscreensaver/quillmere" --version | grep -q '^quillmere ' || fail "the installed hack does not run"
python3 - "$WORK/prefix/share/xscreensaver/config/quillmere.xml" <<'PY' || fail "quillmere.xml is not what xscreensaver reads"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver" and root.get("name") == "quillmere"
assert any(e.tag == "file" and e.get("arg") == "--gif %" for e in root), "no --gif file chooser"
PY
grep -q '^Exec=quillmere --root$' "$WORK/prefix/share/applications/screensavers/quillmere.desktop" ||
  fail "the .desktop entry does not run the saver"
for page in quillmere anigif; do
  if command -v man >/dev/null; then
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$WORK/prefix/share/man/man1/$page.1" 2>&1 >/dev/null) ||
      fail "man $page.1 does not format"
    [ -z "$out" ] || fail "man $page.1: $out"
  fi
done
echo "package_check: cmake --install: the $(echo "$EXPECTED" | wc -l) expected files, nothing else"

command -v cpack >/dev/null || fail "cpack is missing"
command -v dpkg-deb >/dev/null || { echo "package_check: no dpkg-deb, .deb not built (bash scripts/setup.sh)"; exit 0; }
(cd "$WORK" && cpack -G DEB -B "$WORK/deb" --config "$BUILD_DIR/CPackConfig.cmake" >/dev/null)
DEB=$(ls "$WORK"/deb/quillmere_*.deb)
echo "package_check: $(basename "$DEB")"
dpkg-deb -f "$DEB" Package Version Architecture Depends Recommends Suggests
dpkg-deb -c "$DEB"
DEB_FILES=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { $1=$2=$3=$4=$5=""; sub(/^ +/, ""); sub(/^\.\/usr\//, ""); print }' | sort)
[ "$DEB_FILES" = "$EXPECTED" ] || { diff <(echo "$EXPECTED") <(echo "$DEB_FILES") >&2 || true; fail "the .deb holds other files than expected"; }
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for lib in libqt6widgets6 libqt6gui6 libgif7 libxcb1; do
  grep -q "$lib" <<<"$DEPENDS" || fail "the .deb does not depend on $lib"
done
echo "package_check: the .deb holds the expected files and depends on Qt 6, giflib and xcb"
