// Shows the picture control's paints straight in its native window on an X
// server: each paint's part as a shared-memory image of its own size, put
// whole with MIT-SHM. A whole shared image (or whole rows of it) is a plain
// copy for the server; a part of a wider one (Qt's top-level backing store
// is the screen's width) is clipped and copied through a scratch pixmap.
#pragma once

#include <QWidget>
#include <memory>

#include "quillmere/anigif_widget.h"

namespace qm {

// The output for `window` (a native window on the xcb platform), or null
// when there is none: another platform, no MIT-SHM (or QT_XCB_NO_MITSHM
// set), a server on another machine, or pixels other than 32-bit 0xRRGGBB.
std::unique_ptr<UcAniGifWidget::DirectOutput> MakeX11Output(QWidget& window);

}  // namespace qm
