// A virtual X display for end-to-end tests, and a small X client on it that
// makes host windows, reads their pixels and walks the window tree.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "screen_checks.h"

namespace qm::clocktest {

constexpr int kXStartMs = 15000;  // upper bounds only
constexpr int kXEndMs = 10000;

class Xvfb {
 public:
  // `screens` as Xvfb takes them, e.g. {"-screen", "0", "1920x1080x24"}.
  bool Start(QStringList screens = {"-screen", "0", "1280x800x24"}) {
    // Xvfb picks a free display number itself and writes it once it listens:
    // two tests starting servers at the same time cannot take one number
    // (a test picking it from the lock files could meet the other's server).
    // -noreset: settings made by short-lived clients (monitors) stay, and a
    // client started right after another ended never meets a server in the
    // middle of its reset.
    xvfb_.start(QStringLiteral("Xvfb"), QStringList{"-displayfd", "1", "-noreset", "-nolisten", "tcp"} + screens);
    if (!xvfb_.waitForStarted(kXStartMs)) return false;
    QByteArray line;
    QElapsedTimer waited;
    waited.start();
    while (!line.contains('\n') && waited.elapsed() < kXStartMs) {
      if (!xvfb_.waitForReadyRead(100) && xvfb_.state() == QProcess::NotRunning) break;
      line += xvfb_.readAllStandardOutput();
    }
    bool ok = false;
    const int n = line.trimmed().toInt(&ok);
    if (!ok || n < 0) {
      Stop();
      return false;
    }
    name_ = QStringLiteral(":%1").arg(n);
    return true;
  }
  void Stop() {
    if (xvfb_.state() != QProcess::NotRunning) {
      xvfb_.terminate();
      if (!xvfb_.waitForFinished(kXEndMs)) xvfb_.kill(), xvfb_.waitForFinished(kXEndMs);
    }
  }
  ~Xvfb() { Stop(); }
  const QString& name() const { return name_; }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("XSCREENSAVER_WINDOW");
    return env;
  }

  // Runs a program on this display to its end; its exit code, or -1.
  int Run(const QString& program, const QStringList& args, QString* out = nullptr) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(program, args);
    if (!p.waitForFinished(kXEndMs)) {
      p.kill();
      p.waitForFinished(kXEndMs);
      return -1;
    }
    if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

 private:
  QProcess xvfb_;
  QString name_;
};

class XClient {
 public:
  // On screen `screen` of the display (windows are made there).
  explicit XClient(const QString& display, int screen = 0) {
    c_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; it.rem && i < screen; ++i) xcb_screen_next(&it);
    if (it.rem) screen_ = it.data;
  }
  ~XClient() {
    if (c_) xcb_disconnect(c_);
  }
  bool ok() const { return screen_ != nullptr; }
  xcb_window_t root() const { return screen_->root; }

  // A mapped top-level window filled with `rgb`.
  xcb_window_t CreateWindow(int width, int height, uint32_t rgb = 0x0000ff) {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t values[] = {rgb, 1 /* override-redirect */};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root(), 0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w);
    Sync();
    return w;
  }
  // A mapped top-level InputOnly window: it takes input and shows nothing.
  xcb_window_t CreateInputOnlyWindow(int width, int height) {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t values[] = {1 /* override-redirect */};
    xcb_create_window(c_, 0, w, root(), 0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w);
    Sync();
    return w;
  }
  void Resize(xcb_window_t w, int width, int height) {
    const uint32_t values[] = {uint32_t(width), uint32_t(height)};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    Sync();
  }
  void Destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    Sync();
  }
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  std::optional<QRect> Geometry(xcb_window_t w) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    if (!g) return std::nullopt;
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root(), 0, 0), nullptr);
    QRect r(t ? t->dst_x : g->x, t ? t->dst_y : g->y, g->width, g->height);
    std::free(t);
    std::free(g);
    return r;
  }
  bool Viewable(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return v;
  }
  std::vector<xcb_window_t> Children(xcb_window_t w) {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
    if (!t) return out;
    const xcb_window_t* kids = xcb_query_tree_children(t);
    out.assign(kids, kids + xcb_query_tree_children_length(t));
    std::free(t);
    return out;
  }
  std::vector<xcb_window_t> ViewableChildren(xcb_window_t w) {
    std::vector<xcb_window_t> out;
    for (xcb_window_t k : Children(w))
      if (Viewable(k)) out.push_back(k);
    return out;
  }
  // WM_CLASS as "instance/class", empty when unset.
  QString WmClass(xcb_window_t w) {
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    QString out;
    if (p) {
      QByteArray raw(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
      if (raw.endsWith('\0')) raw.chop(1);
      out = QString::fromLatin1(raw).replace(QChar(0), QChar('/'));
      std::free(p);
    }
    return out;
  }
  // The window's pixels, children included (as the screen shows them).
  QImage Grab(xcb_window_t w) {
    const std::optional<QRect> g = Geometry(w);
    if (!g) return {};
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width(), g->height(), ~0u), nullptr);
    if (!img) return {};
    QImage out(g->width(), g->height(), QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(img);
    const int stride = xcb_get_image_data_length(img) / g->height();
    for (int y = 0; y < g->height(); ++y) memcpy(out.scanLine(y), data + y * stride, g->width() * 4);
    std::free(img);
    return out;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

}  // namespace qm::clocktest
