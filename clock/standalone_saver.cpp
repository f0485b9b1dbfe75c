#include "clock/standalone_saver.h"

#include <QGuiApplication>
#include <QScreen>

#include "clock/gif_option.h"
#include "clock/main_frm.h"

namespace qm {

StandAloneSaver::StandAloneSaver() = default;
StandAloneSaver::~StandAloneSaver() = default;

bool StandAloneSaver::Start(const QString& gifFile) {
  QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  // The primary screen's form comes last, so that it holds the keyboard.
  screens.removeAll(primary);
  bool allShown = true;
  auto add = [&](QScreen* screen) {
    if (screen == primary) {
      // The primary screen as the program always had it.
      frms_.push_back(std::make_unique<MainFrm>(runtime_.runtime()));
    } else {
      monitors_.push_back(std::make_unique<SizedScreen>(screen->geometry().size()));
      Runtime r{runtime_.clock, *monitors_.back(), runtime_.cursor, runtime_.process};
      frms_.push_back(std::make_unique<MainFrm>(r, MainFrm::ShowMode::FullScreen, screen));
    }
    if (!gifFile.isEmpty() && !ShowGifFile(*frms_.back(), gifFile)) allShown = false;
  };
  for (QScreen* s : screens) add(s);
  add(primary);
  for (auto& frm : frms_) frm->Load();
  if (frms_.size() > 1) {
    std::vector<MainFrm*> all;
    for (auto& frm : frms_) all.push_back(frm.get());
    ShareMoveCount(all);
  }
  return allShown;
}

void StandAloneSaver::ShareMoveCount(const std::vector<MainFrm*>& frms) {
  for (MainFrm* frm : frms) {
    frm->Text1->onChange = [frm, frms] {
      // Writing the same text again changes nothing, which ends the echo.
      for (MainFrm* other : frms)
        if (other != frm) other->Text1->SetText(frm->Text1->Text());
    };
  }
}

}  // namespace qm
