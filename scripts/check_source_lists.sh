#!/usr/bin/env bash
# Every tracked .cpp is compiled by some target of the build in BUILD_DIR (its compile database). The
# targets name their files one by one, so a file left out of its list would otherwise go unbuilt (a test
# file, unrun) without a word. Folders this configuration does not build are named after BUILD_DIR.
#   scripts/check_source_lists.sh BUILD_DIR [FOLDER/ ...]
# Exit 77 (skipped) outside a git checkout.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
cd "$(dirname "$0")/.."
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check_source_lists: not a git checkout, nothing to compare"
  exit 77
fi
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "check_source_lists: no $db" >&2
  exit 2
fi
missing=0
while IFS= read -r -d '' file; do
  # The package test's consumer is a project of its own, built against the installed package.
  for unbuilt in tests/package/consumer/ "$@"; do
    [[ $file == "$unbuilt"* ]] && continue 2
  done
  if ! grep -qF "\"file\": \"$PWD/$file\"" "$db"; then
    echo "check_source_lists: $file is in no target's list"
    missing=1
  fi
done < <(git ls-files -z '*.cpp')
[ "$missing" = 0 ] && echo "check_source_lists: every tracked .cpp is built"
exit "$missing"
