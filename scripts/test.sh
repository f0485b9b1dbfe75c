#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
QM_BUILD_DIR=build bash scripts/build.sh -DQM_WERROR=ON
cd build
ctest --output-on-failure -j"$(nproc)"
