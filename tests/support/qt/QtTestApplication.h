#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>

namespace brelt::testing {

/// The one Qt application object of a test program (made on first use; Qt allows one per process).
/// A widget application drawn offscreen unless the test run names another platform.
inline QCoreApplication& qtTestApplication() {
  if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "brelt-tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing Qt's font caches down at exit trips the leak checker.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace brelt::testing
