/*
 * Passes a Qt window size through the clock core's preview rule and back into Qt sizes.
 */
#include "clock/hosted_layout.h"

namespace qm {

HostedLayout HostedLayoutFor(QSize window) {
  const clockcore::HostedScale s = clockcore::HostedScaleFor({window.width(), window.height()});
  return {s.scale, QSize(s.form.width, s.form.height)};
}

}  // namespace qm
