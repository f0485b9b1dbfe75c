/*
 * Shows the clock screen inside a window that another X client owns, or beneath every other window
 * on the root. Start checks the host over xcb, asks for its structure events and puts a native
 * container into it (or over the root). It then builds the form, sets the screen size the form
 * will read, picks direct or scaled showing and loads the form. The native filter turns host
 * resizes into ApplySize and reports the host's loss, while the application-wide filter drops
 * input so that only the host ends the screen.
 */
#include "clock/hosted_saver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if QM_HAVE_X11
#include <xcb/xcb.h>
#endif

#include <cstdlib>

#include "clock/gif_option.h"
#include "clock/main_frm.h"

namespace qm {

namespace {

#if QM_HAVE_X11
// This is null without a GUI application or on a platform other than X11, and Start reports that
// as having no X display.
xcb_connection_t* XConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The root window of the screen DISPLAY names (":0.1" is screen 1).
xcb_window_t RootWindow(xcb_connection_t* c) {
  int wanted = 0;
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype dot = display.lastIndexOf('.');
  // Only a dot after the last colon names a screen, so a dot in the host part before the colon is
  // ignored.
  if (dot > display.lastIndexOf(':')) wanted = display.mid(dot + 1).toInt();
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
    if (i == wanted) return it.data->root;
  // A screen number beyond the server's screens falls back to the first root.
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The parent of `w` as the server has it (after every request sent before).
xcb_window_t ParentOf(xcb_connection_t* c, xcb_window_t w) {
  // The reply waits for the server, so earlier requests have already been handled; a failed query
  // yields NONE, which never matches the host.
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
  const xcb_window_t parent = tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
  std::free(tree);
  return parent;
}
#endif

// ToolTip and ContextMenu count as input too, so no tip or menu opens over a hosted clock.
bool IsInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::ToolTip:
      return true;
    default:
      return false;
  }
}

}  // namespace

HostedSaver::HostedSaver() = default;

// The native filter is removed first, so no X event reaches ApplySize while the form is being
// destroyed.
HostedSaver::~HostedSaver() {
  QCoreApplication::instance()->removeNativeEventFilter(this);
  frm_.reset();
}

#if !QM_HAVE_X11
bool HostedSaver::Start(uint32_t, const QString&, QString& error) {
  // Built without X's client libraries: there is no host window to reach.
  error = QStringLiteral("a host window needs an X display");
  return false;
}
#else
bool HostedSaver::Start(uint32_t window, const QString& gifFile, QString& error) {
  xcb_connection_t* c = XConnection();
  if (!c) {
    error = QStringLiteral("a host window needs an X display");
    return false;
  }
  // Window 0 asks for the root window of the screen that DISPLAY names.
  root_ = window == 0;
  host_ = root_ ? RootWindow(c) : window;

  xcb_generic_error_t* e = nullptr;
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, host_), &e);
  xcb_get_window_attributes_reply_t* attributes =
      geometry ? xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, host_), nullptr) : nullptr;
  std::free(e);
  if (!geometry || !attributes) {
    std::free(geometry);
    std::free(attributes);
    error = QStringLiteral("there is no window 0x%1").arg(host_, 0, 16);
    return false;
  }
  // An InputOnly window shows nothing, and no window that shows anything
  // can be its child: our window would stay a top-level one.
  const bool inputOnly = attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
  if (inputOnly) {
    std::free(geometry);
    std::free(attributes);
    error = QStringLiteral("window 0x%1 is InputOnly: nothing can be drawn in it").arg(host_, 0, 16);
    return false;
  }
  hostSize_ = QSize(geometry->width, geometry->height);
  // Our own event mask on the host's window, kept beside what the toolkit
  // may already have asked for there (on the root window it has).
  const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  std::free(geometry);
  std::free(attributes);
  // StructureNotify brings the ConfigureNotify and DestroyNotify events that nativeEventFilter
  // reads. The checked request waits for the server, so a refusal makes Start fail here instead of
  // coming back later as an error event.
  e = xcb_request_check(c, xcb_change_window_attributes_checked(c, host_, XCB_CW_EVENT_MASK, &mask));
  if (e) {
    std::free(e);
    error = QStringLiteral("cannot watch window 0x%1").arg(host_, 0, 16);
    return false;
  }
  // The filters go in only once the host is known to exist and can be watched.
  QCoreApplication::instance()->installNativeEventFilter(this);
  // The host decides when we end: no input reaches the clock's handlers.
  QCoreApplication::instance()->installEventFilter(this);

  container_ = std::make_unique<QWidget>();
  // Giving the container its own native window is what lets it be reparented into the host or
  // placed over the root.
  container_->setAttribute(Qt::WA_NativeWindow);
  container_->setAutoFillBackground(true);
  QPalette pal = container_->palette();
  pal.setColor(QPalette::Window, Qt::black);
  container_->setPalette(pal);
  if (root_) {
    // A window of our own over the whole root, below every other window,
    // as a picture on the root would be.
    container_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    container_->setGeometry(0, 0, hostSize_.width(), hostSize_.height());
  } else {
    container_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus);
    // This creates the native window now, so that windowHandle() below is not null.
    container_->winId();
    foreign_.reset(QWindow::fromWinId(host_));
    container_->windowHandle()->setParent(foreign_.get());
    if (ParentOf(c, static_cast<xcb_window_t>(container_->winId())) != host_) {
      // The server refused the reparenting: never draw outside the host.
      container_.reset();
      foreign_.reset();
      error = QStringLiteral("cannot put a window into window 0x%1").arg(host_, 0, 16);
      return false;
    }
    container_->setGeometry(0, 0, hostSize_.width(), hostSize_.height());
  }

  // The form reads the screen's size through screen_, so SetPixels has to come before Load sizes
  // the form.
  frm_ = std::make_unique<MainFrm>(Runtime{clock_, screen_, cursor_, process_}, MainFrm::ShowMode::Normal);
  layout_ = HostedLayoutFor(hostSize_);
  screen_.SetPixels(layout_.form);
  // Parenting is chosen before Load, so that Load's Show shows the form where it will stay.
  if (layout_.Scaled())
    UseScaled();
  else
    UseDirect();
  frm_->Load();
  container_->show();
  if (root_) container_->windowHandle()->lower();
  if (!gifFile.isEmpty()) {
    // Only a refusal is passed on; a file that shows needs no signal.
    LoadGifFile(*frm_, gifFile, [this](const QString& reason) {
      if (!reason.isEmpty()) emit gifRefused(reason);
    });
  }
  return true;
}
#endif

bool HostedSaver::gifLoading() const { return frm_ && GifFileLoading(*frm_); }

// Moves the form out of the proxy into the container at full size; the view stays built but hidden
// for a later switch back.
void HostedSaver::UseDirect() {
  QWidget& form = frm_->form();
  if (proxy_) {
    proxy_->setWidget(nullptr);
    proxy_ = nullptr;
  }
  if (view_) view_->hide();
  form.setParent(container_.get());
  form.move(0, 0);
  form.resize(layout_.form);
  // Reparenting hides a widget, so the form is shown again, but only once Load has run.
  if (frm_->form().Loaded()) form.show();
}

void HostedSaver::UseScaled() {
  QWidget& form = frm_->form();
  // The scene and the view are made once and kept across size changes.
  if (!scene_) {
    scene_ = std::make_unique<QGraphicsScene>();
    scene_->setBackgroundBrush(Qt::black);
    view_ = new QGraphicsView(scene_.get(), container_.get());
    view_->setFrameShape(QFrame::NoFrame);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    view_->setBackgroundBrush(Qt::black);
  }
  if (!proxy_) {
    // addWidget takes only a top-level widget, and setParent hides it, so the shown state is read
    // beforehand.
    const bool shown = frm_->form().Loaded();
    form.setParent(nullptr);
    proxy_ = scene_->addWidget(&form);
    if (shown) form.show();
  }
  view_->setGeometry(0, 0, hostSize_.width(), hostSize_.height());
  view_->show();
  form.resize(layout_.form);
  scene_->setSceneRect(0, 0, layout_.form.width(), layout_.form.height());
  // A 512 x 512 host gets a 1024 x 1024 form drawn at 0.5, which fills the view.
  view_->setTransform(QTransform::fromScale(layout_.scale, layout_.scale));
}

void HostedSaver::ApplySize(QSize window) {
  // A repeated or empty size changes nothing.
  if (window == hostSize_ || window.isEmpty()) return;
  hostSize_ = window;
  container_->resize(window);
  const bool wasScaled = layout_.Scaled();
  layout_ = HostedLayoutFor(window);
  screen_.SetPixels(layout_.form);
  // Leaving scaled mode has to take the form out of the proxy; staying direct only resizes the
  // form when its size differs.
  if (layout_.Scaled())
    UseScaled();
  else if (wasScaled || frm_->form().size() != layout_.form)
    UseDirect();
  // Relayout reads the new screen size set above.
  frm_->Relayout();
}

#if !QM_HAVE_X11
bool HostedSaver::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }
#else
bool HostedSaver::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The high bit marks events sent by another client; a type of 0 is an error delivered as an
  // event.
  switch (event->response_type & ~0x80) {
    case 0: {  // an error about the host's window: it is gone
      const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
      // BadWindow or BadDrawable about the host means that it no longer exists.
      if (error->resource_id == host_ && (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE))
        emit hostGone();
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      if (configure->window == host_) ApplySize(QSize(configure->width, configure->height));
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      if (destroyed->window == host_) emit hostGone();
      break;
    }
    default:
      break;
  }
  // Nothing is consumed here, so Qt still handles every X event.
  return false;
}
#endif

bool HostedSaver::eventFilter(QObject* watched, QEvent* event) {
  // Because this filter is installed on the application, it drops input before any widget of the
  // form sees it.
  if (IsInputEvent(event->type())) return true;
  return QObject::eventFilter(watched, event);
}

}  // namespace qm
