// Switch between the raster layer's fast paths and its plain reference loop.
// Both give bit-identical results; the switch exists so that tests can run
// every blit both ways and compare.
#pragma once

namespace qm::render {

// On by default. Off: every blit runs the per-pixel reference loop.
void SetRasterFastPaths(bool enabled);
bool RasterFastPaths();

}  // namespace qm::render
