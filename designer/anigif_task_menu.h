// "Choose GIF..." on the control's context menu in Qt Designer: a file dialog
// whose choice goes into the form as the fileName property, so the property
// editor, undo and the saved .ui file all see it.
#pragma once

#include <QObject>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionFactory>

class QAction;

namespace qm {

class AniGifTaskMenu : public QObject, public QDesignerTaskMenuExtension {
  Q_OBJECT
  Q_INTERFACES(QDesignerTaskMenuExtension)

 public:
  AniGifTaskMenu(QWidget* widget, QObject* parent);
  QAction* preferredEditAction() const override { return choose_; }
  QList<QAction*> taskActions() const override { return {choose_}; }

 private:
  void ChooseGif();

  QWidget* widget_;
  QAction* choose_;
};

class AniGifTaskMenuFactory : public QExtensionFactory {
  Q_OBJECT

 public:
  explicit AniGifTaskMenuFactory(QExtensionManager* parent = nullptr) : QExtensionFactory(parent) {}

 protected:
  QObject* createExtension(QObject* object, const QString& iid, QObject* parent) const override;
};

}  // namespace qm
