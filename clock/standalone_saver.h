// The stand-alone screen saver: one full-screen clock screen per monitor,
// each laid out to its monitor's size. They share one mouse-move count, and
// input that ends one ends the program, so it ends them all.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "clock/gif_option.h"
#include "clock/saver_runtime.h"
#include "host/qt/qt_runtime.h"

class QScreen;

namespace qm {

class MainFrm;

class StandAloneSaver {
 public:
  StandAloneSaver();
  ~StandAloneSaver();

  // Creates and shows the screens. A --gif file loads in the background into
  // one screen after another, so that only one copy is read at a time;
  // `refused` runs once when it cannot be shown.
  void Start(const QString& gifFile, GifLoadDone refused = {});
  // From now on a screen that comes later (an output plugged in or made
  // while the saver runs) gets a clock screen of its own, and a screen that
  // changes size is laid out anew. For Wayland sessions, where outputs come
  // and go under a running saver; on X the screens stay as Start found them.
  void CoverAddedScreens();
  // The --gif file is still being read or parsed.
  bool GifLoading() const;
  const std::vector<std::unique_ptr<MainFrm>>& screens() const { return frms_; }

  // Makes every form's mouse-move counter follow the others, so that moves
  // over any monitor count toward the one limit.
  static void ShareMoveCount(const std::vector<MainFrm*>& frms);

 private:
  void LoadGifInto(size_t screen, const QString& gifFile, GifLoadDone refused);
  // A clock screen on a screen other than the primary one.
  MainFrm& AddScreen(QScreen* screen);
  void FollowSize(QScreen* screen, size_t index);
  void ShareMoveCount();

  QtRuntime runtime_;
  std::vector<std::unique_ptr<SizedScreen>> monitors_;
  std::vector<std::unique_ptr<MainFrm>> frms_;
  // The --gif file, while it is to be shown: it loads into screens that
  // come later too, after the ones before.
  QString gifFile_;
  GifLoadDone refused_;
  bool gifChainRunning_ = false;
  // Holds the connections to the screens' signals.
  std::unique_ptr<QObject> screenWatch_;
};

}  // namespace qm
