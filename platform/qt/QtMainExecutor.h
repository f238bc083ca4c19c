#pragma once

#include <QObject>

#include "base/Date.h"
#include "base/Executor.h"

namespace brelt {

/// The application's main-thread executor over Qt's event loop: work posted from any thread runs
/// on the thread that created it (the GUI thread), one piece at a time, never inside `post`.
/// Timers measure wall-clock time: a date in the past runs at once.
class QtMainExecutor final : public Executor, public Clock {
 public:
  /// `context` owns the posted work: none runs after it is destroyed.
  explicit QtMainExecutor(QObject& context);

  [[nodiscard]] bool isCurrent() const override;
  [[nodiscard]] Date now() const override { return clock_.now(); }

 protected:
  void doPost(Work work) override;
  void doPostAt(Date at, double leewaySeconds, Work work) override;

 private:
  QObject* context_;
  SystemClock clock_;
};

}  // namespace brelt
