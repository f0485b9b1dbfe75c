// --gif FILE: the form's animated picture shows a GIF file instead of the
// built-in animation.
#pragma once

#include <QString>

#include <functional>

namespace qm {

class MainFrm;

// What became of a --gif load: an empty reason when the file shows, else why
// it was refused ("no such file", "not a regular file", "not a GIF ...").
using GifLoadDone = std::function<void(const QString& reason)>;

// Starts loading `fileName` into the form's picture control: the file is read
// and parsed on a pool thread while the event loop runs, and the control
// keeps the built-in animation until the load ends. `done` runs then, on the
// UI thread; when the file cannot be shown the control has the built-in
// animation back.
void LoadGifFile(MainFrm& frm, const QString& fileName, GifLoadDone done);

// True while a load started by LoadGifFile has not ended.
bool GifFileLoading(MainFrm& frm);

// The one line printed when a --gif file is refused.
QString GifFallbackMessage(const QString& fileName, const QString& reason);

}  // namespace qm
