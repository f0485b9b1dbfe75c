#include "tools/anigif/qt_messages.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace anigif {
namespace {

const char* g_what = "";
QString g_lastWarning;

void Held(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    if (type == QtWarningMsg || type == QtCriticalMsg) g_lastWarning = message;
    return;
  }
  // The warning before the end names the cause ("could not connect to
  // display :1"); the fatal text itself is a paragraph of advice.
  QString reason = g_lastWarning.isEmpty() ? message : g_lastWarning;
  reason = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
  std::fprintf(stderr, "anigif: %s (%s)\n", g_what, reason.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(2);
}

}  // namespace

void HoldQtMessages(const char* what) {
  g_what = what;
  qInstallMessageHandler(Held);
}

void ReleaseQtMessages() { qInstallMessageHandler(nullptr); }

}  // namespace anigif
