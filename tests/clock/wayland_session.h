// A headless Wayland compositor (sway) for end-to-end tests, run by an
// unprivileged user in a runtime folder of its own, and the clients a test
// needs there: a picture of one output (grim), a key (wtype), a new output
// and the outputs' list (swaymsg).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "screen_checks.h"

namespace qm::clocktest {

constexpr int kWaylandStartMs = 15000;  // upper bounds only
constexpr int kWaylandEndMs = 10000;

class Sway {
 public:
  // Starts sway with outputs HEADLESS-1, HEADLESS-2, ... of `sizes`, side by
  // side. Empty when it runs; otherwise why it cannot, for a test to skip.
  QString Start(const std::vector<QSize>& sizes) {
    for (const char* p : {"sway", "swaymsg"})
      if (!HaveProgram(p)) return QStringLiteral("%1 not installed").arg(QLatin1String(p));
    uid_ = getuid();
    gid_ = getgid();
    if (uid_ == 0) {
      // The compositor and its clients never run as root.
      const passwd* nobody = getpwnam("nobody");
      if (!nobody) return QStringLiteral("no user 'nobody' to run the compositor as");
      uid_ = nobody->pw_uid;
      gid_ = nobody->pw_gid;
    }
    if (!base_.isValid()) return QStringLiteral("no temporary folder");
    // The runtime folder as a session has it: the user's own, mode 0700.
    chmod(QFile::encodeName(base_.path()).constData(), 0755);
    runtime_ = base_.filePath(QStringLiteral("run"));
    home_ = base_.filePath(QStringLiteral("home"));
    for (const QString& dir : {runtime_, home_}) {
      QDir().mkpath(dir);
      if (chown(QFile::encodeName(dir).constData(), uid_, gid_) != 0 ||
          chmod(QFile::encodeName(dir).constData(), 0700) != 0)
        return QStringLiteral("cannot give %1 to the compositor's user").arg(dir);
    }
    QString config = QStringLiteral("xwayland disable\n");
    int x = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      config += QStringLiteral("output HEADLESS-%1 mode %2x%3 position %4 0\n")
                    .arg(i + 1)
                    .arg(sizes[i].width())
                    .arg(sizes[i].height())
                    .arg(x);
      x += sizes[i].width();
    }
    nextX_ = x;
    QFile file(base_.filePath(QStringLiteral("sway.config")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) return QStringLiteral("no sway config");
    file.close();

    QProcessEnvironment env = BaseEnvironment();
    env.insert("WLR_BACKENDS", "headless");
    env.insert("WLR_RENDERER", "pixman");
    env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
    sway_.setProcessEnvironment(env);
    AsUser(sway_);
    sway_.setProcessChannelMode(QProcess::MergedChannels);
    sway_.start(QStringLiteral("sway"), {QStringLiteral("-c"), file.fileName()});
    if (!sway_.waitForStarted(kWaylandStartMs)) return QStringLiteral("sway does not start");
    const bool up = WaitFor(
        [&] {
          if (sway_.state() == QProcess::NotRunning) return true;
          const QDir run(runtime_);
          const QStringList sockets = run.entryList({QStringLiteral("wayland-*")}, QDir::System);
          const QStringList ipc = run.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
          for (const QString& s : sockets)
            if (!s.endsWith(QLatin1String(".lock"))) display_ = s;
          if (!ipc.isEmpty()) ipc_ = run.filePath(ipc.first());
          return !display_.isEmpty() && !ipc_.isEmpty() && Run(QStringLiteral("swaymsg"), {"-t", "get_version"}) == 0;
        },
        kWaylandStartMs);
    if (!up || sway_.state() == QProcess::NotRunning) {
      const QByteArray log = sway_.readAll().right(400);
      Stop();
      return QStringLiteral("sway cannot start here: ") + QString::fromLocal8Bit(log).trimmed();
    }
    for (size_t i = 1; i < sizes.size(); ++i)
      if (AddOutput().isEmpty()) return QStringLiteral("sway makes no second output");
    for (size_t i = 0; i < sizes.size(); ++i)
      if (!WaitFor([&] { return OutputSize(QStringLiteral("HEADLESS-%1").arg(i + 1)) == sizes[i]; }, kWaylandStartMs))
        return QStringLiteral("output %1 never got its size").arg(i + 1);
    return {};
  }

  void Stop() {
    if (sway_.state() != QProcess::NotRunning) {
      sway_.terminate();
      if (!sway_.waitForFinished(kWaylandEndMs)) sway_.kill(), sway_.waitForFinished(kWaylandEndMs);
    }
  }
  ~Sway() { Stop(); }

  // What a client of this session gets: no X display, the toolkit on Wayland.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = BaseEnvironment();
    env.insert("WAYLAND_DISPLAY", display_);
    env.insert("SWAYSOCK", ipc_);
    env.insert("QT_QPA_PLATFORM", "wayland");
    return env;
  }
  // Makes `p` run as the compositor's user in this session.
  void Prepare(QProcess& p) const {
    p.setProcessEnvironment(Environment());
    AsUser(p);
  }
  const QString& runtimeDir() const { return runtime_; }

  // Runs a client to its end; its exit code, or -1.
  int Run(const QString& program, const QStringList& args, QByteArray* out = nullptr) const {
    QProcess p;
    Prepare(p);
    p.start(program, args);
    if (!p.waitForFinished(kWaylandEndMs)) {
      p.kill();
      p.waitForFinished(kWaylandEndMs);
      return -1;
    }
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  // What output `name` shows now, or a null picture.
  QImage Shot(const QString& name) const {
    QByteArray png;
    if (Run(QStringLiteral("grim"), {"-o", name, "-"}, &png) != 0) return {};
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
  }

  // Presses and releases a key on a keyboard of its own. The pause first
  // lets its key map reach the focused client: a key sent at once can come
  // before it and be dropped.
  bool PressKey(const QString& key = QStringLiteral("space")) const {
    return Run(QStringLiteral("wtype"), {"-s", "300", "-k", key}) == 0;
  }

  // The outputs' names and sizes as the compositor has them.
  std::vector<std::pair<QString, QSize>> Outputs() const {
    QByteArray json;
    std::vector<std::pair<QString, QSize>> out;
    if (Run(QStringLiteral("swaymsg"), {"-r", "-t", "get_outputs"}, &json) != 0) return out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
      const QJsonObject o = v.toObject();
      const QJsonObject rect = o.value(QLatin1String("rect")).toObject();
      out.emplace_back(o.value(QLatin1String("name")).toString(),
                       QSize(rect.value(QLatin1String("width")).toInt(), rect.value(QLatin1String("height")).toInt()));
    }
    return out;
  }
  QSize OutputSize(const QString& name) const {
    for (const auto& [n, size] : Outputs())
      if (n == name) return size;
    return {};
  }

  // A new output right of the others; its name, or empty. Its size is the
  // headless default until the test sets one.
  QString AddOutput() {
    std::vector<QString> before;
    for (const auto& o : Outputs()) before.push_back(o.first);
    if (Run(QStringLiteral("swaymsg"), {"create_output"}) != 0) return {};
    QString added;
    WaitFor(
        [&] {
          for (const auto& o : Outputs())
            if (std::find(before.begin(), before.end(), o.first) == before.end()) added = o.first;
          return !added.isEmpty();
        },
        kWaylandStartMs);
    return added;
  }
  bool SetOutputSize(const QString& name, QSize size) {
    const int x = nextX_;
    nextX_ += size.width();
    return Run(QStringLiteral("swaymsg"),
               {"output", name, "mode", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "position",
                QString::number(x), "0"}) == 0 &&
           WaitFor([&] { return OutputSize(name) == size; }, kWaylandStartMs);
  }

 private:
  QProcessEnvironment BaseEnvironment() const {
    QProcessEnvironment env;
    const QProcessEnvironment here = QProcessEnvironment::systemEnvironment();
    // The sanitizers' settings too: a sanitized build's saver keeps the
    // suppressions of system libraries' leaks.
    for (const char* keep : {"PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (here.contains(keep)) env.insert(keep, here.value(keep));
    env.insert("HOME", home_);
    env.insert("XDG_RUNTIME_DIR", runtime_);
    return env;
  }
  void AsUser(QProcess& p) const {
    if (getuid() != 0) return;
    const uid_t uid = uid_;
    const gid_t gid = gid_;
    p.setChildProcessModifier([uid, gid] {
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    });
  }

  uid_t uid_ = 0;
  gid_t gid_ = 0;
  QTemporaryDir base_;
  QString runtime_, home_, display_, ipc_;
  int nextX_ = 0;
  QProcess sway_;
};

}  // namespace qm::clocktest
