// The loops behind the rows of the fast-path table (raster_paths.cpp).
// Internal to render/.
#pragma once

#include "render/raster_blit.h"

namespace qm::render::raster {

// One tap per destination pixel, SB-bit source onto a DB-bit target, any op
// (raster_nearest.cpp). Instantiated for a palette source onto any target
// and a true-colour source onto a true-colour target.
template <int SB, int DB>
void NearestPath(const BlitJob& job);

// Any colour source onto a 24- or 32-bit target, any taps (raster_filter_paths.cpp).
void FilteredColourPath(const BlitJob& job);

// Masked paints onto a 32-bit target (raster_filter_paths.cpp).
// With one tap per pixel: the mask blit, then the colour blit, each through the table.
void MaskedTwoBlitsPath(const BlitJob& job);
// A grey mask and a colour source, each pixel's taps horizontal neighbours:
// the mask filtered in the colours' spare channel, one filter for both.
bool MaskedSharedFilterFits(const BlitJob& job);
void MaskedSharedFilterPath(const BlitJob& job);
// Any taps: both sources filtered side by side, combined in one pass.
void MaskedFilteredPath(const BlitJob& job);

// Shrinking by more than 2:1 on some axis, with or without a mask, onto a
// 24- or 32-bit target: each pixel's box read as one window (raster_shrink.cpp).
bool ShrinkFits(const BlitJob& job);
void ShrinkPath(const BlitJob& job);

}  // namespace qm::render::raster
