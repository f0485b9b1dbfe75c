#!/usr/bin/env bash
# Checks the install and the Debian package set of a built tree:
#   - `cmake --install --component Saver` into a temporary prefix installs
#     exactly the programs, the hack link, the xscreensaver settings file, the
#     .desktop entry and the compressed man pages, and nothing outside the prefix;
#   - cpack builds quillmere, libquillmere-anigif<N>, libquillmere-anigif-dev and
#     (with the Designer plugin built) quillmere-designer-plugin; each holds
#     exactly its install components under /usr plus its copyright and
#     changelog, depends on what it needs (ours at the exact version), and
#     lintian finds no error and no warning in any of them.
# Usage: scripts/package_check.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath "${1:-build}")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "package_check: $*" >&2; exit 1; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD_DIR/CMakeCache.txt"; }

EXPECTED="bin/anigif
bin/quillmere
libexec/xscreensaver/quillmere -> ../../bin/quillmere
share/applications/screensavers/quillmere.desktop
share/man/man1/anigif.1.gz
share/man/man1/quillmere.1.gz
share/xscreensaver/config/quillmere.xml"

# Files and links under $1, relative, links with their targets.
listing() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort | while read -r f; do
    if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f"; fi
  done)
}

cmake --install "$BUILD_DIR" --component Saver --prefix "$WORK/prefix" >"$WORK/install.log"
GOT=$(listing "$WORK/prefix")
if [ "$GOT" != "$EXPECTED" ]; then
  diff <(echo "$EXPECTED") <(echo "$GOT") >&2 || true
  fail "cmake --install put other files than expected (diff above: < expected, > installed)"
fi
# Outside /usr the settings file stays in the prefix; the install says how xscreensaver finds it.
grep -q "ln -sf $WORK/prefix/share/xscreensaver/config/quillmere.xml /usr/share/xscreensaver/config/quillmere.xml" \
  "$WORK/install.log" || fail "the install does not say how to link the settings file for xscreensaver"
[ "$(readlink /usr/share/xscreensaver/config/quillmere.xml 2>/dev/null || true)" != \
  "$WORK/prefix/share/xscreensaver/config/quillmere.xml" ] || fail "an install into a prefix wrote outside it"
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
  gzip -t "$WORK/prefix/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
  if command -v man >/dev/null; then
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$WORK/prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null) ||
      fail "man $page.1 does not format"
    [ -z "$out" ] || fail "man $page.1: $out"
  fi
done
echo "package_check: cmake --install: the $(echo "$EXPECTED" | wc -l) expected files, nothing else"

command -v cpack >/dev/null || fail "cpack is missing"
for tool in dpkg-deb file lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/setup.sh)"
done
(cd "$WORK" && cpack -G DEB -B "$WORK/deb" --config "$BUILD_DIR/CPackConfig.cmake" >"$WORK/cpack.log") ||
  { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }

VERSION=$(cache CMAKE_PROJECT_VERSION)
MAJOR=${VERSION%%.*}
LIB=libquillmere-anigif$MAJOR
MAINTAINER=$(cache QM_MAINTAINER)
declare -A COMPONENT=([quillmere]=Saver [$LIB]=AniGif [libquillmere-anigif-dev]=AniGifDevel)
if [ -f "$BUILD_DIR/designer/libquillmere_anigif_designer.so" ]; then
  COMPONENT[quillmere-designer-plugin]=AniGifDesigner
fi
debs=$(cd "$WORK/deb" && ls ./*.deb | sed 's|^\./||' | sort)
want=$(for p in "${!COMPONENT[@]}"; do echo "${p}_${VERSION}_$(dpkg --print-architecture).deb"; done | sort)
[ "$debs" = "$want" ] || fail "cpack made $(echo $debs), not $(echo $want)"

# Each package: its component's files under /usr, its copyright and changelog; Debian's fields.
field() { dpkg-deb -f "$WORK/deb/$1"_*.deb "$2"; }
for pkg in "${!COMPONENT[@]}"; do
  deb=$(ls "$WORK/deb/${pkg}"_*.deb)
  rm -rf "$WORK/c"
  cmake --install "$BUILD_DIR" --component "${COMPONENT[$pkg]}" --prefix "$WORK/c" >/dev/null
  expected=$( (listing "$WORK/c"; printf 'share/doc/%s/changelog.gz\nshare/doc/%s/copyright\n' "$pkg" "$pkg") | sort)
  got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1=$2=$3=$4=$5=""; sub(/^ +/, ""); sub(/^\.\/usr\//, ""); print }' | sort)
  [ "$got" = "$expected" ] || { diff <(echo "$expected") <(echo "$got") >&2 || true; fail "$pkg holds other files than its component"; }
  [ "$(field "$pkg" Maintainer)" = "$MAINTAINER" ] || fail "$pkg: Maintainer is not $MAINTAINER"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$pkg/copyright" | head -n1 |
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "$pkg: the copyright file is not machine-readable"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$pkg/changelog.gz" | gzip -dc | head -n1 |
    grep -qF "quillmere ($VERSION) " || fail "$pkg: the changelog does not start with $VERSION"
  echo "package_check: $(basename "$deb"): $(echo "$got" | wc -l) files"
  echo "  Depends: $(field "$pkg" Depends)"
done

# The -dev package: the widget's three headers, none of the control's own; the library: no symbol of
# the clock's forms runtime or of the bag codec among its exports.
headers=$(dpkg-deb -c "$WORK/deb/libquillmere-anigif-dev"_*.deb | awk '{ print $NF }' | grep '\.h$' | sed 's|^\./usr/include/||' | sort)
[ "$headers" = "$(printf 'quillmere/anigif_export.h\nquillmere/anigif_widget.h\nquillmere/control/qt/anigif_widget.h')" ] ||
  fail "libquillmere-anigif-dev holds other headers than the widget's three: $(echo $headers)"
rm -rf "$WORK/x"
dpkg-deb -x "$WORK/deb/${LIB}"_*.deb "$WORK/x"
so=$(find "$WORK/x" -name 'libquillmere-anigif.so.*' -type f | head -n1)
exports=$(nm -DC --defined-only "$so")
! grep -E 'qm::forms::|SerializeBag|DeserializeBag' <<<"$exports" >/dev/null ||
  fail "$LIB exports the forms runtime or the bag codec"
echo "package_check: $LIB exports $(grep -c 'qm::' <<<"$exports") qm:: symbols; the -dev package holds 3 headers"

# Dependencies: each library the program or plugin uses, ours at the exact version; the saver
# links the control in and does not need the library package.
needs() { # package, what its Depends must name
  local depends
  depends=$(field "$1" Depends)
  shift
  for d in "$@"; do
    grep -qF -- "$d" <<<", $depends," || fail "$pkg does not depend on '$d': $depends"
  done
}
pkg=quillmere needs quillmere libqt6widgets6 libqt6gui6 libgif7 libc6
# X's client library only where the saver was built with X support.
if readelf -d "$BUILD_DIR/clock/quillmere" | grep -q 'NEEDED.*libxcb\.so'; then
  pkg=quillmere needs quillmere libxcb1
fi
! grep -q libquillmere <<<"$(field quillmere Depends)" || fail "quillmere depends on the library it links in"
field quillmere Recommends | grep -q 'qt6-wayland' || fail "quillmere does not recommend qt6-wayland"
pkg=$LIB needs "$LIB" libqt6widgets6 libgif7 libstdc++6
pkg=libquillmere-anigif-dev needs libquillmere-anigif-dev "$LIB (= $VERSION)" qt6-base-dev
if [ -n "${COMPONENT[quillmere-designer-plugin]:-}" ]; then
  pkg=quillmere-designer-plugin needs quillmere-designer-plugin "$LIB (= $VERSION)" libqt6designer6
fi
# The library: its shlibs entry binds programs to this exact version, and dpkg's trigger runs ldconfig.
dpkg-deb -I "$WORK/deb/${LIB}"_*.deb shlibs | grep -qx "libquillmere-anigif $MAJOR $LIB (= $VERSION)" ||
  fail "$LIB: no shlibs entry for libquillmere-anigif.so.$MAJOR"
dpkg-deb -I "$WORK/deb/${LIB}"_*.deb triggers | grep -qx 'activate-noawait ldconfig' || fail "$LIB: no ldconfig trigger"
echo "package_check: dependencies, shlibs and trigger as expected"

# lintian: no error, no warning, in a build fit to ship (a sanitized one is not).
if [ "$(cache QM_SANITIZE)" = ON ] || [ "$(cache QM_FUZZ)" = ON ]; then
  echo "package_check: sanitized build: lintian left out"
  exit 0
fi
root=()
[ "$(id -u)" -ne 0 ] || root=(--allow-root)
lintian "${root[@]}" --tag-display-limit 0 "$WORK"/deb/*.deb >"$WORK/lintian.log" 2>&1 || true
cat "$WORK/lintian.log"
! grep -E '^[EW]: ' "$WORK/lintian.log" >/dev/null || fail "lintian reports errors or warnings (above)"
! grep -E '^(internal error|.*Traceback|Unknown option)' "$WORK/lintian.log" >/dev/null || fail "lintian did not run"
echo "package_check: lintian: no error, no warning in $(echo "$debs" | wc -l) packages"
