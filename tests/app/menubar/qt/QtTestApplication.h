#pragma once

#include <QApplication>
#include <cstdlib>

namespace brelt {

/// One offscreen widget application per test process.
inline void ensureQtTestApplication() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "menubar_qt_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

}  // namespace brelt
