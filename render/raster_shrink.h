// The filtering stretch when an axis shrinks by more than 2:1: every
// destination pixel averages a box of source pixels. Same taps, weights and
// two-stage rounding as the reference loop, so the pixels are identical; the
// taps of each pixel are read as one window of source pixels, several at a
// time. The loops are rows of the fast-path table (raster_paths.cpp).
#pragma once

namespace qm::render {

// On by default; off, shrinking blits take the general filter loops (for
// benchmarks and tests that compare the two).
void SetShrinkFastPath(bool enabled);
bool ShrinkFastPath();
// On by default: 256-bit registers where the processor has them. Off: the
// 128-bit loops everywhere (so that tests run both on any machine).
void SetShrinkWideRegisters(bool enabled);

}  // namespace qm::render
