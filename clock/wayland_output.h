// Shows the picture control's paints straight in its native window on a
// Wayland compositor: the window's own surface (a subsurface of the form's)
// gets shared-memory buffers of its size, and each paint copies only its
// parts into a free buffer and commits them with their damage alone. A
// buffer the compositor still reads is left to it; the next free one is
// brought up to date by copying what changed since it was last shown.
// Used only when QM_WAYLAND_DIRECT_OUTPUT=1 (see docs/wayland.md).
#pragma once

#include <QWidget>
#include <memory>

#include "quillmere/anigif_widget.h"

namespace qm {

// The output for `window` (a native window on the wayland platform), or null
// when there is none: another platform, not asked for, or a build without
// Wayland's client library.
std::unique_ptr<UcAniGifWidget::DirectOutput> MakeWaylandOutput(QWidget& window);

}  // namespace qm
