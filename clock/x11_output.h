// Shows the picture control's paints straight in its native window on an X
// server: whole rows of a shared-memory image of the window's size, put with
// MIT-SHM. A put of whole rows of the shared image is a plain copy for the
// server; a part of a wider image (Qt's top-level backing store) is not.
#pragma once

#include <QWidget>
#include <memory>

#include "control/qt/anigif_widget.h"

namespace qm {

// The output for `window` (a native window on the xcb platform), or null
// when there is none: another platform, no MIT-SHM, a server on another
// machine, or pixels of a layout other than 32-bit 0xRRGGBB.
std::unique_ptr<UcAniGifWidget::DirectOutput> MakeX11Output(QWidget& window);

}  // namespace qm
