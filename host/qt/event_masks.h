// Mouse and modifier masks of a Qt event, in the encoding the control's
// events and the forms' handlers take.
#pragma once

#include <QtCore/qnamespace.h>
#include <cstdint>

namespace qm {

int16_t ButtonMask(Qt::MouseButtons buttons);
int16_t ShiftMask(Qt::KeyboardModifiers modifiers);

}  // namespace qm
