#include "clock/wayland_output.h"

// Built without Wayland's client library or Qt's platform headers, no window
// gets this output.
#if QM_HAVE_WAYLAND

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QWindow>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qm {

namespace {

// At most this many buffers: past it a paint waits for one to come back.
constexpr size_t kMaxBuffers = 4;
// Past this many rectangles a paint's damage goes as their bounding box.
constexpr int kMaxDamageRects = 8;

class WaylandOutput : public UcAniGifWidget::DirectOutput {
 public:
  WaylandOutput(wl_display* display, wl_surface* surface) : display_(display), surface_(surface) {}
  ~WaylandOutput() override {
    for (auto& b : buffers_) Destroy(*b);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (queue_) wl_event_queue_destroy(queue_);
  }
  WaylandOutput(const WaylandOutput&) = delete;
  WaylandOutput& operator=(const WaylandOutput&) = delete;

  // Binds the compositor's shared memory on a queue of our own, so that
  // buffer releases wait for us instead of running on the toolkit's thread.
  bool Bind() {
    queue_ = wl_display_create_queue(display_);
    if (!queue_) return false;
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    if (!wrapped) return false;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
          auto* self = static_cast<WaylandOutput*>(data);
          if (!self->shm_ && std::strcmp(interface, wl_shm_interface.name) == 0)
            self->shm_ = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
          if (!self->compositor_ && std::strcmp(interface, wl_compositor_interface.name) == 0)
            self->compositor_ = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, this);
    const bool ok = wl_display_roundtrip_queue(display_, queue_) >= 0 && shm_;
    wl_registry_destroy(registry);
    return ok;
  }

  QImage Image(QSize size) override {
    if (size.isEmpty()) return {};
    partInBuffer_ = false;
    if (!current_ && size == WindowSize() && Begin(size, true)) {
      // The whole window (a whole frame of the animation): painted straight
      // into the buffer, with nothing of the last one to keep.
      partInBuffer_ = true;
      return QImage(current_->data, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
    }
    // Memory of our own under the image, so that painting into it needs no
    // copy of an image we hold.
    partSize_ = size;
    // Only ever grown: a vector grown again fills its new bytes first.
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    if (part_.size() < bytes) part_.resize(bytes);
    return QImage(part_.data(), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
  }

  void Show(QPoint at) override {
    if (partInBuffer_) {
      partInBuffer_ = false;
      damage_ += QRect(at, current_->size) & QRect(QPoint(0, 0), current_->size);
      return;
    }
    const QSize window = WindowSize();
    if (!current_ && !Begin(window, false)) return;
    const QRect rect = QRect(at, partSize_) & QRect(QPoint(0, 0), current_->size);
    if (rect.isEmpty()) return;
    const size_t partStride = size_t(partSize_.width()) * 4;
    for (int y = 0; y < rect.height(); ++y)
      std::memcpy(Row(*current_, rect.top() + y) + rect.left() * 4,
                  part_.data() + size_t(y + rect.top() - at.y()) * partStride + size_t(rect.left() - at.x()) * 4,
                  size_t(rect.width()) * 4);
    damage_ += rect;
  }

  void EndPaint() override {
    if (!current_) return;
    CatchUp();
    if (compositor_ && opaque_ != current_->size) {
      // Every pixel is ours and opaque: what lies below need not be drawn.
      opaque_ = current_->size;
      wl_region* region = wl_compositor_create_region(compositor_);
      wl_region_add(region, 0, 0, opaque_.width(), opaque_.height());
      wl_surface_set_opaque_region(surface_, region);
      wl_region_destroy(region);
    }
    wl_surface_attach(surface_, current_->buffer, 0, 0);
    if (damage_.rectCount() > kMaxDamageRects) {
      // A request per rectangle costs both sides more than the few pixels
      // between them.
      const QRect r = damage_.boundingRect();
      wl_surface_damage_buffer(surface_, r.x(), r.y(), r.width(), r.height());
    } else {
      for (const QRect& r : damage_) wl_surface_damage_buffer(surface_, r.x(), r.y(), r.width(), r.height());
    }
    wl_surface_commit(surface_);
    current_->busy = true;
    for (auto& b : buffers_)
      if (b.get() != current_) b->stale += damage_;
    shown_ = current_;
    current_ = nullptr;
    damage_ = QRegion();
    wl_display_flush(display_);
  }

  void SetWindow(QWidget* window) { window_ = window; }

 private:
  struct Buffer {
    wl_buffer* buffer = nullptr;
    uchar* data = nullptr;
    size_t bytes = 0;
    QSize size;
    bool busy = false;
    // What other buffers showed since this one was: to copy before reuse.
    QRegion stale;
  };

  QSize WindowSize() const { return window_ ? window_->size() : QSize(); }
  static uchar* Row(Buffer& b, int y) { return b.data + size_t(y) * size_t(b.size.width()) * 4; }

  // Picks a buffer the compositor is done with; what it lacks of the last
  // one shown is copied at the end of the paint (CatchUp).
  bool Begin(QSize window, bool whole) {
    if (window.isEmpty()) return false;
    wl_display_dispatch_queue_pending(display_, queue_);
    if (shown_ && shown_->size != window) {
      // A new size: every buffer is of the old one.
      for (auto& b : buffers_) Destroy(*b);
      buffers_.clear();
      shown_ = nullptr;
    }
    for (auto& b : buffers_)
      if (!b->busy) current_ = b.get();
    if (!current_ && buffers_.size() >= kMaxBuffers) {
      // All held: wait for the compositor to hand one back.
      if (wl_display_roundtrip_queue(display_, queue_) < 0) return false;
      for (auto& b : buffers_)
        if (!b->busy) current_ = b.get();
      if (!current_) return false;
    }
    if (!current_) {
      buffers_.push_back(std::make_unique<Buffer>());
      if (!Create(*buffers_.back(), window)) {
        buffers_.pop_back();
        return false;
      }
      current_ = buffers_.back().get();
      current_->stale = QRect(QPoint(0, 0), window);
    }
    if (whole) current_->stale = QRegion();
    return true;
  }

  // What other buffers showed since this one was and this paint does not
  // cover: copied from the last one shown once the paint's parts are in, so
  // that a pixel the paint sets is not copied first.
  void CatchUp() {
    const QRegion left = (current_->stale - damage_) & QRect(QPoint(0, 0), current_->size);
    current_->stale = QRegion();
    if (!shown_ || shown_ == current_ || shown_->size != current_->size) return;
    for (const QRect& r : left)
      for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(Row(*current_, y) + r.left() * 4, Row(*shown_, y) + r.left() * 4, size_t(r.width()) * 4);
  }

  bool Create(Buffer& b, QSize size) {
    const int stride = size.width() * 4;
    b.bytes = size_t(stride) * size_t(size.height());
    const int fd = memfd_create("quillmere-output", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(b.bytes)) != 0) {
      close(fd);
      return false;
    }
    void* data = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
      close(fd);
      return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(b.bytes));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    b.data = static_cast<uchar*>(data);
    b.size = size;
    static const wl_buffer_listener listener = {
        [](void* owner, wl_buffer*) { static_cast<Buffer*>(owner)->busy = false; },
    };
    wl_buffer_add_listener(b.buffer, &listener, &b);
    return true;
  }

  static void Destroy(Buffer& b) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    if (b.data) munmap(b.data, b.bytes);
    b = Buffer();
  }

  wl_display* display_;
  wl_surface* surface_;
  QWidget* window_ = nullptr;
  wl_event_queue* queue_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  QSize opaque_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  Buffer* current_ = nullptr;
  Buffer* shown_ = nullptr;
  QRegion damage_;
  std::vector<uchar> part_;
  QSize partSize_;
  bool partInBuffer_ = false;
};

}  // namespace

std::unique_ptr<UcAniGifWidget::DirectOutput> MakeWaylandOutput(QWidget& window) {
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
  // Only when asked for (QM_WAYLAND_DIRECT_OUTPUT=1): it saves the saver about
  // half of its time, but with a second surface a compositor drawing in
  // software (sway's pixman renderer) can no longer show the window's buffer
  // as it is and draws every changed pixel itself, which costs it more than
  // is saved (scripts/bench_wayland.sh).
  if (qEnvironmentVariable("QM_WAYLAND_DIRECT_OUTPUT") != QLatin1String("1")) return nullptr;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  window.winId();
  QWindow* handle = window.windowHandle();
  if (!native || !handle) return nullptr;
  auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
  auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", handle));
  if (!display || !surface) return nullptr;
  auto out = std::make_unique<WaylandOutput>(display, surface);
  if (!out->Bind()) return nullptr;
  out->SetWindow(&window);
  return out;
}

}  // namespace qm

#else

namespace qm {

std::unique_ptr<UcAniGifWidget::DirectOutput> MakeWaylandOutput(QWidget&) { return nullptr; }

}  // namespace qm

#endif
