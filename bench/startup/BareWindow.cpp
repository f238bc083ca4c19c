// The baseline of bench/startup-window.sh: the least Qt program that shows a window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(900, 640);
  window.setWindowTitle(QStringLiteral("Bare"));
  window.show();
  return QApplication::exec();
}
