#pragma once

// What every part of the controller shares: the executor, the clock and the other few services
// every part runs on, the store, the published values and the controller's language and state.
// No part reaches another through it: what a part uses of the others it is handed as links when it
// is made, and the services only some parts use are handed to those parts alone. `AppState`
// provides it; each part holds it for its whole life, which ends with the controller's.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "snapshot/AIProvider.h"

namespace brelt {

class Executor;
class WorkerPool;
class UserDefaults;
class WidgetCenter;
class UsageStore;
class BundleInfo;
class PublishedControllerState;

class ControllerContext {
 public:
  // ---- what the controller is built from ----
  [[nodiscard]] virtual Executor& executor() const = 0;
  [[nodiscard]] virtual WorkerPool& workerPool() const = 0;
  [[nodiscard]] virtual const Clock& clock() const = 0;
  [[nodiscard]] virtual UserDefaults& userDefaults() const = 0;
  [[nodiscard]] virtual WidgetCenter& widgetCenter() const = 0;
  /// The information dictionary of the cloud transport and the provisioning check.
  [[nodiscard]] virtual const BundleInfo& bundle() const = 0;

  // ---- the controller's state ----
  [[nodiscard]] virtual UsageStore& store() const = 0;
  [[nodiscard]] virtual PublishedControllerState& published() const = 0;
  /// Set once `shutdown` began; nothing new starts from then on.
  [[nodiscard]] virtual bool isShuttingDown() const = 0;
  /// The language of every text the controller makes.
  [[nodiscard]] virtual ResolvedAppLanguage language() const = 0;
  /// The enabled providers as stored (never empty).
  [[nodiscard]] virtual std::set<AIProvider> enabledProviders() const = 0;
  /// Shows a text in the banner (none: hides it).
  virtual void setStatusBanner(std::optional<std::string> message) = 0;
  /// The controller, weakly: a task holds it strongly only while it works, so that the controller
  /// and every part of it stay alive for that time, and does nothing once it is gone.
  [[nodiscard]] virtual std::weak_ptr<ControllerContext> weakContext() = 0;

  /// The controller's clock.
  [[nodiscard]] Date currentDate() const { return clock().now(); }
  /// The controller, held for the time of one piece of work.
  [[nodiscard]] std::shared_ptr<ControllerContext> retain() { return weakContext().lock(); }

  virtual ~ControllerContext() = default;
};

}  // namespace brelt
