#pragma once

#include <QApplication>
#include <cstdlib>

namespace brelt {

/// The one application object of the offscreen tests (widgets need a QApplication).
inline void ensureQtTestApplication() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "dashboard_qt_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
}

}  // namespace brelt
