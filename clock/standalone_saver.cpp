#include "clock/standalone_saver.h"

#include <QGuiApplication>
#include <QScreen>

#include "clock/main_frm.h"

namespace qm {

StandAloneSaver::StandAloneSaver() = default;
StandAloneSaver::~StandAloneSaver() = default;

void StandAloneSaver::Start(const QString& gifFile, GifLoadDone refused) {
  QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  // The primary screen's form comes last, so that it holds the keyboard.
  screens.removeAll(primary);
  auto add = [&](QScreen* screen) {
    if (screen == primary) {
      // The primary screen as the program always had it.
      frms_.push_back(std::make_unique<MainFrm>(runtime_.runtime()));
    } else {
      monitors_.push_back(std::make_unique<SizedScreen>(screen->geometry().size()));
      Runtime r{runtime_.clock, *monitors_.back(), runtime_.cursor, runtime_.process};
      frms_.push_back(std::make_unique<MainFrm>(r, MainFrm::ShowMode::FullScreen, screen));
    }
  };
  for (QScreen* s : screens) add(s);
  add(primary);
  for (auto& frm : frms_) frm->Load();
  if (frms_.size() > 1) {
    std::vector<MainFrm*> all;
    for (auto& frm : frms_) all.push_back(frm.get());
    ShareMoveCount(all);
  }
  if (!gifFile.isEmpty()) LoadGifInto(0, gifFile, std::move(refused));
}

void StandAloneSaver::LoadGifInto(size_t screen, const QString& gifFile, GifLoadDone refused) {
  if (screen >= frms_.size()) return;
  LoadGifFile(*frms_[screen], gifFile, [this, screen, gifFile, refused](const QString& reason) {
    if (!reason.isEmpty()) {
      // The same file for every screen: they all keep the built-in animation.
      if (refused) refused(reason);
      return;
    }
    LoadGifInto(screen + 1, gifFile, refused);
  });
}

bool StandAloneSaver::GifLoading() const {
  for (const auto& frm : frms_)
    if (GifFileLoading(*frm)) return true;
  return false;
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
