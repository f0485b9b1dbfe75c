// The saver draws with the raster engine alone. On Wayland the toolkit still
// sets up its EGL client buffer integration at start (the widget stack asks
// whether OpenGL is there), which loads the system's GL driver: some 50 MB
// resident (a software driver brings a compiler) for nothing drawn with it.
#pragma once

namespace qm {

// Before the application object: unless the user chose a client buffer
// integration (QT_WAYLAND_CLIENT_BUFFER_INTEGRATION), asks for none, and
// keeps the toolkit's two lines saying there is none off standard error.
// Nothing changes on X.
void UseRasterOnly();

}  // namespace qm
