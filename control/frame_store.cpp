/*
 * Finds the slot holding a frame, or picks one for a frame not held: the first empty slot, else
 * the one whose frame shows again last from the current frame.
 */
#include "control/frame_store.h"

#include <algorithm>

namespace qm {

int32_t FrameStore::SlotOf(int32_t frame) const {
  for (size_t s = 0; s < slotFrame.size(); ++s)
    if (slotFrame[s] == frame) return static_cast<int32_t>(s);
  return -1;
}

int32_t FrameStore::SlotFor(int32_t current, int32_t frameCount) const {
  int32_t best = 0;
  int64_t bestDistance = -1;
  for (size_t s = 0; s < slotFrame.size(); ++s) {
    const int32_t f = slotFrame[s];
    if (f == 0) return static_cast<int32_t>(s);
    // How many ticks from now the frame is shown again.
    const int64_t distance = f == current ? -1 : ((int64_t{f} - current) % frameCount + frameCount) % frameCount;
    // With frameCount 5 and current 4, frame 2 is ((2-4)%5+5)%5 = 3 ticks away; current scores -1,
    // so it is picked only when every other slot scores no higher, as with a single slot.
    if (distance > bestDistance) {
      bestDistance = distance;
      best = static_cast<int32_t>(s);
    }
  }
  return best;
}

void FrameStore::Forget() { std::fill(slotFrame.begin(), slotFrame.end(), 0); }

}  // namespace qm
