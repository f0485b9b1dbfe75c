/*
 * Converts between OLE colours (0x00BBGGRR, or 0x800000nn for system colour nn) and 0x00RRGGBB.
 */
#include <array>

#include "host/control_surface.h"

namespace qm {

uint32_t SysColorRgb(uint32_t index) {
  // The classic default scheme, indexed by system colour number.
  static constexpr std::array<uint32_t, 31> kScheme = {
      0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
      0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
      0xE3E3E3, 0x000000, 0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x0078D7, 0xF0F0F0};
  // An index past the 31 entries gives black.
  return index < kScheme.size() ? kScheme[index] : 0;
}

uint32_t OleToRgb(uint32_t oleColor) {
  // Only the low byte picks the system colour: 0x80000005 gives entry 5, 0xFFFFFF.
  if (oleColor & 0x80000000u) return SysColorRgb(oleColor & 0xFFu);
  // Swaps the red and blue bytes: 0x00112233 becomes 0x00332211.
  return ((oleColor & 0xFFu) << 16) | (oleColor & 0xFF00u) | ((oleColor >> 16) & 0xFFu);
}

uint32_t RgbToOle(uint32_t rgb) { return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu); }

}  // namespace qm
