#include "clock/gif_option.h"

#include <QFile>

#include "clock/main_frm.h"
#include "clock/uc_properties.h"
#include "control/qt/anigif_widget.h"

namespace qm {

bool ShowGifFile(MainFrm& frm, const QString& fileName) {
  auto* uc = qobject_cast<UcAniGifWidget*>(frm.uc);
  if (!uc) return false;
  ucAniGIF& control = uc->control();
  if (control.LoadAnimatedGIF_File(QFile::encodeName(fileName).toStdString()) && control.FrameCount() > 0) return true;
  // A refused stream leaves the control empty: restore what the form stores.
  control.UserControl_ReadProperties(UcStoredProperties());
  return false;
}

QString GifFallbackMessage(const QString& fileName) {
  return QStringLiteral(
             "quillmere: cannot show '%1' (missing, unreadable or not a GIF); showing the built-in animation")
      .arg(fileName);
}

}  // namespace qm
