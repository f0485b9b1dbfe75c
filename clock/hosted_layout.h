// How a clock screen fits a host's window: the preview rule of the clock
// core (clock/core/layout.h), in Qt's sizes.
#pragma once

#include <QSize>

#include "clock/core/layout.h"

namespace qm {

struct HostedLayout {
  double scale = 1.0;  // window pixels per form pixel, at most 1
  QSize form;          // the form's size in its own pixels
  bool Scaled() const { return scale < 1.0; }
};

HostedLayout HostedLayoutFor(QSize window);

}  // namespace qm
