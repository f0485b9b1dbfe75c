/*
 * Only when the user left the integration variable unset does UseRasterOnly set it to none and
 * install a filter; the filter drops just the Wayland category's two notices about the missing
 * integration and passes every other message on.
 */
#include "clock/raster_only.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace qm {

namespace {

constexpr char kVariable[] = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";

QtMessageHandler previous = nullptr;

void DropNoIntegration(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // What the Wayland plugin says about the integration we asked it to leave out.
  if (context.category && std::strcmp(context.category, "qt.qpa.wayland") == 0 &&
      (text.startsWith(QLatin1String("Failed to load client buffer integration")) ||
       text.startsWith(QLatin1String("Available client buffer integrations"))))
    return;
  if (previous) {
    previous(type, context, text);
    return;
  }
  // With no earlier handler, the message is printed on standard error as qFormatLogMessage formats
  // it.
  std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
}

}  // namespace

void UseRasterOnly() {
  if (qEnvironmentVariableIsSet(kVariable)) return;
  qputenv(kVariable, QByteArrayLiteral("none"));
  previous = qInstallMessageHandler(DropNoIntegration);
}

}  // namespace qm
