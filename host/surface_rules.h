// What every control surface accepts for the properties it keeps for the
// control: the widget, the headless surface and the test surface all ask here.
#pragma once

#include <cstdint>

namespace qm {

// The back colour a surface starts with: system colour 15, the button face.
inline constexpr uint32_t kDefaultBackColor = 0x8000000Fu;

// An OLE colour a surface takes: any 0x00BBGGRR, or a system colour
// 0x800000nn. Other values with the top bit set name nothing and are refused.
bool IsAcceptedBackColor(uint32_t oleColor);

// The mouse pointer kinds a surface knows: 0 (default) to 15, and 99 (the
// custom icon).
inline constexpr int32_t kCustomMousePointer = 99;
bool IsKnownMousePointer(int32_t pointer);

}  // namespace qm
