#include "platform/qt/QtMainExecutor.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace brelt {

QtMainExecutor::QtMainExecutor(QObject& context) : context_(&context) {}

bool QtMainExecutor::isCurrent() const { return QThread::currentThread() == context_->thread(); }

void QtMainExecutor::doPost(Work work) {
  // Queued even on the executor's own thread, so that work never runs inside the call that posted it.
  QMetaObject::invokeMethod(
      context_, [work = std::move(work)]() mutable { work(); }, Qt::QueuedConnection);
}

void QtMainExecutor::doPostAt(Date at, double leewaySeconds, Work work) {
  // The timer must be started on the executor's thread; the delay is measured there.
  doPost([this, at, leewaySeconds, work = std::move(work)]() mutable {
    const double delaySeconds = at.secondsSince1970 - clock_.now().secondsSince1970;
    if (!(delaySeconds > 0)) {
      work();
      return;
    }
    // QTimer counts in int milliseconds: far dates are re-checked after the longest wait it takes.
    constexpr double kLongestWaitMs = std::numeric_limits<int>::max() / 2.0;
    const double delayMs = std::min(std::ceil(delaySeconds * 1000.0), kLongestWaitMs);
    const bool coalesce = leewaySeconds >= 1;
    auto* timer = new QTimer(context_);
    timer->setSingleShot(true);
    timer->setTimerType(coalesce ? Qt::CoarseTimer : Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context_,
                     [this, timer, at, leewaySeconds, delayMs, kLongestWaitMs, work = std::move(work)]() mutable {
                       timer->deleteLater();
                       if (delayMs >= kLongestWaitMs) {
                         doPostAt(at, leewaySeconds, std::move(work));
                         return;
                       }
                       work();
                     });
    timer->start(static_cast<int>(delayMs));
  });
}

}  // namespace brelt
