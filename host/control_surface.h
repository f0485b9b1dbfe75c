// What the picture control takes from the surface its host gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/async_read.h"
#include "host/picture.h"
#include "host/timer.h"

namespace qm {

// Target scales of the unit conversion from pixels.
enum class ContainerScale { Position = 9, Size = 10 };

class IControlSurface {
 public:
  virtual ~IControlSurface() = default;

  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // OLE colour (0x00BBGGRR, or 0x800000nn for system colour nn). False when refused.
  virtual uint32_t BackColor() const = 0;
  virtual bool SetBackColor(uint32_t oleColor) = 0;
  virtual int16_t MousePointer() const = 0;
  virtual bool SetMousePointer(int32_t pointer) = 0;  // false when not a known kind
  virtual PicturePtr MouseIcon() const = 0;
  virtual bool SetMouseIcon(PicturePtr icon) = 0;
  // The surface's own background style: 0 transparent, 1 opaque.
  virtual int OwnBackStyle() const = 0;
  virtual void SetOwnBackStyle(int style) = 0;

  virtual bool HasWindow() const = 0;
  virtual int32_t InnerWidth() const = 0;   // pixels
  virtual int32_t InnerHeight() const = 0;  // pixels
  // Asks the host to raise Paint soon.
  virtual void Refresh() = 0;
  // Asks the surface to take this outer size (pixels); the host raises Resize.
  virtual void SetSize(int32_t widthPx, int32_t heightPx) = 0;
  // Fallback through the container's view of the control (container size units).
  virtual bool SetExtenderSize(double width, double height) = 0;
  virtual double ScaleX(double pixels, ContainerScale to) const = 0;
  virtual double ScaleY(double pixels, ContainerScale to) const = 0;

  // The container's run-mode flag; nullopt when it offers none.
  virtual std::optional<bool> AmbientUserMode() const = 0;
  virtual void PropertyNotify(std::string_view name) = 0;

  virtual ITimerService& Timers() = 0;
  // May be null when the host cannot read remote paths.
  virtual IAsyncReader* AsyncReader() = 0;
};

// System colours the control can name through OLE colours.
uint32_t SysColorRgb(uint32_t index);  // 0x00RRGGBB
// OLE colour to 0x00RRGGBB, resolving system colours.
uint32_t OleToRgb(uint32_t oleColor);
// 0x00RRGGBB to an OLE colour.
uint32_t RgbToOle(uint32_t rgb);

}  // namespace qm
