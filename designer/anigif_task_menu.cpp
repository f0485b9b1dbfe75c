/*
 * Adds a "Choose GIF..." action to each GIF control in Designer. The factory builds one menu per
 * control whose class name matches. The action opens a file dialog in the folder of the current
 * fileName. It writes the choice through the form window's cursor, falling back to setting the
 * property on the widget.
 */
#include "designer/anigif_task_menu.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>
#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>

namespace qm {

AniGifTaskMenu::AniGifTaskMenu(QWidget* widget, QObject* parent)
    : QObject(parent), widget_(widget), choose_(new QAction(tr("Choose GIF..."), this)) {
  connect(choose_, &QAction::triggered, this, &AniGifTaskMenu::ChooseGif);
}

void AniGifTaskMenu::ChooseGif() {
  const QString current = widget_->property("fileName").toString();
  const QString path = QFileDialog::getOpenFileName(widget_, tr("Choose a GIF animation"),
                                                    current.isEmpty() ? QString() : QFileInfo(current).absolutePath(),
                                                    tr("GIF animations (*.gif);;All files (*)"));
  // An empty path means the dialog was cancelled; the property stays as it was.
  if (path.isEmpty()) return;
  if (QDesignerFormWindowInterface* form = QDesignerFormWindowInterface::findFormWindow(widget_)) {
    form->cursor()->setProperty(QStringLiteral("fileName"), path);
  } else {
    widget_->setProperty("fileName", path);
  }
}

QObject* AniGifTaskMenuFactory::createExtension(QObject* object, const QString& iid, QObject* parent) const {
  if (iid != Q_TYPEID(QDesignerTaskMenuExtension)) return nullptr;
  // The static_cast below relies on this class-name check.
  if (qstrcmp(object->metaObject()->className(), "qm::UcAniGifWidget") != 0) return nullptr;
  return new AniGifTaskMenu(static_cast<QWidget*>(object), parent);
}

}  // namespace qm
