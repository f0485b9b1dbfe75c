// The control behind the widget, by its own member names: events, loads,
// saved properties and the control's errors all reach across the library.
#include <quillmere/anigif_widget.h>
#include <QApplication>
#include <cstdio>
#include <limits>
#include <vector>

#include "control/ucanigif.h"
#include "host/error.h"
#include "host/property_bag.h"
#include "support/gif_builder.h"

namespace {

// The count of failed checks, which becomes the exit status.
int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

std::vector<uint8_t> TwoFrames() {
  using namespace qm::test;
  GifSpec s;
  s.globalTable = {Rgb{255, 0, 0}, Rgb{0, 0, 255}};
  // Two 4×3 frames that use colour indices 0 and 1 of the two-colour table.
  s.frames = {SolidFrame(4, 3, 0, Control(1, 1)), SolidFrame(4, 3, 1, Control(1, 1))};
  return MakeGif(s);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qm::UcAniGifWidget w;
  qm::ucAniGIF& control = w.control();

  int loopsEnded = 0;
  control.Events().LoopsEnded = [&] { ++loopsEnded; };
  qm::ByteArrayArg bytes;
  bytes.storage = TwoFrames();
  // The extents give the array's single dimension as the byte count.
  bytes.extents = {static_cast<int64_t>(bytes.storage.size())};
  const qm::LoadOutcome outcome = control.LoadArray(std::move(bytes));
  Check(outcome.Ok() && control.FrameCount() == 2, "LoadArray through control()");
  Check(w.frameCount() == control.FrameCount(), "the widget sees the control's load");
  // The frames are 4 pixels wide, so this reads the parsed width through the state's own field
  // names.
  Check(control.State().g.Info.GifWidth == 4, "the control's state by its field names");

  control.SetOffsetX(3);
  qm::PropertyBag bag;
  control.UserControl_WriteProperties(bag);
  // The property is named OffsetX because SetOffsetX was called above; the check looks only for
  // the name.
  Check(bag.Contains("OffsetX"), "the saved properties in a property bag");

  bool thrown = false;
  try {
    // The smallest int32 is expected to raise a ControlError with a positive number; any other
    // outcome leaves thrown false.
    control.SetLoops(std::numeric_limits<int32_t>::min());
  } catch (const qm::ControlError& e) {
    thrown = e.number() > 0;
  }
  Check(thrown, "the control's error caught by its type");

  std::printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
