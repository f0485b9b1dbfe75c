#include "clock/standalone_saver.h"

#include <QGuiApplication>
#include <QScreen>

#include "clock/main_frm.h"

namespace qm {

StandAloneSaver::StandAloneSaver() = default;
StandAloneSaver::~StandAloneSaver() {
  // No screen signal reaches a half-destroyed saver.
  screenWatch_.reset();
}

MainFrm& StandAloneSaver::AddScreen(QScreen* screen) {
  monitors_.push_back(std::make_unique<SizedScreen>(screen->geometry().size()));
  Runtime r{runtime_.clock, *monitors_.back(), runtime_.cursor, runtime_.process};
  frms_.push_back(std::make_unique<MainFrm>(r, MainFrm::ShowMode::FullScreen, screen));
  return *frms_.back();
}

void StandAloneSaver::Start(const QString& gifFile, GifLoadDone refused) {
  QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  // The primary screen's form comes last, so that it holds the keyboard.
  screens.removeAll(primary);
  for (QScreen* s : screens) AddScreen(s);
  // The primary screen as the program always had it.
  frms_.push_back(std::make_unique<MainFrm>(runtime_.runtime()));
  for (auto& frm : frms_) frm->Load();
  if (frms_.size() > 1) ShareMoveCount();
  if (!gifFile.isEmpty()) {
    gifFile_ = gifFile;
    refused_ = std::move(refused);
    gifChainRunning_ = true;
    LoadGifInto(0, gifFile_, refused_);
  }
}

void StandAloneSaver::CoverAddedScreens() {
  screenWatch_ = std::make_unique<QObject>();
  const QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  // Start's order: the other screens first, the primary one last.
  size_t index = 0;
  for (QScreen* s : screens)
    if (s != primary && index < monitors_.size()) FollowSize(s, index++);
  QObject::connect(qGuiApp, &QGuiApplication::screenAdded, screenWatch_.get(), [this](QScreen* screen) {
    MainFrm& frm = AddScreen(screen);
    FollowSize(screen, monitors_.size() - 1);
    frm.Load();
    ShareMoveCount();
    if (!gifFile_.isEmpty() && !gifChainRunning_) {
      gifChainRunning_ = true;
      LoadGifInto(frms_.size() - 1, gifFile_, refused_);
    }
  });
}

void StandAloneSaver::FollowSize(QScreen* screen, size_t index) {
  QObject::connect(screen, &QScreen::geometryChanged, screenWatch_.get(), [this, screen, index](const QRect& g) {
    // The monitors and their forms are only ever added to: `index` stays.
    SizedScreen& monitor = *monitors_[index];
    if (monitor.Pixels() == g.size()) return;
    monitor.SetPixels(g.size());
    for (auto& frm : frms_)
      if (frm->screen() == screen) frm->Relayout();
  });
}

void StandAloneSaver::LoadGifInto(size_t screen, const QString& gifFile, GifLoadDone refused) {
  if (screen >= frms_.size()) {
    gifChainRunning_ = false;
    return;
  }
  LoadGifFile(*frms_[screen], gifFile, [this, screen, gifFile, refused](const QString& reason) {
    if (!reason.isEmpty()) {
      // The same file for every screen: they all keep the built-in animation.
      gifChainRunning_ = false;
      gifFile_.clear();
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

void StandAloneSaver::ShareMoveCount() {
  std::vector<MainFrm*> all;
  for (auto& frm : frms_) all.push_back(frm.get());
  ShareMoveCount(all);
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
