// The stand-alone screen saver: one full-screen clock screen per monitor,
// each laid out to its monitor's size. They share one mouse-move count, and
// input that ends one ends the program, so it ends them all.
#pragma once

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
  // The --gif file is still being read or parsed.
  bool GifLoading() const;
  const std::vector<std::unique_ptr<MainFrm>>& screens() const { return frms_; }

  // Makes every form's mouse-move counter follow the others, so that moves
  // over any monitor count toward the one limit.
  static void ShareMoveCount(const std::vector<MainFrm*>& frms);

 private:
  void LoadGifInto(size_t screen, const QString& gifFile, GifLoadDone refused);

  QtRuntime runtime_;
  std::vector<std::unique_ptr<SizedScreen>> monitors_;
  std::vector<std::unique_ptr<MainFrm>> frms_;
};

}  // namespace qm
