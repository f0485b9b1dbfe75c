// The Designer plugin as Qt Designer meets it: loaded with QPluginLoader, its
// collection lists the control, the widget it creates runs in design mode
// (first frame, no animation, the dotted outline), and a .ui file naming a
// GIF comes back with that GIF through the form loader.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QTimer>
#include <QUiLoader>
#include <QWidget>
#include <QXmlStreamReader>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionManager>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <cstdlib>

#include "support/gif_builder.h"
#include "support/qt_app.h"

namespace qm::test {
namespace {

// Each test loads the plugin from the path in QM_DESIGNER_PLUGIN. When the variable is unset the
// path is empty, so the load assertion fails with the loader's error text.
QString PluginPath() { return QString::fromLocal8Bit(std::getenv("QM_DESIGNER_PLUGIN")); }

// Two 40x30 frames, red then blue, 10 ms each: an animation would have moved
// on long before the checks below.
QByteArray TwoFrames() {
  // Index 0 is red and index 1 blue, so frame 1 is all red. The design-mode check reads red at the
  // widget's centre because only frame 1 may ever be on screen.
  GifSpec s;
  s.globalTable = {Rgb{255, 0, 0}, Rgb{0, 0, 255}, Rgb{0, 255, 0}, Rgb{255, 255, 255}};
  s.frames = {SolidFrame(40, 30, 0, Control(1, 1)), SolidFrame(40, 30, 1, Control(1, 1))};
  return AsQt(MakeGif(s));
}

// The file lives inside `dir` and is deleted with it, so the caller keeps `dir` alive while the
// widget reads it. The path is returned even if the file could not be opened, and then the
// frameCount check fails.
QString WriteGif(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("two.gif"));
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(TwoFrames());
  return path;
}

// instance() creates the plugin's root object. Its widgets are searched only if that object is a
// collection, and the entry is matched by the fully qualified class name.
QDesignerCustomWidgetInterface* FindControl(QPluginLoader& loader) {
  auto* collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(loader.instance());
  if (!collection) return nullptr;
  for (QDesignerCustomWidgetInterface* w : collection->customWidgets())
    if (w->name() == QLatin1String("qm::UcAniGifWidget")) return w;
  return nullptr;
}

TEST(DesignerPlugin, CollectionListsTheControl) {
  App();
  QPluginLoader loader(PluginPath());
  ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
  QDesignerCustomWidgetInterface* control = FindControl(loader);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->includeFile(), QStringLiteral("quillmere/anigif_widget.h"));
  EXPECT_FALSE(control->isContainer());
  EXPECT_FALSE(control->icon().isNull());
  // Designer inserts this domXml into a form, so it must name the control's class.
  EXPECT_TRUE(control->domXml().contains(QLatin1String("class=\"qm::UcAniGifWidget\"")));
}

TEST(DesignerPlugin, FileNameIsNotOfferedForTranslation) {
  App();
  QPluginLoader loader(PluginPath());
  ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
  QDesignerCustomWidgetInterface* control = FindControl(loader);
  ASSERT_NE(control, nullptr);
  // Designer reads the widget's string properties' kinds from here.
  QXmlStreamReader xml(control->domXml());
  bool found = false;
  // atEnd() also turns true after a parse error, so malformed domXml ends the loop and is reported
  // by hasError below.
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement &&
        xml.name() == QLatin1String("stringpropertyspecification") &&
        xml.attributes().value(QLatin1String("name")) == QLatin1String("fileName")) {
      found = true;
      EXPECT_EQ(xml.attributes().value(QLatin1String("notr")), QLatin1String("true"));
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_TRUE(found);
}

TEST(DesignerPlugin, CreatedWidgetIsInDesignModeWithOutlineAndFirstFrame) {
  App();
  QPluginLoader loader(PluginPath());
  ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
  QDesignerCustomWidgetInterface* control = FindControl(loader);
  ASSERT_NE(control, nullptr);
  QWidget form;
  form.resize(120, 90);
  // The className check shows that Designer's factory builds the control's own class.
  QWidget* w = control->createWidget(&form);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->metaObject()->className(), "qm::UcAniGifWidget");
  w->setGeometry(10, 10, 60, 50);
  QTemporaryDir dir;
  // What the property editor does when the GIF is chosen.
  ASSERT_TRUE(w->setProperty("fileName", WriteGif(dir)));
  EXPECT_EQ(w->property("frameCount").toInt(), 2);
  // The property editor's enum values.
  ASSERT_TRUE(w->setProperty("stretch", QStringLiteral("StretchToFill")));
  EXPECT_EQ(w->property("stretch").toInt(), 2);
  form.show();
  // 100 ms spans ten of the GIF's 10 ms frames, so a running animation would have left frame 1 by
  // now.
  Drain(100);
  // Design mode: nothing plays, frame 1 stays.
  EXPECT_EQ(w->property("currentFrame").toInt(), 1);
  EXPECT_EQ(w->property("playState").toInt(), 0);
  // Nor does a play request start anything.
  EXPECT_TRUE(QMetaObject::invokeMethod(w, "start"));
  Drain(50);
  EXPECT_EQ(w->property("currentFrame").toInt(), 1);

  // grab renders the widget at its own size, 60x50, so (30, 25) lies inside the stretched frame
  // and row 0 is the top border.
  const QImage img = w->grab().toImage();
  if (const char* shot = std::getenv("QM_DESIGNER_SHOT")) form.grab().save(QString::fromLocal8Bit(shot));
  // The first frame (red) inside, the dotted outline on the border.
  EXPECT_EQ(img.pixel(30, 25), qRgb(255, 0, 0));
  // For a width of 60 the count must lie between 16 and 59, so both a missing outline and a solid
  // line fail.
  int outline = 0;
  for (int x = 0; x < img.width(); ++x)
    if (img.pixel(x, 0) != qRgb(255, 0, 0)) ++outline;
  EXPECT_GT(outline, img.width() / 4) << "dotted outline along the top edge";
  EXPECT_LT(outline, img.width()) << "dotted, not solid";
}

TEST(DesignerPlugin, ContextMenuOffersChooseGif) {
  App();
  QPluginLoader loader(PluginPath());
  ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
  QDesignerCustomWidgetInterface* control = FindControl(loader);
  ASSERT_NE(control, nullptr);
  // What Designer's own editor core hands the plugin.
  struct Core : QDesignerFormEditorInterface {
    using QDesignerFormEditorInterface::setExtensionManager;
  } core;
  // setExtensionManager is protected, so the local Core struct re-exports it with a
  // using-declaration.
  QExtensionManager manager;
  core.setExtensionManager(&manager);
  // The qt_extension lookups below succeed only if initialize registered a task-menu factory with
  // this manager.
  control->initialize(&core);
  EXPECT_TRUE(control->isInitialized());
  QWidget form;
  QWidget* w = control->createWidget(&form);
  auto* menu = qt_extension<QDesignerTaskMenuExtension*>(&manager, w);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->taskActions().size(), 1);
  EXPECT_EQ(menu->preferredEditAction()->text(), QStringLiteral("Choose GIF..."));
  // Other widgets get no such menu.
  QWidget plain(&form);
  // The factory answers only for the control's class.
  EXPECT_EQ(qt_extension<QDesignerTaskMenuExtension*>(&manager, &plain), nullptr);
}

TEST(DesignerPlugin, UiFileKeepsTheGifAndLoadsThroughThePlugin) {
  App();
  QTemporaryDir dir;
  const QString gif = WriteGif(dir);
  const QByteArray ui = QStringLiteral(
                            "<ui version=\"4.0\"><class>Form</class>"
                            "<widget class=\"QWidget\" name=\"Form\">"
                            "<property name=\"geometry\"><rect><x>0</x><y>0</y><width>100</width><height>80</height>"
                            "</rect></property>"
                            "<widget class=\"qm::UcAniGifWidget\" name=\"aniGif\">"
                            "<property name=\"geometry\"><rect><x>5</x><y>5</y><width>50</width><height>40</height>"
                            "</rect></property>"
                            "<property name=\"fileName\"><string>%1</string></property>"
                            "<property name=\"mirrored\"><enum>qm::UcAniGifWidget::MirrorTopBottom</enum></property>"
                            "</widget></widget></ui>")
                            .arg(gif)
                            .toUtf8();
  QUiLoader loader;
  // With the default paths cleared, the only plugin the loader can see is the directory holding
  // QM_DESIGNER_PLUGIN. The class appearing in availableWidgets therefore proves that this plugin
  // serves the form.
  loader.clearPluginPaths();
  loader.addPluginPath(QFileInfo(PluginPath()).absolutePath());
  ASSERT_TRUE(loader.availableWidgets().contains(QStringLiteral("qm::UcAniGifWidget")));
  QBuffer buffer;
  buffer.setData(ui);
  // load with no parent returns a top-level form the caller owns, hence the unique_ptr.
  std::unique_ptr<QWidget> form(loader.load(&buffer));
  ASSERT_TRUE(form) << loader.errorString().toStdString();
  QWidget* w = form->findChild<QWidget*>(QStringLiteral("aniGif"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->property("fileName").toString(), gif);
  EXPECT_EQ(w->property("frameCount").toInt(), 2);
  // The enum written by its qualified key MirrorTopBottom reads back as 2.
  EXPECT_EQ(w->property("mirrored").toInt(), 2);
}

}  // namespace
}  // namespace qm::test
