/*
 * Range checks that every surface uses for back colours and mouse pointers.
 */
#include "host/surface_rules.h"

namespace qm {

// Refused when the top bit and any of bits 8 through 30 are set.
bool IsAcceptedBackColor(uint32_t oleColor) { return !((oleColor & 0x80000000u) && (oleColor & 0x7FFFFF00u)); }

bool IsKnownMousePointer(int32_t pointer) { return (pointer >= 0 && pointer <= 15) || pointer == kCustomMousePointer; }

}  // namespace qm
