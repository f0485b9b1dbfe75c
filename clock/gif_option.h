// --gif FILE: the form's animated picture shows a GIF file instead of the
// built-in animation.
#pragma once

#include <QString>

namespace qm {

class MainFrm;

// Loads `fileName` into the form's picture control through its file source.
// When the file cannot be shown, the control gets the built-in animation
// back and the result is false.
bool ShowGifFile(MainFrm& frm, const QString& fileName);

// The one line printed when ShowGifFile fails.
QString GifFallbackMessage(const QString& fileName);

}  // namespace qm
