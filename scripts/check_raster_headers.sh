#!/usr/bin/env bash
# The raster layer's headers stack one way: surface.h and cpu_features.h at the bottom include nothing
# of render/, the internal raster_*.h build on surface.h, and raster.h (the blits) sits on top, so no
# header includes one that includes it back.
#   scripts/check_raster_headers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bad=0
for h in render/surface.h render/cpu_features.h; do
  if grep -Hn '^#include "render/' "$h"; then
    echo "check_raster_headers: $h is the bottom of the raster layer and includes none of render/"
    bad=1
  fi
done
for h in render/raster_*.h; do
  if grep -Hn '^#include "render/raster\.h"' "$h"; then
    echo "check_raster_headers: $h includes raster.h, which builds on it; include render/surface.h"
    bad=1
  fi
done
[ "$bad" = 0 ] && echo "check_raster_headers: the raster headers include only downwards"
exit "$bad"
