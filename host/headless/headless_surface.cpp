/*
 * Back colour and mouse pointer are stored only when the surface rules accept them; otherwise
 * false, keeping the old value.
 */
#include "host/headless/headless_surface.h"

namespace qm {

bool HeadlessSurface::SetBackColor(uint32_t oleColor) {
  if (!IsAcceptedBackColor(oleColor)) return false;
  backColor_ = oleColor;
  return true;
}

bool HeadlessSurface::SetMousePointer(int32_t pointer) {
  if (!IsKnownMousePointer(pointer)) return false;
  pointer_ = static_cast<int16_t>(pointer);
  return true;
}

}  // namespace qm
