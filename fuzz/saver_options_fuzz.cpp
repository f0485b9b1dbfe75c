// Any argument vector and XSCREENSAVER_WINDOW value through the screen
// saver's option parser: nothing may crash, and what it answers must hold
// together. An accepted set of options written back as a plain command line
// parses to the same outcome; an error is one non-empty line and carries no
// outcome; a window target has a window id and nothing else has one; every
// window id it accepts reads back in decimal and in hex.
//
// Input: a flag byte (bit 0: XSCREENSAVER_WINDOW is set; bit 1: write the
// options back in their --name=value form), then strings separated by NUL
// bytes: the variable's value first when it is set, then the arguments.
// fuzz/saver_options.dict holds the words the parser looks for; an empty
// corpus directory given first on the command line is filled with seeds.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "clock/saver_options.h"
#include "fuzz/seeds/seed_files.h"

namespace {

using qm::SaverOptions;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

bool Same(const SaverOptions& a, const SaverOptions& b) {
  return a.action == b.action && a.target == b.target && a.windowId == b.windowId && a.gifFile == b.gifFile &&
         a.error == b.error;
}

// The command line that asks for o (run only) with nothing in the environment.
QStringList WrittenBack(const SaverOptions& o, bool joined) {
  QStringList args;
  if (!o.gifFile.isEmpty()) {
    if (joined)
      args << QStringLiteral("--gif=") + o.gifFile;
    else
      args << QStringLiteral("-gif") << o.gifFile;
  }
  if (o.target == SaverOptions::Target::Window) {
    const QString id = joined ? QString::number(o.windowId) : QStringLiteral("0x") + QString::number(o.windowId, 16);
    if (joined)
      args << QStringLiteral("--window-id=") + id;
    else
      args << QStringLiteral("--window-id") << id;
  }
  if (o.target == SaverOptions::Target::Root) args << (joined ? QStringLiteral("--root") : QStringLiteral("-root"));
  return args;
}

void CheckWindowId(const QString& text) {
  const std::optional<uint32_t> id = qm::ParseWindowId(text);
  if (!id) return;
  Check(*id != 0, "window id 0 accepted");
  Check(qm::ParseWindowId(QString::number(*id)) == id, "window id does not read back in decimal");
  Check(qm::ParseWindowId(QStringLiteral("0X") + QString::number(*id, 16).toUpper()) == id,
        "window id does not read back in hex");
  Check(qm::ParseWindowId(QStringLiteral(" ") + text + QStringLiteral("\t")) == id, "window id depends on spaces");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qm::fuzzseeds::SeedFirstCorpusDir(*argc, *argv, qm::fuzzseeds::SaverOptionSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  QStringList strings;
  size_t start = 1;
  for (size_t i = 1; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      strings << QString::fromLocal8Bit(reinterpret_cast<const char*>(data + start), static_cast<qsizetype>(i - start));
      start = i + 1;
    }
  }
  std::optional<QString> env;
  if ((flags & 1) != 0 && !strings.isEmpty()) env = strings.takeFirst();

  const SaverOptions o = qm::ParseSaverOptions(strings, env);
  Check(Same(o, qm::ParseSaverOptions(strings, env)), "the same input parses differently");
  for (const QString& s : strings) CheckWindowId(s);
  if (env) CheckWindowId(*env);

  if (o.action == SaverOptions::Action::Error) {
    Check(!o.error.isEmpty(), "an error without a message");
    Check(!o.error.contains(QLatin1Char('\n')) && !o.error.contains(QLatin1Char('\r')),
          "an error of more than one line");
    Check(o.target == SaverOptions::Target::StandAlone && o.windowId == 0 && o.gifFile.isEmpty(),
          "an error that carries an outcome");
    return 0;
  }
  Check(o.error.isEmpty(), "a message without an error");
  Check((o.target == SaverOptions::Target::Window) == (o.windowId != 0), "a window id without a window target");
  if (o.action != SaverOptions::Action::Run) return 0;

  // Written back, the options ask for the same.
  const SaverOptions again = qm::ParseSaverOptions(WrittenBack(o, (flags & 2) != 0), std::nullopt);
  Check(Same(o, again), "accepted options written back parse differently");
  // A target named on the command line does not depend on the environment.
  if (o.target == SaverOptions::Target::Window && !env)
    Check(Same(o, qm::ParseSaverOptions(strings, QStringLiteral("0x1"))), "--window-id overridden by the environment");
  return 0;
}
