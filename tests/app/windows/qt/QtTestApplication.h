#pragma once

#include <QApplication>
#include <QCoreApplication>

namespace brelt::testing {

/// The one Qt application object of a test program (made on first use; Qt allows one per process).
/// A widget application, so that the window tests can share the program with the others.
inline QCoreApplication& qtTestApplication() {
  if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
  static int argc = 1;
  static char name[] = "brelt-tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing Qt's font caches down at exit trips the leak checker.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace brelt::testing
