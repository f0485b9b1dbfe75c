// A test suite on one X server and one Qt application for the whole test
// program: Qt ends a program whose display goes away while it still reads
// events. Tests skip where Xvfb cannot start.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>

#include "clock/x_session.h"
#include "support/qt_app.h"

namespace qm::clocktest {

class XvfbAppSuite : public ::testing::Test {
 protected:
  // From a suite's SetUpTestSuite: the server with `screens` (as Xvfb takes
  // them), then the application on it.
  static void StartXvfbApp(const QStringList& screens = {"-screen", "0", "1280x800x24"}) {
    if (!HaveProgram("Xvfb")) return;
    xvfb_ = new Xvfb;
    if (!xvfb_->Start(screens)) {
      delete xvfb_;
      xvfb_ = nullptr;
      return;
    }
    qputenv("DISPLAY", xvfb_->name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    test::App();
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (!xvfb_) GTEST_SKIP() << "Xvfb not installed or not started";
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "the application is not on X";
  }
  inline static Xvfb* xvfb_ = nullptr;
};

}  // namespace qm::clocktest
