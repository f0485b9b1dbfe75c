#include "clock/gif_option.h"

#include <memory>

#include "clock/main_frm.h"
#include "clock/uc_properties.h"
#include "control/ucanigif.h"
#include "quillmere/anigif_widget.h"

namespace qm {

void LoadGifFile(MainFrm& frm, const QString& fileName, GifLoadDone done) {
  auto* uc = qobject_cast<UcAniGifWidget*>(frm.uc);
  if (!uc) {
    if (done) done(QStringLiteral("the form has no picture control"));
    return;
  }
  // Lives until the load ends; its connections go with it.
  auto* watch = new QObject(uc);
  auto reason = std::make_shared<QString>();
  QObject::connect(uc, &UcAniGifWidget::error, watch, [reason, fileName](UcAniGifWidget::LoadError, const QString& m) {
    // The widget's message names the file first: "FILE: reason".
    const QString named = fileName + QStringLiteral(": ");
    *reason = m.startsWith(named) ? m.mid(named.size()) : m;
  });
  QObject::connect(uc, &UcAniGifWidget::loadFinished, watch, [uc, watch, reason, done = std::move(done)](bool ok) {
    watch->deleteLater();
    QObject::disconnect(uc, nullptr, watch, nullptr);
    ucAniGIF& control = uc->control();
    const bool shown = ok && control.FrameCount() > 0;
    // A refused stream leaves the control empty: restore what the form stores.
    if (!shown && control.FrameCount() == 0) control.UserControl_ReadProperties(UcStoredProperties());
    if (done) done(shown ? QString() : reason->isEmpty() ? QStringLiteral("no usable frame in the GIF") : *reason);
  });
  uc->loadFileAsync(fileName);
}

bool GifFileLoading(MainFrm& frm) {
  auto* uc = qobject_cast<UcAniGifWidget*>(frm.uc);
  return uc && uc->isLoading();
}

QString GifFallbackMessage(const QString& fileName, const QString& reason) {
  return QStringLiteral("quillmere: cannot show '%1' (%2); showing the built-in animation").arg(fileName, reason);
}

}  // namespace qm
