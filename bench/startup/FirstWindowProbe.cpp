// Loaded into a Qt program with LD_PRELOAD by bench/startup-window.sh: prints the wall-clock time
// of the first exposure of a window at least 200 pixels wide, then (after the program has settled
// for BRELT_PROBE_SETTLE_MS) its resident memory and thread count, then the threads that a few
// repaints of every top-level widget leave behind, and ends the program. Lines start with "probe ".

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long realtimeNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

int threadCount() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int settleMilliseconds() {
  const char* value = std::getenv("BRELT_PROBE_SETTLE_MS");
  return value != nullptr ? std::atoi(value) : 3000;
}

class Probe final : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Expose) {
      auto* window = qobject_cast<QWindow*>(object);
      if (window != nullptr && window->isExposed() && window->width() >= 200) {
        seen_ = true;
        std::printf("probe first-window-ns %lld\n", realtimeNanoseconds());
        std::fflush(stdout);
        QTimer::singleShot(settleMilliseconds(), this, &Probe::settled);
      }
    }
    return QObject::eventFilter(object, event);
  }

 private:
  void settled() {
    std::printf("probe rss-kib %ld\nprobe threads-idle %d\n", residentKiB(), threadCount());
    std::fflush(stdout);
    for (int i = 0; i < 5; ++i) {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) widget->repaint();
      }
      QCoreApplication::processEvents();
    }
    QTimer::singleShot(500, this, [] {
      std::printf("probe threads-after-repaints %d\n", threadCount());
      std::fflush(stdout);
      std::_Exit(0);
    });
  }

  bool seen_ = false;
};

void installProbe() {
  auto* probe = new Probe;
  probe->moveToThread(QCoreApplication::instance()->thread());
  QCoreApplication::instance()->installEventFilter(probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
