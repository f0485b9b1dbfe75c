// The clock screen: one black full-screen form with the dial, the date, the
// weekday picture, the banner and the animated picture. The form comes from
// the clock core's description (clock/core); this class builds it with the Qt
// forms and routes the handlers to the core's logic through the neutral forms.
#pragma once

#include <QObject>
#include <QScreen>
#include <QString>

#include <cstdint>
#include <memory>

#include "clock/core/screen.h"
#include "clock/pictures.h"
#include "host/qt/forms.h"
#include "host/runtime.h"

namespace qm {

class MainFrm : public QObject {
  Q_OBJECT
 public:
  enum class ShowMode { FullScreen, Normal };

  // Creates the form: Form_Initialize, then the controls in stored order.
  // Full screen goes to `screen`, or to the primary screen when null.
  explicit MainFrm(Runtime runtime, ShowMode showMode = ShowMode::FullScreen, QScreen* screen = nullptr);
  ~MainFrm() override;

  // Loads the form: Form_Load, after which the timers may tick.
  void Load();
  bool Ended() const { return form_->Halted(); }
  // Sizes the form to the screen again and places every visible control as
  // start-up does; the banner keeps the visibility start-up gave it. For a
  // host window that changes size; stand-alone never calls it.
  void Relayout();

  forms::Form& form() { return *form_; }
  // The screen a full-screen form was made for; null for the primary one.
  QScreen* screen() const { return screen_; }
  const ClockPictures& pictures() const { return pictures_; }

  // The form's controls, by name.
  forms::TextBox* dn = nullptr;
  forms::TextBox* Text1 = nullptr;
  forms::Timer* Timer3 = nullptr;
  forms::Timer* Timer1 = nullptr;
  forms::Image* iod = nullptr;
  forms::Image* Image9 = nullptr;
  forms::Image* Image8 = nullptr;
  forms::Image* Image7 = nullptr;
  forms::Image* Image6 = nullptr;
  forms::Image* Image5 = nullptr;
  forms::Image* Image4 = nullptr;
  forms::Image* Image3 = nullptr;
  forms::Image* Image1 = nullptr;
  forms::Label* Label1 = nullptr;
  forms::Shape* Shape1 = nullptr;
  QWidget* uc = nullptr;
  forms::ControlArray<forms::Image> Image2;
  forms::ControlArray<forms::Line> Line3;
  forms::ControlArray<forms::Line> Line2;
  forms::ControlArray<forms::Line> Line1;
  forms::ControlArray<forms::Shape> Shape4;

  void Form_Initialize();
  void Form_Load();
  void Timer1_Timer();
  void Timer3_Timer();
  void dn_Change();
  void Form_Click();
  void Form_KeyDown(int keyCode, int16_t shift);
  void Form_KeyPress(int16_t keyAscii);
  void Form_MouseMove(int16_t button, int16_t shift, float x, float y);
  void iod_Click();
  void iod_MouseMove(int16_t button, int16_t shift, float x, float y);

 public slots:
  void uc_Click();
  void uc_MouseMove(int16_t button, int16_t shift, float x, float y);

 private:
  // The one place that makes the animated picture control.
  QWidget* CreateUc(QWidget* parent);
  void CreateControls();
  void SetWindowLayer();
  // The neutral forms over this form's controls, and the handlers' logic.
  struct Face;

  Runtime runtime_;
  ShowMode showMode_;
  QScreen* screen_;
  std::unique_ptr<forms::Form> form_;
  ClockPictures pictures_;
  std::unique_ptr<Face> face_;
  std::unique_ptr<clockcore::ScreenLogic> logic_;
};

// The leading number of a text, as the counter field is read; 0 when none.
double LeadingNumber(const QString& text);

}  // namespace qm
