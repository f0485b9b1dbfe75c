/*
 * Describes the animated GIF control to Qt Designer: the class name, widget-box group, help texts,
 * header, icon and the XML a new instance starts from. initialize registers a factory that gives
 * each instance a "Choose GIF..." task menu. createWidget builds the control in design mode. The
 * collection class owns the single describer and hands it to Designer.
 */
#include "designer/anigif_designer_plugin.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QExtensionManager>

#include "designer/anigif_task_menu.h"
#include "quillmere/anigif_widget.h"

namespace qm {

// Must equal the class in domXml and the class name the task menu factory matches, or the menu
// never appears.
QString AniGifDesignerWidget::name() const { return QStringLiteral("qm::UcAniGifWidget"); }

QString AniGifDesignerWidget::group() const { return QStringLiteral("Display Widgets"); }

QString AniGifDesignerWidget::toolTip() const { return QStringLiteral("Animated GIF picture control"); }

QString AniGifDesignerWidget::whatsThis() const {
  return QStringLiteral(
      "Plays a GIF animation: stretch modes, mirroring, loop counts, speed, palettes. "
      "Set fileName to a GIF file or a \":/\" resource; the form shows its first frame.");
}

QString AniGifDesignerWidget::includeFile() const { return QStringLiteral("quillmere/anigif_widget.h"); }

QIcon AniGifDesignerWidget::icon() const {
  // Three frames of a film strip.
  QPixmap pm(22, 22);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(0x30, 0x30, 0x30));
  p.setBrush(QColor(0xF0, 0xC0, 0x40));
  // Rectangles start at x 1, 8 and 15, alternating y 5, 7, 5; with the pen the last spans to x 20,
  // inside the 22-pixel square.
  for (int i = 0; i < 3; ++i) p.drawRect(1 + i * 7, 5 + (i % 2) * 2, 5, 10);
  return QIcon(pm);
}

void AniGifDesignerWidget::initialize(QDesignerFormEditorInterface* core) {
  if (initialized_) return;
  // The flag is set before the null check, so a call with a null core also counts as done and
  // later calls register nothing.
  initialized_ = true;
  if (!core) return;
  QExtensionManager* manager = core->extensionManager();
  // The factory is parented to the manager, which owns it from here.
  if (manager) manager->registerExtensions(new AniGifTaskMenuFactory(manager), Q_TYPEID(QDesignerTaskMenuExtension));
}

QWidget* AniGifDesignerWidget::createWidget(QWidget* parent) {
  auto* widget = new UcAniGifWidget(parent);
  // A form being designed: the container offers no run-mode flag.
  widget->setUserMode(false);
  return widget;
}

QString AniGifDesignerWidget::domXml() const {
  // The class element must match name(); notr keeps fileName out of tr() in generated code.
  return QStringLiteral(
      "<ui language=\"c++\">\n"
      " <widget class=\"qm::UcAniGifWidget\" name=\"aniGif\">\n"
      "  <property name=\"geometry\">\n"
      "   <rect><x>0</x><y>0</y><width>100</width><height>100</height></rect>\n"
      "  </property>\n"
      " </widget>\n"
      // A file name is not text for translators: Designer offers no
      // translation for it and writes it without tr().
      " <customwidgets>\n"
      "  <customwidget>\n"
      "   <class>qm::UcAniGifWidget</class>\n"
      "   <propertyspecifications>\n"
      "    <stringpropertyspecification name=\"fileName\" notr=\"true\" type=\"singleline\"/>\n"
      "   </propertyspecifications>\n"
      "  </customwidget>\n"
      " </customwidgets>\n"
      "</ui>\n");
}

QuillmereDesignerPlugins::QuillmereDesignerPlugins(QObject* parent) : QObject(parent) {
  // Parented to the collection, so it is deleted with it.
  widgets_.append(new AniGifDesignerWidget(this));
}

}  // namespace qm
