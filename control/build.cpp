// Frame build: every frame decoded once into the 8-bit strip of indices.
#include <algorithm>
#include <cstring>
#include <limits>

#include "control/ucanigif.h"
#include "gif/picture_decoder.h"
#include "render/compose_plan.h"
#include "render/frame_stream.h"

namespace qm {

bool ucAniGIF::CreateCompositeSurface(bool withMask) {
  const int32_t gw = s_.g.Info.GifWidth;
  const int32_t gh = std::abs(s_.g.Info.GifHeight);
  s_.Composite = render::Surface::Create(gw, gh, 24);
  if (!s_.Composite) return false;
  if (withMask) {
    s_.Mask = render::Surface::Create(gw, gh, 1);
    if (!s_.Mask) return false;
    const uint32_t bw[2] = {0x000000, 0xFFFFFF};
    s_.Mask->SetColorTable(0, 2, bw);
  }
  return true;
}

bool ucAniGIF::BuildFrames(bool firstPass) {
  const int32_t n = s_.g.FrameCount();
  if (n < 1) return false;
  if (!firstPass) {
    if (n != 1 && s_.Strip) {
      uint32_t ramp[256];
      for (uint32_t i = 0; i < 256; ++i) ramp[i] = i;
      s_.Strip->SetColorTable(0, 256, ramp);
    }
    s_.g.ColorTables.Stamp = -1;
    for (int32_t i = 2; i <= n; ++i) BuildFrame(i);
    FinishBuild();
    return true;
  }

  const bool userMode = IsUserMode();
  const render::ComposePlan plan = render::PlanComposition(s_.g, userMode);
  if (plan.composite && !CreateCompositeSurface(plan.mask)) return false;

  // The strip: every frame side by side, indices in an 8-bit surface whose
  // table starts as the identity ramp.
  if (plan.stripWidth > std::numeric_limits<int32_t>::max() || plan.stripHeight > std::numeric_limits<int32_t>::max())
    return false;
  s_.Strip = render::Surface::Create(static_cast<int32_t>(plan.stripWidth), static_cast<int32_t>(plan.stripHeight), 8);
  if (!s_.Strip) return false;
  {
    uint32_t ramp[256];
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = i;
    s_.Strip->SetColorTable(0, 256, ramp);
  }
  if (plan.anyTransparent || plan.anyRestores || plan.mask) s_.MaskColorTable.assign(256, 0);

  if (!render::PrepareFrameStream(s_.g, s_.FrameGif)) return false;
  s_.g.ColorTables.Stamp = -1;
  BuildFrame(1);
  s_.CurrentFrame = 1;

  if (userMode) {
    const uint64_t generation = loadGeneration_;
    std::shared_ptr<bool> alive = alive_;
    UserControl_Resize();
    if (!*alive || generation != loadGeneration_) return true;
    if (s_.DelayMode == 0) {
      BuildFrames(false);
    } else if (n == 1) {
      FinishBuild();
    } else {
      MirrorFrames(0, true, false);
      s_.MirrorFlags |= 32;
      if (!SetFrameTimer(true, true)) FinishBuild();
    }
  } else {
    const int32_t saved = s_.StretchFlags;
    s_.StretchFlags = 4;
    std::shared_ptr<bool> alive = alive_;
    UserControl_Resize();
    if (!*alive) return true;
    s_.StretchFlags = saved;
    FinishBuild();
  }
  return true;
}

void ucAniGIF::BuildFrame(int32_t i) {
  gif::FrameInfo& f = s_.g.Frames[i];
  const size_t length = render::AssembleFrameStream(s_.g, i, s_.FrameGif);
  const int32_t column = i == 1 ? 0 : s_.g.Frames[i - 1].Width + s_.g.Frames[i - 1].BlockPos;
  f.BlockPos = column;
  s_.FramesBuilt = std::max(s_.FramesBuilt, i);
  if (length == 0 || !s_.Strip) return;  // refused frame: its strip area stays index 0
  // The strip is bottom-up: picture line 0 is the last row in memory.
  const int32_t w = std::min(f.Width, s_.Strip->Width() - column);
  const int32_t h = std::min(f.Height, s_.Strip->Height());
  if (w < 1 || h < 1) return;
  uint8_t* topLeft = s_.Strip->Line(0) + column;
  const ptrdiff_t step = -static_cast<ptrdiff_t>(s_.Strip->Stride());
  if (!gif::DecodeFirstImageInto(s_.FrameGif.data(), length, topLeft, step, w, h)) {
    // A refused frame shows index 0 throughout, not the rows decoded before
    // the decoder gave up.
    for (int32_t y = 0; y < h; ++y) std::memset(topLeft + y * step, 0, static_cast<size_t>(w));
  }
}

void ucAniGIF::FinishBuild() {
  s_.FrameGif.clear();
  s_.FrameGif.shrink_to_fit();
  s_.g.BitValues.clear();
  s_.g.ImageSpans.Clear();
  const bool userMode = IsUserMode();
  MirrorFrames(0, !userMode, false);
  if (!userMode) return;
  s_.g.GifBytes.clear();
  s_.g.GifBytes.shrink_to_fit();
  if (s_.DelayMode & 2) {
    RaiseFrameChanged(1, false);
    return;
  }
  s_.LoopsRemaining = s_.g.Info.Loops;
  SetFrameTimer(true, false);
}

}  // namespace qm
