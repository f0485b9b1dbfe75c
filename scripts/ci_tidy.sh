#!/usr/bin/env bash
# The tree's layout (.clang-format, every tracked C++ file) and clang-tidy with the checks of .clang-tidy
# over the product sources (not tests, benchmarks or fuzz targets), through the compile database of an
# existing build (build/ or $QM_BUILD_DIR). Any difference or finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QM_BUILD_DIR:-build}
start=$(date +%s)
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "ci_tidy: layout clean after $(( $(date +%s) - start )) s"
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "ci_tidy: no $BUILD_DIR/compile_commands.json: build first" >&2
  exit 2
fi
# Compiler warnings are the build's to report (GCC, -Werror); clang's differ (its -Wconversion takes in
# sign conversions), so they are silenced here and only the tidy checks count.
run-clang-tidy -p "$BUILD_DIR" -j"$(nproc)" -quiet -extra-arg=-w "^$PWD/(gif|render|control|host|clock|tools)/"
echo "ci_tidy: clang-tidy clean after $(( $(date +%s) - start )) s"
