// The widget's Qt face: typed properties with NOTIFY signals sent once per
// real change, size hints, file/device/URL sources with their error texts,
// QMovie's playback words, transparency over the parent, and the snapshot's
// and current image's alpha.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaProperty>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <map>
#include <set>
#include <type_traits>

#include "control/ucanigif.h"
#include "host/control_surface.h"
#include "host/surface_rules.h"
#include "quillmere/anigif_widget.h"
#include "support/gif_builder.h"
#include "support/http_test_server.h"
#include "support/qt_app.h"

namespace qm::test {
namespace {

using W = UcAniGifWidget;

const std::vector<Rgb> kColors = {Rgb{255, 0, 0}, Rgb{0, 0, 255}, Rgb{0, 255, 0}, Rgb{255, 255, 255}};

// Three 8x6 frames (red, blue, green), 10 ms each unless told.
std::vector<uint8_t> ThreeFrames(std::optional<uint16_t> loops = std::nullopt, uint16_t delay = 1) {
  GifSpec s;
  s.globalTable = kColors;
  s.loops = loops;
  s.frames = {SolidFrame(8, 6, 0, Control(1, delay)), SolidFrame(8, 6, 1, Control(1, delay)),
              SolidFrame(8, 6, 2, Control(1, delay))};
  return MakeGif(s);
}

// 4x4: a blue left half, a transparent right half (index 3).
std::vector<uint8_t> HalfTransparent() { return HalfTransparentGif(kColors); }

// Every signal of the widget's own meta-object, recorded by name.
struct Recorder {
  // Spies are keyed by signal name alone, so a later overload with the same name replaces the spy
  // for an earlier one.
  std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
  explicit Recorder(W& w) {
    const QMetaObject* mo = w.metaObject();
    // Starting at methodOffset() skips the signals inherited from QWidget and QObject, such as
    // destroyed or windowTitleChanged. Only signals declared by the widget class itself are
    // recorded.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
      const QMetaMethod m = mo->method(i);
      if (m.methodType() != QMetaMethod::Signal) continue;
      // The QMetaMethod constructor of QSignalSpy is used because the signals are found at run
      // time, with no member pointers available.
      spies[m.name().toStdString()] = std::make_unique<QSignalSpy>(&w, m);
    }
  }
  // Names that fired, with counts; the control's own catch-all and events
  // are left to their own tests.
  std::map<std::string, int> Fired() const {
    // These four are left out because they are not NOTIFY signals. The table rows count only
    // property and playback signals, and frameChanged in particular would fire on every painted
    // frame.
    static const std::set<std::string> kIgnored = {"propertyChanged", "frameChanged", "remoteLoadComplete",
                                                   "remoteLoadFailure"};
    std::map<std::string, int> out;
    for (const auto& [name, spy] : spies)
      if (!spy->isEmpty() && !kIgnored.count(name)) out[name] = static_cast<int>(spy->count());
    return out;
  }
  void Clear() {
    for (auto& [name, spy] : spies) spy->clear();
  }
  // at() throws std::out_of_range for a name that is not one of the widget's own signals, which
  // fails the test loudly instead of creating an empty entry.
  QSignalSpy& operator[](const std::string& name) { return *spies.at(name); }
};

// Loads ThreeFrames into a stopped widget: every later change comes from the
// assignment under test alone.
std::unique_ptr<W> StoppedWidget() {
  App();
  auto w = std::make_unique<W>();
  // The size matches the 8x6 frames of ThreeFrames.
  w->resize(8, 6);
  // The mode is set before loadBytes so the load runs under it. The delay_animation row then
  // assigns a different value and expects exactly one delayAnimationChanged.
  w->setDelayAnimation(W::BuildAllThenPlay);
  EXPECT_TRUE(w->loadBytes(AsQt(ThreeFrames())));
  // Stopping leaves the widget NotRunning, so the start, action_play and step rows each see one
  // playStateChanged. It also keeps the pause and resume rows from changing anything.
  w->stop();
  return w;
}

TEST(QtFaceMeta, EveryChangeablePropertyNotifiesAndNamedValuesAreEnums) {
  App();
  const QMetaObject& mo = W::staticMetaObject;
  // propertyOffset() limits the check to the widget's own properties; QWidget's properties are not
  // required to notify.
  for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
    const QMetaProperty p = mo.property(i);
    EXPECT_TRUE(p.hasNotifySignal()) << p.name();
  }
  // These properties must be registered as enum types so Designer and QVariant code see named
  // values rather than bare ints.
  for (const char* name : {"stretch", "mirrored", "delayAnimation", "backStyle", "playState"}) {
    const QMetaProperty p = mo.property(mo.indexOfProperty(name));
    EXPECT_TRUE(p.isEnumType()) << name;
  }
  for (const char* e : {"StretchMode", "MirrorStyle", "PlayState", "Action", "DelayMode", "BackStyle", "LoadError"})
    EXPECT_GE(mo.indexOfEnumerator(e), 0) << e;
}

// The widget's own API beside QWidget's, as Qt code and uic-written forms use it.
template <class T>
concept SurfaceMembersReachable = requires(T& t) {
  t.Refresh();
  t.BackColor();
  t.SetEnabled(true);
};
// Because the concept fails, Refresh, BackColor and SetEnabled cannot be called through the
// widget. The control surface is reached only through controlSurface().
static_assert(!SurfaceMembersReachable<W>, "the control's surface is not part of the widget's API");
// A widget pointer must not convert implicitly to the surface interface, so the surface is not a
// public base.
static_assert(!std::is_convertible_v<W*, IControlSurface*>);

TEST(QtFaceApi, AFormSetsTheWidgetsPaletteAsUicWritesIt) {
  App();
  W w;
  // What uic writes for a form that sets the widget's palette.
  QPalette palette;
  QBrush brush(QColor(10, 20, 30, 255));
  brush.setStyle(Qt::SolidPattern);
  // Only the Active group's Window brush is set. The check reads back that single slot, both
  // directly and through the "palette" property.
  palette.setBrush(QPalette::Active, QPalette::Window, brush);
  w.setPalette(palette);
  EXPECT_EQ(w.palette().color(QPalette::Active, QPalette::Window), QColor(10, 20, 30));
  EXPECT_EQ(w.property("palette").value<QPalette>().color(QPalette::Active, QPalette::Window), QColor(10, 20, 30));
}

TEST(QtFaceApi, ColorTablesUnderTheirNewAndFormerNames) {
  App();
  W w;
  ASSERT_TRUE(w.loadBytes(AsQt(ThreeFrames())));
  bool ok = false;
  // Table 0 is read here as the global colour table, and ok reports whether the read succeeded.
  const QVector<QRgb> global = w.colorTable(0, &ok);
  ASSERT_TRUE(ok);
  ASSERT_GE(global.size(), 4);
  // Index 0 of kColors is red and index 1 is blue, so the first two entries must differ.
  EXPECT_NE(global[1], global[0]);  // blue, red
  QVector<QRgb> changed = global;
  // The value is written without alpha bits. The next check expects exactly 0x123456 back, so the
  // table keeps entries as given.
  changed[1] = 0x123456u;
  EXPECT_TRUE(w.setColorTable(0, changed));
  EXPECT_EQ(w.colorTable(0).at(1), 0x123456u);
  // The former names call the same members.
  EXPECT_EQ(w.palette(0, &ok), w.colorTable(0));
  // Writing the saved table back must restore index 1 to blue.
  EXPECT_TRUE(w.setPalette(0, global));
  EXPECT_EQ(w.colorTable(0).at(1), global[1]);
  // And are invokable by their new names.
  std::set<QByteArray> invokable;
  // The method names of the widget's own meta-object are collected to see which spellings are
  // invokable from scripts or QMetaObject::invokeMethod.
  for (int i = W::staticMetaObject.methodOffset(); i < W::staticMetaObject.methodCount(); ++i)
    invokable.insert(W::staticMetaObject.method(i).name());
  EXPECT_EQ(invokable.count("colorTable"), 1u);
  EXPECT_EQ(invokable.count("setColorTable"), 1u);
  // The former name is not registered as invokable, so invoking "palette" does not reach the
  // colour-table overload.
  EXPECT_EQ(invokable.count("palette"), 0u);  // QWidget's name is QWidget's
}

TEST(QtFaceApi, BackColorIsAColourPropertyOverTheControlsValue) {
  App();
  W w;
  const QMetaProperty p = W::staticMetaObject.property(W::staticMetaObject.indexOfProperty("backColor"));
  // backColor is typed as QColor in the meta-object, while backColor() in C++ returns the
  // control's OLE value.
  EXPECT_EQ(p.metaType(), QMetaType::fromType<QColor>());
  // The default is a system colour: it reads as what it shows as.
  EXPECT_EQ(w.backColor(), kDefaultBackColor);
  // The QColor form converts the OLE default to RGB and forces alpha to 0xFF, so a system colour
  // reads as the opaque colour it displays as.
  EXPECT_EQ(w.property("backColor").value<QColor>(), QColor(QRgb(0xFF000000u | OleToRgb(kDefaultBackColor))));
  QSignalSpy changed(&w, &W::backColorChanged);
  ASSERT_TRUE(w.setProperty("backColor", QColor(0x12, 0x34, 0x56)));
  // A QColor 0x12,0x34,0x56 is stored as the OLE form of 0x123456.
  EXPECT_EQ(w.backColor(), RgbToOle(0x123456u));
  EXPECT_EQ(w.backgroundColor(), QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(changed.count(), 1);
  // An invalid QColor is ignored: the value stays and backColorChanged is not emitted a second
  // time.
  w.setBackColor(QColor());  // invalid: nothing changes
  EXPECT_EQ(w.backColor(), RgbToOle(0x123456u));
  EXPECT_EQ(changed.count(), 1);
}

TEST(QtFaceApi, QMoviesWordsForStateValidityAndFrame) {
  App();
  W w;
  EXPECT_FALSE(w.isValid());
  EXPECT_EQ(w.state(), W::NotRunning);
  // An empty widget reports frame 0; once loaded, frames are numbered from 1.
  EXPECT_EQ(w.currentFrameNumber(), 0);
  ASSERT_TRUE(w.loadBytes(AsQt(ThreeFrames())));
  EXPECT_TRUE(w.isValid());
  EXPECT_EQ(w.currentFrameNumber(), 1);  // counted from 1, as the control counts
  // state() is the QMovie-style name for playState(), so the two must agree whatever a fresh load
  // leaves playing.
  EXPECT_EQ(w.state(), w.playState());
  w.stop();
  EXPECT_EQ(w.state(), W::NotRunning);
}

struct Assignment {
  const char* name;
  std::function<void(W&)> assign;
  // Keys are signal names, and values are how many times each must fire for one assignment.
  std::map<std::string, int> expected;  // NOTIFY and playback signals, with counts
};

class AssignmentSignals : public ::testing::TestWithParam<Assignment> {};

TEST_P(AssignmentSignals, EmitsExactlyTheChangedProperties) {
  const Assignment& c = GetParam();
  std::unique_ptr<W> w = StoppedWidget();
  Recorder rec(*w);
  c.assign(*w);
  // Signals emitted synchronously inside the assignment are compared here; any signal missing from
  // expected fails the row.
  EXPECT_EQ(rec.Fired(), c.expected);
  // Nothing more arrives later for the same change (the queued report of
  // the control's own notification finds nothing new).
  rec.Clear();
  // A widget left running keeps emitting playback signals on its timer, so the after-check applies
  // only to rows that leave it stopped or paused.
  if (w->playState() != W::Running) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(rec.Fired().empty());
  }
}

using M = std::map<std::string, int>;

// Every row starts from StoppedWidget's state: ScaleToFit stretch, offset 0, mouse pointer 0,
// speed 100 and a Transparent back style. Only values that differ from that state notify.
INSTANTIATE_TEST_SUITE_P(
    Table, AssignmentSignals,
    ::testing::Values(
        Assignment{"stretch_fill", [](W& w) { w.setStretch(W::StretchToFill); }, M{{"stretchChanged", 1}}},
        Assignment{"stretch_same", [](W& w) { w.setStretch(W::ScaleToFit); }, M{}},
        Assignment{"stretch_out_of_range", [](W& w) { w.setStretch(7); }, M{}},
        Assignment{"autosize_on", [](W& w) { w.setAutoSize(true); }, M{{"autoSizeChanged", 1}}},
        Assignment{"min_frame_delay_clamped", [](W& w) { w.setMinFrameDelay(5); }, M{{"minFrameDelayChanged", 1}}},
        Assignment{"min_frame_delay_same", [](W& w) { w.setMinFrameDelay(50); }, M{}},
        Assignment{"loops", [](W& w) { w.setLoops(3); },
                   M{{"loopsChanged", 1}, {"loopCountChanged", 1}, {"loopsRemainingChanged", 1}}},
        Assignment{"loops_negative_is_magnitude",
                   [](W& w) {
                     // A negative count is stored as its magnitude, so -3 behaves like 3 and
                     // notifies the same three signals.
                     w.setLoops(-3);
                     EXPECT_EQ(w.loops(), 3);
                   },
                   M{{"loopsChanged", 1}, {"loopCountChanged", 1}, {"loopsRemainingChanged", 1}}},
        Assignment{"mirrored", [](W& w) { w.setMirrored(W::MirrorLeftRight); }, M{{"mirroredChanged", 1}}},
        Assignment{"mirrored_out_of_range", [](W& w) { w.setMirrored(4); }, M{}},
        Assignment{"delay_animation", [](W& w) { w.setDelayAnimation(W::BuildInBackground); },
                   M{{"delayAnimationChanged", 1}}},
        Assignment{"delay_animation_out_of_range", [](W& w) { w.setDelayAnimation(9); }, M{}},
        Assignment{"mouse_pointer", [](W& w) { w.setMousePointer(2); }, M{{"mousePointerChanged", 1}}},
        // The control notifies its container every time; no NOTIFY without a change.
        Assignment{"mouse_pointer_same", [](W& w) { w.setMousePointer(0); }, M{}},
        Assignment{"mouse_pointer_refused", [](W& w) { w.setMousePointer(50); }, M{}},
        Assignment{"offset_x", [](W& w) { w.setOffsetX(5); }, M{{"offsetXChanged", 1}}},
        Assignment{"offset_y_same", [](W& w) { w.setOffsetY(0); }, M{}},
        Assignment{"back_color", [](W& w) { w.setBackColor(0xFF); }, M{{"backColorChanged", 1}}},
        Assignment{"back_color_refused", [](W& w) { w.setBackColor(0x80001234u); }, M{}},
        Assignment{"back_style", [](W& w) { w.setBackStyle(W::Opaque); }, M{{"backStyleChanged", 1}}},
        Assignment{"back_style_same", [](W& w) { w.setBackStyle(W::Transparent); }, M{}},
        Assignment{"stepped_delay", [](W& w) { w.setSteppedDelay(100); }, M{{"steppedDelayChanged", 1}}},
        Assignment{"stepped_delay_negative_is_off", [](W& w) { w.setSteppedDelay(-5); }, M{}},
        Assignment{"speed", [](W& w) { w.setSpeed(200); }, M{{"speedChanged", 1}}},
        Assignment{"speed_same", [](W& w) { w.setSpeed(100); }, M{}},
        Assignment{"start", [](W& w) { w.start(); }, M{{"playStateChanged", 1}, {"started", 1}}},
        Assignment{"action_play", [](W& w) { w.setAction(W::PlayAction); }, M{{"playStateChanged", 1}, {"started", 1}}},
        Assignment{"pause_while_stopped", [](W& w) { w.setPaused(true); }, M{}},
        Assignment{"resume_while_stopped", [](W& w) { w.setPaused(false); }, M{}},
        Assignment{"step", [](W& w) { w.step(); }, M{{"currentFrameChanged", 1}, {"playStateChanged", 1}}},
        Assignment{"jump_to_last", [](W& w) { EXPECT_TRUE(w.jumpToFrame(3)); },
                   M{{"currentFrameChanged", 1}, {"playStateChanged", 1}}},
        Assignment{"jump_past_last", [](W& w) { EXPECT_FALSE(w.jumpToFrame(4)); }, M{}},
        Assignment{"jump_to_zero", [](W& w) { EXPECT_FALSE(w.jumpToFrame(0)); }, M{}},
        Assignment{"file_name_missing", [](W& w) { w.setFileName(QStringLiteral("/nonexistent/x.gif")); },
                   M{{"fileNameChanged", 1}, {"error", 1}}},
        Assignment{"load_other_gif",
                   [](W& w) { EXPECT_TRUE(w.loadBytes(AsQt(MakeGif({SolidFrame(5, 5, 1)}, kColors)))); },
                   // One frame: frame count and size change; it is shown, never played.
                   M{{"frameCountChanged", 1}, {"gifSizeChanged", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtFacePlayback, PausedAndResumedInQMoviesWords) {
  std::unique_ptr<W> w = StoppedWidget();
  w->start();
  EXPECT_EQ(w->playState(), W::Running);
  // The recorder is attached after start(), so the started signal from that call is not counted.
  Recorder rec(*w);
  w->setPaused(true);
  EXPECT_EQ(w->playState(), W::Paused);
  w->setPaused(false);
  EXPECT_EQ(w->playState(), W::Running);
  EXPECT_EQ(rec.Fired(), (M{{"playStateChanged", 2}}));  // a resume is not a start
  // The first state change carries Paused as its argument; the second, not inspected here, returns
  // to Running.
  EXPECT_EQ(rec["playStateChanged"].at(0).at(0).value<W::PlayState>(), W::Paused);
}

TEST(QtFacePlayback, FinishedFollowsTheLastLoopWithFramesAndStatesInOrder) {
  App();
  W w;
  w.resize(8, 6);
  std::vector<std::string> order;
  QObject::connect(&w, &W::frameChanged,
                   [&](int i, bool via) { order.push_back("frame" + std::to_string(i) + (via ? "t" : "")); });
  QObject::connect(&w, &W::playStateChanged, [&](W::PlayState s) { order.push_back("state" + std::to_string(s)); });
  QObject::connect(&w, &W::started, [&] { order.push_back("started"); });
  QObject::connect(&w, &W::loopsEnded, [&] { order.push_back("loopsEnded"); });
  QEventLoop loop;
  QObject::connect(&w, &W::finished, [&] {
    order.push_back("finished");
    loop.quit();
  });
  // The 5-second timer caps the wait in case finished never arrives.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  // The minimum frame delay is set before the load; the one-pass run below is awaited up to the
  // 5-second cap.
  w.setMinFrameDelay(10);
  ASSERT_TRUE(w.loadBytes(AsQt(ThreeFrames(1))));  // one pass
  EXPECT_EQ(w.loopCount(), 0);                     // no repeat after the first pass
  loop.exec();
  // The expected order: Running (1) is reported before started, and the first two frames follow.
  // NotRunning (0) is reported before the third frame's frameChanged, then loopsEnded comes before
  // finished. The widget ends on frame 3.
  EXPECT_EQ(order, (std::vector<std::string>{"state1", "started", "frame1t", "frame2t", "state0", "frame3t",
                                             "loopsEnded", "finished"}));
  EXPECT_EQ(w.currentFrame(), 3);
}

TEST(QtFacePlayback, LoopCountInQMoviesMeaning) {
  App();
  W w;
  ASSERT_TRUE(w.loadBytes(AsQt(ThreeFrames(0))));
  // A loop count of 0 in the GIF means repeat forever, which QMovie's loopCount reports as -1.
  EXPECT_EQ(w.loopCount(), -1);
  ASSERT_TRUE(w.loadBytes(AsQt(ThreeFrames(4))));
  EXPECT_EQ(w.loops(), 4);
  // loops() counts passes while loopCount() counts repeats after the first, so 4 passes give 4 - 1
  // = 3. The single pass in the previous test gives 0 the same way.
  EXPECT_EQ(w.loopCount(), 3);
}

TEST(QtFacePlayback, JumpToFrameEdges) {
  std::unique_ptr<W> w = StoppedWidget();
  // Each refused jump leaves the current frame at 1.
  for (int k : {0, -1, 4, 1000}) EXPECT_FALSE(w->jumpToFrame(k)) << k;
  EXPECT_EQ(w->currentFrame(), 1);
  EXPECT_TRUE(w->jumpToFrame(3));
  // Frame 3 is the green solid frame, and frame 1 is red.
  EXPECT_EQ(w->currentImage().pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_TRUE(w->jumpToFrame(1));
  EXPECT_EQ(w->currentImage().pixel(0, 0), qRgb(255, 0, 0));
  W empty;
  // A widget with nothing loaded has no frame 1 to jump to.
  EXPECT_FALSE(empty.jumpToFrame(1));
}

struct HintCase {
  const char* name;
  W::StretchMode mode;
  QSize minimum;
  bool heightForWidth;
  // The fit row's 40 comes from 80 at the GIF's 2:1 ratio; shrink returns 20 because it does not
  // enlarge past the GIF's height of 20. A width of 20 gives 10 in both, and -1 means the mode has
  // no height-for-width.
  int hfw80;  // heightForWidth(80) for the 40x20 GIF
  int hfw20;
};

class SizeHints : public ::testing::TestWithParam<HintCase> {};

TEST_P(SizeHints, FromTheGifAndTheStretchMode) {
  const HintCase& c = GetParam();
  App();
  W w;
  // With nothing loaded, the hint falls back to 64x64 with no height-for-width, whatever the
  // stretch mode.
  EXPECT_EQ(w.sizeHint(), QSize(64, 64));  // nothing loaded
  EXPECT_FALSE(w.hasHeightForWidth());
  // The stretch mode is set before the load so the hints are computed for a loaded GIF under that
  // mode.
  w.setStretch(c.mode);
  ASSERT_TRUE(w.loadBytes(AsQt(MakeGif({SolidFrame(40, 20, 1)}, kColors))));
  // The size hint is the GIF's own size in every mode; only the minimum and height-for-width
  // depend on the mode.
  EXPECT_EQ(w.sizeHint(), QSize(40, 20));
  EXPECT_EQ(w.minimumSizeHint(), c.minimum);
  EXPECT_EQ(w.hasHeightForWidth(), c.heightForWidth);
  EXPECT_EQ(w.heightForWidth(80), c.hfw80);
  EXPECT_EQ(w.heightForWidth(20), c.hfw20);
}

INSTANTIATE_TEST_SUITE_P(Modes, SizeHints,
                         ::testing::Values(HintCase{"none", W::NoStretch, QSize(40, 20), false, -1, -1},
                                           HintCase{"fit", W::ScaleToFit, QSize(16, 8), true, 40, 10},
                                           HintCase{"fill", W::StretchToFill, QSize(16, 8), false, -1, -1},
                                           HintCase{"shrink", W::ShrinkToFit, QSize(16, 8), true, 20, 10},
                                           HintCase{"actual", W::ActualSize, QSize(40, 20), false, -1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtFaceSources, FileNameLoadsAndReports) {
  App();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("three.gif"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AsQt(ThreeFrames()));
  }
  W w;
  Recorder rec(w);
  w.setFileName(path);
  EXPECT_EQ(w.fileName(), path);
  EXPECT_EQ(w.frameCount(), 3);
  EXPECT_EQ(w.gifSize(), QSize(8, 6));
  EXPECT_EQ(w.lastLoadError(), W::NoError);
  EXPECT_TRUE(w.lastErrorString().isEmpty());
  const M fired = rec.Fired();
  for (const char* s : {"fileNameChanged", "currentFrameChanged", "frameCountChanged", "gifSizeChanged"})
    EXPECT_EQ(fired.count(s), 1u) << s;
  EXPECT_EQ(fired.count("error"), 0u);
}

struct ErrorCase {
  const char* name;
  // Makes the source in dir; returns the name to load (empty: load the bytes).
  std::function<QString(const QString& dir, QByteArray& bytes)> make;
  W::LoadError reason;
  QString text;  // "%1" stands for the name
};

class LoadErrors : public ::testing::TestWithParam<ErrorCase> {};

QString WriteFile(const QString& dir, const char* name, const QByteArray& bytes) {
  // The path is returned whether or not the open and write succeed.
  const QString path = dir + QLatin1Char('/') + QLatin1String(name);
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  return path;
}

TEST_P(LoadErrors, GiveAReasonAndTextAndKeepThePicture) {
  const ErrorCase& c = GetParam();
  App();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  W w;
  // A picture is loaded first so each failing load runs over an existing one.
  ASSERT_TRUE(w.loadBytes(AsQt(ThreeFrames())));
  QSignalSpy errors(&w, &W::error);
  QByteArray bytes;
  const QString name = c.make(dir.path(), bytes);
  bool ok = true;
  if (name.isEmpty()) {
    ok = w.loadBytes(bytes);
  } else {
    w.setFileName(name);
    // For a file name, success is read from lastLoadError, since setFileName returns nothing.
    ok = w.lastLoadError() == W::NoError;
  }
  EXPECT_FALSE(ok);
  // File rows have the loaded name put in place of %1. Bytes rows carry the fixed "data:" prefix
  // and are used as written.
  const QString text = c.text.contains(QLatin1String("%1")) ? c.text.arg(name) : c.text;
  EXPECT_EQ(w.lastLoadError(), c.reason);
  EXPECT_EQ(w.lastErrorString(), text);
  ASSERT_EQ(errors.count(), 1);
  // The error signal carries the reason first and the same text as lastErrorString second.
  EXPECT_EQ(errors.at(0).at(0).value<W::LoadError>(), c.reason);
  EXPECT_EQ(errors.at(0).at(1).toString(), text);
}

std::vector<uint8_t> HugeFrame() {
  GifSpec s;
  s.globalTable = kColors;
  Frame f;
  // 65535 is the largest width and height a GIF's 16-bit fields can hold. The single index is
  // enough because the expected refusal names the dimensions and the frame count.
  f.image.width = 65535;
  f.image.height = 65535;
  f.image.indices = {0};
  s.frames = {f};
  return MakeGif(s);
}

const std::vector<ErrorCase> kLoadErrorCases = {
    ErrorCase{"missing_file", [](const QString& d, QByteArray&) { return d + "/none.gif"; }, W::FileNotFound,
              "%1: no such file"},
    ErrorCase{"directory", [](const QString& d, QByteArray&) { return d; }, W::ReadError, "%1: not a regular file"},
    ErrorCase{"fifo",
              [](const QString& d, QByteArray&) {
                const QString p = d + "/pipe.gif";
                ::mkfifo(p.toLocal8Bit().constData(), 0600);
                return p;
              },
              W::ReadError, "%1: not a regular file"},
    ErrorCase{"text_file", [](const QString& d, QByteArray&) { return WriteFile(d, "a.gif", "hello, world"); },
              W::NotAGif, "%1: not a GIF (no GIF87a or GIF89a signature)"},
    ErrorCase{"empty_file", [](const QString& d, QByteArray&) { return WriteFile(d, "e.gif", QByteArray()); },
              W::NotAGif, "%1: empty, not a GIF"},
    ErrorCase{"signature_only",
              [](const QString& d, QByteArray&) {
                // The file starts with a GIF signature but holds no frame, so it passes the
                // signature check and fails with NoUsableFrame.
                return WriteFile(d, "s.gif", QByteArray("GIF89a\x04\x00\x04\x00\x00\x00\x00;", 14));
              },
              W::NoUsableFrame, "%1: no usable frame in the GIF"},
    ErrorCase{"empty_bytes",
              [](const QString&, QByteArray& b) {
                b.clear();
                return QString();
              },
              W::NotAGif, "data: empty, not a GIF"},
    ErrorCase{"png_bytes",
              [](const QString&, QByteArray& b) {
                // A PNG signature reaches the signature check and is refused as not a GIF.
                b = QByteArray("\x89PNG\r\n\x1a\n0000", 12);
                return QString();
              },
              W::NotAGif, "data: not a GIF (no GIF87a or GIF89a signature)"},
    ErrorCase{"frames_too_large",
              [](const QString&, QByteArray& b) {
                b = AsQt(HugeFrame());
                return QString();
              },
              W::TooLarge, "data: the GIF's frames are too large to hold (65535 x 65535, 1 frames)"},
    ErrorCase{"frames_too_large_file",
              [](const QString& d, QByteArray&) { return WriteFile(d, "h.gif", AsQt(HugeFrame())); }, W::TooLarge,
              "%1: the GIF's frames are too large to hold (65535 x 65535, 1 frames)"}};

INSTANTIATE_TEST_SUITE_P(Table, LoadErrors, ::testing::ValuesIn(kLoadErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts the opens of one file by anyone, through the kernel's own notes.
// Closes are watched too: the kernel folds an event into an identical one
// still unread, so two opens in a row would read as one.
class OpenCounter {
 public:
  // IN_NONBLOCK makes read() return -1 once no event is pending, which ends the loop in Opens()
  // instead of blocking the test.
  explicit OpenCounter(const QString& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // If the watch cannot be added, the descriptor is closed and fd_ set to -1, so Valid() reports
    // false and the test skips.
    if (fd_ >= 0 && inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OpenCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Copying is deleted so only one object ever closes the inotify descriptor.
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;
  bool Valid() const { return fd_ >= 0; }
  // The count accumulates across calls: each call drains the pending events and adds the opens
  // found to opens_.
  int Opens() {
    // The buffer is aligned for inotify_event so the reinterpret_cast below reads a properly
    // aligned header.
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_OPEN) ++opens_;
        // Records vary in length: each is the fixed header plus len bytes of name, so at advances
        // by both to reach the next record.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return opens_;
  }

 private:
  int fd_;
  int opens_ = 0;
};

TEST(QtFaceFileLoad, ADamagedGifIsOpenedOnceAndTheParsersReasonIsSaid) {
  App();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The global colour table ends early.
  QByteArray cut = AsQt(ThreeFrames());
  // Keeping 13 bytes of header and screen descriptor plus 6 more cuts the file partway into the
  // global colour table, which four colours need 12 bytes for.
  cut.truncate(13 + 6);
  const QString path = WriteFile(dir.path(), "cut.gif", cut);
  W w;
  // The good picture is loaded before the watch is added, so its load is not among the counted
  // opens.
  ASSERT_TRUE(w.loadBytes(AsQt(ThreeFrames())));
  OpenCounter opens(path);
  if (!opens.Valid()) GTEST_SKIP() << "no inotify here";
  QSignalSpy errors(&w, &W::error);
  w.setFileName(path);
  // One open means the same open serves both the type check and the parse that finds the damage.
  EXPECT_EQ(opens.Opens(), 1);
  EXPECT_EQ(w.lastLoadError(), W::NoUsableFrame);
  // The parser's own reason is appended after the general NoUsableFrame text.
  EXPECT_EQ(w.lastErrorString(), path + ": no usable frame in the GIF: stream ends inside the global colour table");
  ASSERT_EQ(errors.count(), 1);
  // A good file is opened once too.
  const QString good = WriteFile(dir.path(), "good.gif", AsQt(ThreeFrames()));
  OpenCounter goodOpens(good);
  ASSERT_TRUE(goodOpens.Valid());
  w.setFileName(good);
  EXPECT_EQ(goodOpens.Opens(), 1);
  EXPECT_EQ(w.frameCount(), 3);
}

// Runs the event loop until the pool has delivered what it worked on.
void SettlePool() {
  // waitForDone ensures the workers have finished. The loop then runs several times so the results
  // they posted back to the widget's thread are delivered.
  QThreadPool::globalInstance()->waitForDone();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(QtFaceAsyncFile, RefusalsReadAsTheBlockingLoadReadsThem) {
  App();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const ErrorCase& c : kLoadErrorCases) {
    QByteArray bytes;
    const QString name = c.make(dir.path(), bytes);
    // Bytes rows have no file to load asynchronously and are skipped; every file row must fail the
    // same way as the blocking load.
    if (name.isEmpty()) continue;  // a bytes row
    SCOPED_TRACE(c.name);
    W w;
    ASSERT_TRUE(w.loadBytes(AsQt(ThreeFrames())));
    QSignalSpy errors(&w, &W::error);
    QSignalSpy finished(&w, &W::loadFinished);
    w.loadFileAsync(name);
    EXPECT_TRUE(w.isLoading());
    // loadFileAsync returns with loading in progress and has emitted neither loadFinished nor
    // error yet.
    EXPECT_EQ(finished.count() + errors.count(), 0);  // nothing inside the call
    ASSERT_TRUE(finished.wait(5000));
    // loadFinished's argument is false for a refused file, and error then carries the same text as
    // the blocking load.
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(w.isLoading());
    const QString text = c.text.contains(QLatin1String("%1")) ? c.text.arg(name) : c.text;
    EXPECT_EQ(w.lastLoadError(), c.reason);
    EXPECT_EQ(w.lastErrorString(), text);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(1).toString(), text);
  }
}

TEST(QtFaceAsyncFile, LoadsWhatTheBlockingLoadLoads) {
  App();
  QTemporaryDir dir;
  // A two-loop GIF with a 70 ms delay, so loopCount and the frames can be compared against the
  // blocking load.
  const QString path = WriteFile(dir.path(), "t.gif", AsQt(ThreeFrames(2, 7)));
  W blocking;
  ASSERT_TRUE(blocking.loadFile(path));
  W w;
  ASSERT_TRUE(w.loadBytes(AsQt(HalfTransparent())));
  QSignalSpy counts(&w, &W::frameCountChanged);
  QSignalSpy finished(&w, &W::loadFinished);
  w.loadFileAsync(path);
  // HalfTransparent has one frame, which stays shown while the three-frame file loads in the
  // background.
  EXPECT_EQ(w.frameCount(), 1);  // the old picture stays until the load ends
  ASSERT_TRUE(finished.wait(5000));
  ASSERT_EQ(finished.count(), 1);
  EXPECT_TRUE(finished.at(0).at(0).toBool());
  EXPECT_EQ(w.lastLoadError(), W::NoError);
  EXPECT_EQ(w.frameCount(), 3);
  // The completed load emits frameCountChanged exactly once, going from 1 to 3.
  EXPECT_EQ(counts.count(), 1);
  EXPECT_EQ(w.gifSize(), blocking.gifSize());
  EXPECT_EQ(w.loopCount(), blocking.loopCount());
  EXPECT_EQ(w.currentImage(), blocking.currentImage());
  // Frames 2.. are built in the background after either load.
  QElapsedTimer t;
  t.start();
  while ((!w.jumpToFrame(3) || !blocking.jumpToFrame(3)) && t.elapsed() < 5000) QCoreApplication::processEvents();
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(w.jumpToFrame(k));
    ASSERT_TRUE(blocking.jumpToFrame(k));
    EXPECT_EQ(w.currentImage(), blocking.currentImage()) << k;
    // Both the composed frame and the snapshot must match the blocking load at each of frames 1 to
    // 3.
    EXPECT_EQ(w.snapshot(), blocking.snapshot()) << k;
  }
}

struct GiveUpCase {
  const char* name;
  // Runs immediately after loadFileAsync, before the pool has finished the read of three.gif.
  std::function<void(W& w, const QString& other)> after;  // runs right after loadFileAsync
  int frames;                                             // what the widget shows in the end
};

class AsyncFileGivenUp : public ::testing::TestWithParam<GiveUpCase> {};

TEST_P(AsyncFileGivenUp, EndsWithoutASignalAndKeepsTheNewerState) {
  App();
  QTemporaryDir dir;
  const QString three = WriteFile(dir.path(), "three.gif", AsQt(ThreeFrames()));
  const QString one = WriteFile(dir.path(), "one.gif", AsQt(HalfTransparent()));
  W w;
  // one.gif is a single frame, so a count of 3 afterwards would show that the abandoned read of
  // three.gif was applied.
  ASSERT_TRUE(w.loadFile(one));
  QSignalSpy finished(&w, &W::loadFinished);
  QSignalSpy errors(&w, &W::error);
  w.loadFileAsync(three);
  GetParam().after(w, one);
  SettlePool();
  // Every row ends on one.gif's single frame: cancel keeps it, and the newer loads replace it with
  // the same one-frame picture.
  EXPECT_EQ(w.frameCount(), GetParam().frames);
  EXPECT_FALSE(w.isLoading());
  EXPECT_EQ(errors.count(), 0);
  // Only a newer loadFileAsync reports, and once.
  EXPECT_EQ(finished.count(), std::string(GetParam().name) == "newer_async" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AsyncFileGivenUp,
    ::testing::Values(GiveUpCase{"cancel", [](W& w, const QString&) { w.cancelLoad(); }, 1},
                      GiveUpCase{"newer_bytes", [](W& w, const QString&) { w.loadBytes(AsQt(HalfTransparent())); }, 1},
                      GiveUpCase{"newer_file", [](W& w, const QString& other) { w.loadFile(other); }, 1},
                      GiveUpCase{"newer_async", [](W& w, const QString& other) { w.loadFileAsync(other); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtFaceAsyncFile, AFileAnotherWidgetHoldsUnchangedIsNotReadAgain) {
  App();
  QTemporaryDir dir;
  const QString path = WriteFile(dir.path(), "t.gif", AsQt(ThreeFrames(2, 7)));
  // Only a file last written a while ago stands for the frames read from it.
  QTest::qWait(3200);
  auto loadAsync = [&](W& w) {
    QSignalSpy finished(&w, &W::loadFinished);
    w.loadFileAsync(path);
    EXPECT_TRUE(finished.wait(5000));
    return finished.count() == 1 && finished.at(0).at(0).toBool();
  };
  W first;
  ASSERT_TRUE(loadAsync(first));
  // FilesRead is a process-wide count of file reads. Taking it after the first load lets the next
  // two loads show whether they read the file again.
  const uint64_t reads = ucAniGIF::FilesRead();
  W second, third;
  ASSERT_TRUE(loadAsync(second));
  // A blocking loadFile also reuses the frames held for the unchanged file.
  ASSERT_TRUE(third.loadFile(path));
  EXPECT_EQ(ucAniGIF::FilesRead(), reads) << "the file was read again";
  EXPECT_EQ(second.frameCount(), 3);
  EXPECT_EQ(second.currentImage(), first.currentImage());
  EXPECT_EQ(third.currentImage(), first.currentImage());

  // Rewritten, the file is read again and shows its new frames.
  WriteFile(dir.path(), "t.gif", AsQt(HalfTransparent()));
  W fourth, fresh;
  ASSERT_TRUE(loadAsync(fourth));
  EXPECT_GT(ucAniGIF::FilesRead(), reads);
  ASSERT_TRUE(fresh.loadBytes(AsQt(HalfTransparent())));
  EXPECT_EQ(fourth.frameCount(), fresh.frameCount());
  EXPECT_EQ(fourth.currentImage(), fresh.currentImage());
}

TEST(QtFaceAsyncFile, WidgetDestroyedDuringTheReadIsNeverCalledBack) {
  App();
  QTemporaryDir dir;
  const QString path = WriteFile(dir.path(), "t.gif", AsQt(ThreeFrames()));
  // Twenty widgets are deleted during their reads. Odd passes run the event loop once first, so
  // some deletions come after the pool may already have posted a result.
  for (int i = 0; i < 20; ++i) {
    auto* w = new W;
    w->loadFileAsync(path);
    if (i % 2 == 1) QCoreApplication::processEvents();
    delete w;
  }
  // Any result from the deleted widgets that arrives now must find no widget to call.
  SettlePool();
  W survivor;  // the pool and the loop are still sound
  QSignalSpy finished(&survivor, &W::loadFinished);
  survivor.loadFileAsync(path);
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(survivor.frameCount(), 3);
}

TEST(QtFaceSources, DeviceReadsWhatItHolds) {
  App();
  W w;
  QByteArray bytes = AsQt(ThreeFrames());
  QBuffer closed(&bytes);
  // setDevice accepts a QBuffer that is not yet open; it opens it for the read and closes it
  // afterwards, as the next checks show.
  EXPECT_TRUE(w.setDevice(&closed));
  EXPECT_EQ(w.frameCount(), 3);
  EXPECT_FALSE(closed.isOpen());  // opened for the read, closed again
  EXPECT_EQ(w.device(), &closed);

  QBuffer writeOnly;
  ASSERT_TRUE(writeOnly.open(QIODevice::WriteOnly));
  // A device open only for writing is refused with ReadError and its own text, without reopening
  // it.
  EXPECT_FALSE(w.setDevice(&writeOnly));
  EXPECT_EQ(w.lastLoadError(), W::ReadError);
  EXPECT_EQ(w.lastErrorString(), QStringLiteral("device: not open for reading"));
  EXPECT_FALSE(w.setDevice(nullptr));
  EXPECT_EQ(w.lastErrorString(), QStringLiteral("device: no device"));
  // Both refusals leave the three frames loaded from the first device.
  EXPECT_EQ(w.frameCount(), 3);  // the failures left the picture
}

TEST(QtFaceSources, ResourcePathsAndClearingAtDesignTime) {
  App();
  W w;
  // Design-time mode, in which an empty file name clears the picture.
  w.setUserMode(false);
  // A resource path that names nothing is reported as FileNotFound, like a missing file on disk.
  w.setFileName(QStringLiteral(":/no/such.gif"));
  EXPECT_EQ(w.lastLoadError(), W::FileNotFound);
  QTemporaryDir dir;
  const QString path = WriteFile(dir.path(), "t.gif", AsQt(ThreeFrames()));
  w.setFileName(path);
  EXPECT_EQ(w.frameCount(), 3);
  w.setFileName(QString());
  EXPECT_EQ(w.frameCount(), 0);  // a designer clears the picture with the name
}

// A local server answering one route per case.
struct Remote {
  HttpTestServer server;
  // Each test builds its own server and registers the routes it needs.
  Remote() { EXPECT_TRUE(server.Listen()); }
};

// Runs the event loop until the widget reports an outcome or 5 s pass.
void WaitForOutcome(W& w, bool untilLoaded = true) {
  QEventLoop loop;
  // Queued connections make the loop quit only after the emitting code has returned, so the
  // widget's state is complete when checks run.
  QObject::connect(&w, &W::error, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  QObject::connect(&w, &W::remoteLoadFailure, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  // When untilLoaded is false, a frame-count change does not end the wait; completion, failure,
  // error or the 5-second cap still do.
  if (untilLoaded) QObject::connect(&w, &W::frameCountChanged, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  // After remoteLoadComplete the loop waits 50 ms more, so a refusal or cancel that follows
  // completion can take effect before the checks.
  QObject::connect(&w, &W::remoteLoadComplete, &loop, [&] { QTimer::singleShot(50, &loop, &QEventLoop::quit); });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(QtFaceRemote, SourceLoadsWithProgressAndCompletion) {
  App();
  Remote r;
  const std::vector<uint8_t> gif = ThreeFrames();
  // The route serves the whole GIF as the response body.
  r.server.Route("/a.gif", HttpTestServer::Body(AsQt(gif)));
  W w;
  QSignalSpy progress(&w, &W::loadProgress);
  QSignalSpy complete(&w, &W::remoteLoadComplete);
  QSignalSpy sourceChanged(&w, &W::sourceChanged);
  const QUrl url(r.server.Url(QStringLiteral("/a.gif")));
  w.setSource(url);
  EXPECT_TRUE(w.isLoading());
  WaitForOutcome(w);
  EXPECT_EQ(w.frameCount(), 3);
  EXPECT_FALSE(w.isLoading());
  EXPECT_EQ(w.source(), url);
  EXPECT_EQ(sourceChanged.count(), 1);
  ASSERT_EQ(complete.count(), 1);
  // remoteLoadComplete carries the GIF's size, 8x6, as a QSizeF.
  EXPECT_EQ(complete.at(0).at(0).toSizeF(), QSizeF(8, 6));
  ASSERT_GE(progress.count(), 1);
  // The last progress report gives received and total bytes, both equal to the GIF's length once
  // the whole body has arrived.
  EXPECT_EQ(progress.last().at(0).toLongLong(), static_cast<qint64>(gif.size()));
  EXPECT_EQ(progress.last().at(1).toLongLong(), static_cast<qint64>(gif.size()));
  EXPECT_EQ(w.lastLoadError(), W::NoError);
}

TEST(QtFaceRemote, CancelLoadInsideTheCompletionHandlerRefusesTheGif) {
  App();
  Remote r;
  r.server.Route("/a.gif", HttpTestServer::Body(AsQt(ThreeFrames())));
  W w;
  ASSERT_TRUE(w.loadBytes(AsQt(MakeGif({SolidFrame(5, 5, 1)}, kColors))));
  // cancelLoad runs inside the completion signal, before the downloaded frames replace the current
  // picture.
  QObject::connect(&w, &W::remoteLoadComplete, &w, &W::cancelLoad);
  QSignalSpy errors(&w, &W::error);
  w.setSource(QUrl(r.server.Url(QStringLiteral("/a.gif"))));
  WaitForOutcome(w, false);
  // The 5x5 single-frame picture stays, and the cancel is not reported as an error.
  EXPECT_EQ(w.frameCount(), 1);  // the picture before stays
  EXPECT_EQ(errors.count(), 0);
}

TEST(QtFaceRemote, CancelLoadWhileReadingDropsTheRead) {
  App();
  Remote r;
  r.server.Route("/slow.gif", HttpTestServer::Trickle(AsQt(ThreeFrames()), 20));
  W w;
  QSignalSpy complete(&w, &W::remoteLoadComplete);
  QSignalSpy failure(&w, &W::remoteLoadFailure);
  QSignalSpy errors(&w, &W::error);
  w.setSource(QUrl(r.server.Url(QStringLiteral("/slow.gif"))));
  QEventLoop loop;
  // After 100 ms the transfer is under way but the slow route has not finished sending.
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  loop.exec();
  w.cancelLoad();
  EXPECT_FALSE(w.isLoading());
  QTimer::singleShot(200, &loop, &QEventLoop::quit);
  loop.exec();
  // The 200 ms after the cancel would let any late completion, failure or error arrive; none does.
  EXPECT_EQ(complete.count() + failure.count() + errors.count(), 0);
  // Nothing was loaded before, so the widget stays empty.
  EXPECT_EQ(w.frameCount(), 0);
}

struct RemoteErrorCase {
  const char* name;
  HttpTestServer::Response response;
  W::LoadError reason;
  // The URL and ": " are put in front of this text by the test.
  const char* text;   // after "<url>: "
  // Tells whether remoteLoadFailure must also fire, in addition to error.
  bool failureEvent;  // remoteLoadFailure (the control's own event) as well
};

class RemoteErrors : public ::testing::TestWithParam<RemoteErrorCase> {};

TEST_P(RemoteErrors, GiveAReasonAndTheReadersWords) {
  const RemoteErrorCase& c = GetParam();
  App();
  Remote r;
  r.server.Route("/x", c.response);
  W w;
  QSignalSpy errors(&w, &W::error);
  QSignalSpy failure(&w, &W::remoteLoadFailure);
  const QString url = r.server.Url(QStringLiteral("/x"));
  w.setSource(QUrl(url));
  WaitForOutcome(w);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(w.lastLoadError(), c.reason);
  EXPECT_EQ(w.lastErrorString(), url + QStringLiteral(": ") + QString::fromUtf8(c.text));
  EXPECT_EQ(failure.count(), c.failureEvent ? 1 : 0);
  EXPECT_FALSE(w.isLoading());
}

HttpTestServer::Response Shortened() {
  // A GIF signature and header, then nothing the parser can use.
  QByteArray b("GIF89a\x08\x00\x06\x00\x00\x00\x00", 13);
  // The zero bytes follow the header so the stream is longer than the bare signature of the
  // too_short row.
  b += QByteArray(10, '\x00');
  return HttpTestServer::Body(b);
}

INSTANTIATE_TEST_SUITE_P(Table, RemoteErrors,
                         ::testing::Values(RemoteErrorCase{"not_found", HttpTestServer::Body("gone", 404),
                                                           W::NetworkError, "HTTP status 404 (Scripted)", true},
                                           RemoteErrorCase{
                                               "not_a_gif", HttpTestServer::Body("<html>hello, world</html>"),
                                               W::NotAGif, "not a GIF (no GIF87a or GIF89a signature)", true},
                                           RemoteErrorCase{"too_short", HttpTestServer::Body("GIF89a"), W::NotAGif,
                                                           "too short to be a GIF (6 bytes)", true},
                                           // The control raises RemoteLoadComplete and then fails quietly.
                                           RemoteErrorCase{"no_usable_frame", Shortened(), W::NoUsableFrame,
                                                           "no usable frame in the GIF", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtFaceRemote, MissingLocalFileUrlIsFileNotFound) {
  App();
  QTemporaryDir dir;
  W w;
  w.setSource(QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.gif"))));
  WaitForOutcome(w);
  EXPECT_EQ(w.lastLoadError(), W::FileNotFound);
  // The message starts with the file URL as a string, then ": " and the reason.
  EXPECT_TRUE(w.lastErrorString().startsWith(QUrl::fromLocalFile(dir.filePath("none.gif")).toString() + ": "))
      << w.lastErrorString().toStdString();
}

TEST(QtFaceRemote, UnreadableSchemeFailsAtOnce) {
  App();
  W w;
  QSignalSpy failure(&w, &W::remoteLoadFailure);
  // An unsupported scheme is refused synchronously inside setSource, so the failure is counted
  // without running the event loop.
  w.setSource(QUrl(QStringLiteral("gopher://127.0.0.1/x.gif")));
  EXPECT_EQ(failure.count(), 1);
  EXPECT_EQ(w.lastLoadError(), W::NetworkError);
  EXPECT_EQ(w.lastErrorString(),
            QStringLiteral("gopher://127.0.0.1/x.gif: not a path or URL that can be read (file, http or https)"));
}

// A 40x40 parent that paints itself red, to see where it shows through.
void PaintRed(QWidget& parent) {
  parent.resize(40, 40);
  // With auto-fill on, the parent paints its palette's Window colour, red here, beneath its
  // children.
  parent.setAutoFillBackground(true);
  QPalette pal = parent.palette();
  pal.setColor(QPalette::Window, QColor(255, 0, 0));
  parent.setPalette(pal);
}

// Transparency on screen: a plain child shows its parent under transparent
// pixels; a window of its own, or BackStyle 1, shows BackColor.
struct BackCase {
  const char* name;
  bool nativeChild;
  int backStyle;
  QRgb underTransparent;
};

class BackStyleOverParent : public ::testing::TestWithParam<BackCase> {};

TEST_P(BackStyleOverParent, TransparentPixelsShow) {
  const BackCase& c = GetParam();
  App();
  QWidget parent;
  PaintRed(parent);
  auto* w = new W(&parent);
  if (c.nativeChild) w->setAttribute(Qt::WA_NativeWindow);
  // The widget covers parent pixels (10,10) to (13,13): (10,10) lies under the GIF's opaque left
  // half, (13,13) under its transparent right half, and (5,5) is outside the widget.
  w->setGeometry(10, 10, 4, 4);
  w->setStretch(W::NoStretch);
  w->setBackColor(0x00FF00);  // OLE 0x00BBGGRR: blue
  // 0 leaves transparent pixels showing what is beneath, and 1 fills them with BackColor.
  w->setBackStyle(c.backStyle);
  ASSERT_TRUE(w->loadBytes(AsQt(HalfTransparent())));
  parent.show();
  QCoreApplication::processEvents();
  // The control surface reports a window of its own exactly when the widget was made native.
  EXPECT_EQ(w->controlSurface().HasWindow(), c.nativeChild);
  const QImage img = parent.grab().toImage();
  EXPECT_EQ(img.pixel(10, 10), qRgb(0, 0, 255)) << "opaque pixel";
  // A plain transparent child shows the red parent. An opaque child, or a native child even with
  // style 0, shows the BackColor green.
  EXPECT_EQ(img.pixel(13, 13), c.underTransparent) << "transparent pixel";
  EXPECT_EQ(img.pixel(5, 5), qRgb(255, 0, 0)) << "the parent around the control";
}

INSTANTIATE_TEST_SUITE_P(Table, BackStyleOverParent,
                         ::testing::Values(BackCase{"plain_child_transparent", false, 0, qRgb(255, 0, 0)},
                                           BackCase{"plain_child_opaque", false, 1, qRgb(0, 255, 0)},
                                           BackCase{"native_child_windowed", true, 0, qRgb(0, 255, 0)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Qt paints the parent under a child only while the child may leave pixels
// as they were: a picture without transparency that covers the whole widget
// is painted alone, anything else over the parent, and the change between
// the two (a new GIF, a new size) shows the right pixels at once.
struct OpaqueCase {
  const char* name;
  bool transparentGif;
  QSize widget;  // the picture is 4x4, drawn at its size
  bool paintsAlone;
  QRgb at33;  // the widget's pixel (3,3)
  QRgb at55;  // (5,5): the picture or the parent beside it
  // The opaque GIF's second frame covers only its middle: its composition,
  // opaque all over, is what shows.
  bool partialLater = false;
};

class OpaqueOverParent : public ::testing::TestWithParam<OpaqueCase> {};

TEST_P(OpaqueOverParent, ParentIsPaintedOnlyWherePixelsShowThrough) {
  const OpaqueCase& c = GetParam();
  App();
  QWidget parent;
  PaintRed(parent);
  auto* w = new W(&parent);
  // The widget sits at (10,10), so (13,13) is its pixel (3,3) and (15,15) is (5,5), outside the
  // 4x4 picture.
  w->setGeometry(10, 10, 8, 8);
  w->setStretch(W::NoStretch);
  GifSpec opaque;
  opaque.globalTable = kColors;
  // Index 1 is blue and index 2 green; neither frame has transparency, so the GIF is opaque.
  opaque.frames = {SolidFrame(4, 4, 1), SolidFrame(4, 4, 2)};
  if (c.partialLater) {
    // The second frame is shrunk to a 2x2 green patch at (1,1). The composed frame still covers
    // the 4x4 area, so it stays opaque.
    opaque.frames[1] = SolidFrame(2, 2, 2);
    opaque.frames[1].image.left = 1;
    opaque.frames[1].image.top = 1;
  }
  // Shown first the other way round, so the case is reached by a change.
  ASSERT_TRUE(w->loadBytes(AsQt(c.transparentGif ? MakeGif(opaque) : HalfTransparent())));
  w->resize(c.transparentGif ? QSize(4, 4) : QSize(6, 6));
  parent.show();
  QCoreApplication::processEvents();
  (void)parent.grab();

  w->resize(c.widget);
  ASSERT_TRUE(w->loadBytes(AsQt(c.transparentGif ? HalfTransparent() : MakeGif(opaque))));
  // Stopping fixes the shown frame; the blue at (10,10) shows frame 1 is the one drawn.
  w->stop();
  QCoreApplication::processEvents();
  // WA_OpaquePaintEvent is on only when an opaque picture covers the widget exactly. For a larger
  // widget or a transparent GIF, Qt paints the parent first.
  EXPECT_EQ(w->testAttribute(Qt::WA_OpaquePaintEvent), c.paintsAlone);
  const QImage img = parent.grab().toImage();
  EXPECT_EQ(img.pixel(10, 10), qRgb(0, 0, 255)) << "the picture";
  EXPECT_EQ(img.pixel(13, 13), c.at33);
  // At (5,5) of the widget the red parent shows beside the 4x4 picture in every row.
  EXPECT_EQ(img.pixel(15, 15), c.at55);
  EXPECT_EQ(img.pixel(5, 5), qRgb(255, 0, 0)) << "the parent around the control";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpaqueOverParent,
    ::testing::Values(
        OpaqueCase{"opaque_covering", false, QSize(4, 4), true, qRgb(0, 0, 255), qRgb(255, 0, 0)},
        OpaqueCase{"opaque_in_a_larger_widget", false, QSize(8, 8), false, qRgb(0, 0, 255), qRgb(255, 0, 0)},
        OpaqueCase{"transparent_covering", true, QSize(4, 4), false, qRgb(255, 0, 0), qRgb(255, 0, 0)},
        OpaqueCase{"opaque_partial_frames_covering", false, QSize(4, 4), true, qRgb(0, 0, 255), qRgb(255, 0, 0), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A see-through widget shows its frames over the parent the same whether
// they are painted anew or drawn from kept pictures: frames stepped through
// three loops, once with no picture kept, once with pictures kept from the
// second loop on.
struct SeeThroughCase {
  const char* name;
  bool transparentGif;
  QSize widget;
  W::StretchMode stretch;
};

class SeeThroughOverParent : public ::testing::TestWithParam<SeeThroughCase> {};

TEST_P(SeeThroughOverParent, KeptPicturesShowWhatAPaintShows) {
  const SeeThroughCase& c = GetParam();
  App();
  GifSpec spec;
  spec.globalTable = kColors;
  spec.frames = {SolidFrame(4, 4, 1), SolidFrame(4, 4, 2), SolidFrame(4, 4, 3)};
  // One pixel of the second frame takes colour index 0, so that frame is not a single solid
  // colour.
  spec.frames[1].image.indices[5] = 0;
  const std::vector<uint8_t> gif = c.transparentGif ? HalfTransparent() : MakeGif(spec);
  // Each call builds its own parent and widget, then grabs the parent after every jump through
  // three passes of the frames.
  const auto loops = [&] {
    QWidget parent;
    PaintRed(parent);
    auto* w = new W(&parent);
    w->setGeometry(QRect(QPoint(10, 10), c.widget));
    w->setStretch(c.stretch);
    w->setDelayAnimation(W::BuildAllThenPlay);
    EXPECT_TRUE(w->loadBytes(AsQt(gif)));
    w->stop();
    parent.show();
    QCoreApplication::processEvents();
    std::vector<QImage> shown;
    for (int k = 0; k < 3 * w->frameCount(); ++k) {
      // k % frameCount cycles 1, 2, 3, 1, 2, 3, ..., so every frame is shown in each of the three
      // loops.
      EXPECT_TRUE(w->jumpToFrame(1 + k % w->frameCount()));
      shown.push_back(parent.grab().toImage());
    }
    return shown;
  };
  const qint64 budget = W::processPictureBudget();
  // With a picture budget of 0 no picture is kept, so every step is painted anew. The saved budget
  // is restored before the second run so pictures can be kept.
  W::setProcessPictureBudget(0);
  const std::vector<QImage> painted = loops();
  W::setProcessPictureBudget(budget);
  const std::vector<QImage> kept = loops();
  ASSERT_EQ(painted.size(), kept.size());
  // Each grabbed step with kept pictures must match, pixel for pixel, the same step painted anew.
  for (size_t k = 0; k < painted.size(); ++k) EXPECT_EQ(painted[k], kept[k]) << "step " << k;
  EXPECT_EQ(painted.back().pixel(5, 5), qRgb(255, 0, 0)) << "the parent around the control";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SeeThroughOverParent,
    ::testing::Values(SeeThroughCase{"opaque_frames_in_a_larger_widget", false, QSize(8, 8), W::NoStretch},
                      SeeThroughCase{"opaque_frames_fitted_into_a_wide_widget", false, QSize(14, 6), W::ScaleToFit},
                      SeeThroughCase{"transparent_frames", true, QSize(8, 8), W::NoStretch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtFaceImages, SnapshotKeepsTheTransparentIndexSeeThrough) {
  App();
  W w;
  ASSERT_TRUE(w.loadBytes(AsQt(HalfTransparent())));
  // The snapshot is taken straight after the load, so it shows the single frame of
  // HalfTransparent.
  const QImage snap = w.snapshot();
  ASSERT_FALSE(snap.isNull());
  EXPECT_TRUE(snap.hasAlphaChannel());
  // The blue left half is fully opaque, and the right half, which uses the transparent index, has
  // alpha 0.
  EXPECT_EQ(qAlpha(snap.pixel(0, 0)), 255);
  EXPECT_EQ(snap.pixel(0, 0), qRgba(0, 0, 255, 255));
  EXPECT_EQ(qAlpha(snap.pixel(3, 3)), 0);
}

TEST(QtFaceImages, CurrentImageIsTheGifsSizeWithAlpha) {
  App();
  W w;
  // The stretch, offset and opaque back style do not affect currentImage, which stays the GIF's
  // 4x4 frame with its own alpha.
  w.resize(100, 30);
  w.setStretch(W::StretchToFill);
  w.setOffsetX(3);
  w.setBackStyle(W::Opaque);
  ASSERT_TRUE(w.loadBytes(AsQt(HalfTransparent())));
  const QImage img = w.currentImage();
  ASSERT_EQ(img.size(), QSize(4, 4));
  EXPECT_EQ(img.format(), QImage::Format_ARGB32);
  // Pixel (1,2) lies in the blue left half and (2,0) in the transparent right half.
  EXPECT_EQ(img.pixel(1, 2), qRgba(0, 0, 255, 255));
  EXPECT_EQ(qAlpha(img.pixel(2, 0)), 0);
  EXPECT_EQ(w.currentPixmap().size(), QSize(4, 4));
  W empty;
  EXPECT_TRUE(empty.currentImage().isNull());
}

TEST(QtFaceApi, ProcessBudgetsAreSharedByEveryWidget) {
  App();
  W a, b;
  ASSERT_TRUE(a.loadBytes(AsQt(ThreeFrames())));
  ASSERT_TRUE(b.loadBytes(AsQt(ThreeFrames())));
  // Both widgets loaded identical bytes, so the process holds one shared strip of their frames.
  EXPECT_EQ(ucAniGIF::SharedStripCount(), 1u) << "two widgets with the same bytes hold their frames once";
  const qint64 frames = W::processFrameBudget();
  const qint64 pictures = W::processPictureBudget();
  // The defaults are 512 << 20 bytes for frames (512 MiB) and 128 << 20 bytes for pictures (128
  // MiB).
  EXPECT_EQ(frames, qint64{512} << 20);
  EXPECT_EQ(pictures, qint64{128} << 20);
  // The budgets are static and process-wide. Setting them through the widget changes what the
  // ucAniGIF getters report and affects both widgets.
  W::setProcessFrameBudget(1);
  W::setProcessPictureBudget(0);
  EXPECT_EQ(W::processFrameBudget(), 1);
  EXPECT_EQ(ucAniGIF::ProcessFrameBudget(), 1);
  EXPECT_EQ(ucAniGIF::ProcessPictureBytes(), 0u);
  // With a frame budget of 1 byte, neither widget can hold its built frames, so both switch to
  // building frames on demand.
  EXPECT_TRUE(a.control().FramesOnDemand());
  EXPECT_TRUE(b.control().FramesOnDemand());
  // Restoring the defaults ends on-demand building and leaves the budgets as later tests expect.
  W::setProcessFrameBudget(frames);
  W::setProcessPictureBudget(pictures);
  EXPECT_FALSE(a.control().FramesOnDemand());
}

}  // namespace
}  // namespace qm::test
