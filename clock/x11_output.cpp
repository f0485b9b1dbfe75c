#include "clock/x11_output.h"

// Built without X's client libraries, no window gets this output.
#if QM_HAVE_X11

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qm {

namespace {

class X11Output : public UcAniGifWidget::DirectOutput {
 public:
  X11Output(xcb_connection_t* c, xcb_window_t window, uint8_t depth) : c_(c), window_(window), depth_(depth) {
    gc_ = xcb_generate_id(c_);
    const uint32_t noExposures = 0;
    xcb_create_gc(c_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  }
  ~X11Output() override {
    Release();
    xcb_free_gc(c_, gc_);
    xcb_flush(c_);
  }
  X11Output(const X11Output&) = delete;
  X11Output& operator=(const X11Output&) = delete;

  // Attaches a first segment, so that a server that cannot read it is known
  // before anything is shown this way.
  bool Usable(QSize size) { return Attach(Room(Bytes(size))); }

  QImage Image(QSize size) override {
    if (size.isEmpty() || size.width() > 32767 || size.height() > 32767) return {};
    const size_t bytes = Bytes(size);
    if (!painting_) {
      // A paint's parts follow one another from the start of the segment,
      // once the server has read the last paint's.
      WaitForLastPut();
      used_ = 0;
      painting_ = true;
    }
    if (!memory_ || bytes > capacity_ - kSlack) {
      if (!Attach(Room(bytes))) return {};
    } else if (bytes > capacity_ - std::min(used_, capacity_)) {
      // More parts than a window holds (they overlap): the first ones are
      // read before their room is used again.
      CatchUp();
      used_ = 0;
    }
    offset_ = used_;
    used_ += (bytes + 63) & ~size_t{63};
    size_ = size;
    return QImage(static_cast<uchar*>(memory_) + offset_, size.width(), size.height(),
                  static_cast<qsizetype>(size.width()) * 4, QImage::Format_RGB32);
  }

  void Show(QPoint at) override {
    if (!memory_ || size_.isEmpty()) return;
    const auto w = static_cast<uint16_t>(size_.width());
    const auto h = static_cast<uint16_t>(size_.height());
    xcb_shm_put_image(c_, window_, gc_, w, h, 0, 0, w, h, static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()),
                      depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg_, static_cast<uint32_t>(offset_));
    size_ = QSize();
    shown_ = true;
  }

  void EndPaint() override {
    painting_ = false;
    if (!shown_) return;
    shown_ = false;
    // Its reply says the puts have been read; asked for in the same write,
    // so the server wakes once per frame, and collected when the memory is
    // next needed (by then it is long there).
    WaitForLastPut();
    lastPut_ = xcb_get_input_focus(c_);
    putPending_ = true;
    xcb_flush(c_);
  }

 private:
  // A window's image and the rounding of its parts' places.
  static constexpr size_t kSlack = 64 * 1024;
  static size_t Room(size_t bytes) { return bytes + kSlack; }
  static size_t Bytes(QSize size) {
    return static_cast<size_t>(std::max(size.width(), 1)) * static_cast<size_t>(std::max(size.height(), 1)) * 4;
  }

  void WaitForLastPut() {
    if (!putPending_) return;
    std::free(xcb_get_input_focus_reply(c_, lastPut_, nullptr));
    putPending_ = false;
  }

  // Until the server has read every put, those of this paint too.
  void CatchUp() {
    WaitForLastPut();
    if (!shown_) return;
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    shown_ = false;
  }

  bool Attach(size_t bytes) {
    Release();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    if (reinterpret_cast<intptr_t>(memory) == -1) {  // shmat failed
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c_);
    xcb_generic_error_t* error =
        xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, static_cast<uint32_t>(id), /*read_only=*/1));
    // Gone once both sides let go of it.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      shmdt(memory);
      return false;
    }
    memory_ = memory;
    seg_ = seg;
    capacity_ = bytes;
    used_ = 0;
    return true;
  }

  void Release() {
    if (!memory_) return;
    CatchUp();
    xcb_shm_detach(c_, seg_);
    xcb_flush(c_);
    shmdt(memory_);
    memory_ = nullptr;
    capacity_ = 0;
    size_ = QSize();
  }

  xcb_connection_t* c_;
  xcb_window_t window_;
  uint8_t depth_;
  xcb_gcontext_t gc_ = 0;
  xcb_shm_seg_t seg_ = 0;
  void* memory_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;        // of the segment, since the server last caught up
  size_t offset_ = 0;      // of the image last given
  QSize size_;             // of the image last given, until it is shown
  bool painting_ = false;  // parts given since the last EndPaint
  bool shown_ = false;     // puts not yet sent
  xcb_get_input_focus_cookie_t lastPut_{};
  bool putPending_ = false;
};

// 32 bits per pixel, least significant byte first, red, green and blue
// masks as in QImage::Format_RGB32.
bool TakesRgb32(xcb_connection_t* c, xcb_window_t window, uint8_t& depth) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  bool ok = false;
  if (geometry && attributes) {
    depth = geometry->depth;
    bool bpp32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == depth) bpp32 = f.data->bits_per_pixel == 32;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem && bpp32 && !ok; xcb_screen_next(&s))
      for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem && !ok; xcb_depth_next(&d)) {
        if (d.data->depth != depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
          if (v.data->visual_id == attributes->visual) {
            ok = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000u &&
                 v.data->green_mask == 0xFF00u && v.data->blue_mask == 0xFFu;
            break;
          }
      }
  }
  std::free(geometry);
  std::free(attributes);
  return ok;
}

// A server on this machine: a shared-memory id means the same segment to
// both sides only there.
bool LocalServer(xcb_connection_t* c) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(xcb_get_file_descriptor(c), reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  return address.ss_family == AF_UNIX;
}

}  // namespace

std::unique_ptr<UcAniGifWidget::DirectOutput> MakeX11Output(QWidget& window) {
  // Qt's own switch for a machine where shared memory with the server fails.
  if (qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) return nullptr;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c || !window.internalWinId() || !LocalServer(c)) return nullptr;
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  if (!shm || !shm->present) return nullptr;
  const auto id = static_cast<xcb_window_t>(window.internalWinId());
  uint8_t depth = 0;
  if (!TakesRgb32(c, id, depth)) return nullptr;
  auto out = std::make_unique<X11Output>(c, id, depth);
  if (!out->Usable(window.size())) return nullptr;
  return out;
}

}  // namespace qm

#else

namespace qm {

std::unique_ptr<UcAniGifWidget::DirectOutput> MakeX11Output(QWidget&) { return nullptr; }

}  // namespace qm

#endif
