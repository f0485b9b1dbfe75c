// anigif play's window: the control fills it, so that the GIF is scaled and
// placed by the control's own stretch rule at whatever size the window gets
// (a tiling compositor gives it a whole tile), on the control's back colour;
// the title says the file, the frame shown and the loop it is in.
#pragma once

#include <QString>
#include <QWidget>

#include "quillmere/anigif_widget.h"

namespace anigif {

// "name.gif — frame 3/7, loop 2"; the name alone while nothing is loaded.
QString PlayTitle(const QString& name, int frame, int frames, int loop);

class PlayWindow : public QWidget {
 public:
  explicit PlayWindow(const QString& name);
  qm::UcAniGifWidget* view() { return view_; }
  // The loop the animation is in, counted from 1.
  int loop() const { return loop_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void FrameShown(bool viaTimer);
  void UseBackColor();

  qm::UcAniGifWidget* view_;
  QString name_;
  int lastFrame_ = 0;
  int loop_ = 1;
};

}  // namespace anigif
