// Saved properties: read and write orders, conversions and defaults.
#include <limits>

#include "control/ucanigif.h"
#include "host/error.h"
#include "host/surface_rules.h"
#include "render/mirror.h"

namespace qm {

using render::kMirrorFirstFrameMarker;

void ucAniGIF::UserControl_ReadProperties(const PropertyBag& bag) {
  // Values go straight into their fields, without the property checks. A
  // value the surface refuses (a pointer kind or colour it does not know)
  // leaves its setting as it was and the read goes on.
  ByteArray gifBytes = ToBytes(bag.Read("GIF", ByteArray{1, SavedGifBytes()}));
  // The stream's first byte sits at index 1: bytes before it are not part of it.
  if (gifBytes.lowerBound < 1) {
    const size_t skip = static_cast<size_t>(1 - static_cast<int64_t>(gifBytes.lowerBound));
    gifBytes.bytes.erase(gifBytes.bytes.begin(),
                         gifBytes.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(skip, gifBytes.bytes.size())));
  }
  HandOverBytes();
  s_.g.GifBytes = std::move(gifBytes.bytes);
  s_.MinFrameDelay = ToInt16(bag.Read("Delay", static_cast<int16_t>(s_.MinFrameDelay)));
  s_.StretchFlags = ToInt32(bag.Read("Stretch", int32_t{1}));
  // The stored number as it is; only -1 reads as the default.
  const int32_t delayMode = ToInt32(bag.Read("DelayLoad", int32_t{1}));
  s_.DelayMode = delayMode == -1 ? DelayAnimationMode::BuildInBackground : static_cast<DelayAnimationMode>(delayMode);
  s_.MirrorFlags = ToInt32(bag.Read("Mirror", int32_t{0})) & ~kMirrorFirstFrameMarker;
  surface_.SetEnabled(ToBool(bag.Read("Enabled", true)));
  surface_.SetMouseIcon(ToPicture(bag.Read("MouseIcon", PicturePtr{})));
  surface_.SetMousePointer(ToInt16(bag.Read("MousePointer", int32_t{0})));
  surface_.SetBackColor(static_cast<uint32_t>(ToInt32(bag.Read("BkgFill", static_cast<int32_t>(kDefaultBackColor)))));
  s_.BackStyle = ToInt32(bag.Read("BkgUsed", int32_t{0}));
  s_.SteppedDelay = ToInt32(bag.Read("StepDelay", int32_t{0}));
  s_.OffsetX = ToInt32(bag.Read("OffsetX", int32_t{0}));
  s_.OffsetY = ToInt32(bag.Read("OffsetY", int32_t{0}));
  std::shared_ptr<bool> alive = alive_;
  if (LoadGifBytes() != 0 && *alive) {
    // The rule of the Loops property: a negative count is its magnitude, and
    // the one without a magnitude is refused, leaving the GIF's own count.
    const int32_t loops = ToInt32(bag.Read("Loops", int16_t{0}));
    if (loops == std::numeric_limits<int32_t>::min()) throw ControlError(ErrorCode::Overflow, "ReadProperties");
    s_.g.Info.Loops = loops < 0 ? -loops : loops;
    s_.LoopsRemaining = s_.g.Info.Loops;
  }
}

const std::vector<uint8_t>& ucAniGIF::SavedGifBytes() const {
  return savesSharedBytes_ && s_.g.GifBytes.empty() && pixels_.Shared() ? pixels_.StreamBytes() : s_.g.GifBytes;
}

void ucAniGIF::UserControl_WriteProperties(PropertyBag& bag) const {
  bag.Write("GIF", ByteArray{1, SavedGifBytes()}, std::nullopt);
  bag.Write("Delay", static_cast<int16_t>(s_.MinFrameDelay), int16_t{50});
  bag.Write("Stretch", s_.StretchFlags, int32_t{1});
  bag.Write("Loops", s_.g.Info.Loops, int16_t{0});
  bag.Write("DelayLoad", static_cast<int32_t>(s_.DelayMode), int32_t{1});
  bag.Write("Mirror", s_.MirrorFlags & ~kMirrorFirstFrameMarker, int32_t{0});
  bag.Write("MouseIcon", surface_.MouseIcon(), PicturePtr{});
  bag.Write("MousePointer", surface_.MousePointer(), int32_t{0});
  bag.Write("Enabled", surface_.Enabled(), true);
  bag.Write("OffsetX", s_.OffsetX, int32_t{0});
  bag.Write("OffsetY", s_.OffsetY, int32_t{0});
  bag.Write("BkgFill", static_cast<int32_t>(surface_.BackColor()), static_cast<int32_t>(kDefaultBackColor));
  bag.Write("BkgUsed", s_.BackStyle, int32_t{0});
  bag.Write("StepDelay", s_.SteppedDelay, int32_t{0});
}

}  // namespace qm
