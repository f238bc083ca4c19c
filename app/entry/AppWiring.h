#pragma once

#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "app/controller/AppState.h"
#include "base/Executor.h"
#include "base/Observable.h"
#include "base/Task.h"
#include "base/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "snapshot/MenuBarDisplayMode.h"

class QObject;
class QWidget;

namespace brelt {

/// What the views' glue needs besides the controller: the main-thread executor, the clock, the
/// user defaults and what only the application can do (quit). Copies share the same change list.
/// Main thread only.
struct AppWiring {
  std::weak_ptr<AppState> appState;
  Executor* executor = nullptr;
  const Clock* clock = nullptr;
  UserDefaults* userDefaults = nullptr;
  /// The desktop's notification service the controller posts to; the pages read the permission
  /// to notify from it. None: nothing can be posted, which the pages show as permission denied.
  NotificationCenter* notificationCenter = nullptr;
  /// Asks the application to quit.
  std::function<void()> terminate;
  /// Announced after the glue wrote a user default that a view reads (the tray label reads four),
  /// since the defaults themselves tell nobody.
  std::shared_ptr<ChangeHandlers> defaultsChanged = std::make_shared<ChangeHandlers>();

  [[nodiscard]] std::shared_ptr<AppState> app() const { return appState.lock(); }
  [[nodiscard]] Date now() const { return clock->now(); }

  /// Runs an asynchronous controller operation on the executor without waiting for it. `body`
  /// gets the controller, which is held for the length of the operation; nothing runs when the
  /// controller is gone by the time the work starts.
  template <class Body>
  void launch(Body body) const {
    spawn(*executor, run(appState, std::move(body)));
  }

  /// The refresh every page's refresh button and menu start: launched, not waited for; the
  /// outcome arrives through the controller's published values.
  [[nodiscard]] std::function<void(std::set<AIProvider>, bool, RefreshTrigger)> refreshAction() const;

  /// Writes the menu bar's display mode to the user defaults and announces it. Announced even
  /// when the write failed: the views then show the stored mode again.
  [[nodiscard]] std::function<void(MenuBarDisplayMode)> displayModeWriter() const;
  /// Writes one flag of the user defaults and announces it.
  [[nodiscard]] std::function<void(bool)> defaultsFlagWriter(const char* key) const;

  /// A plain main-thread operation on the controller, if it still exists.
  template <class Body>
  void perform(Body body) const {
    if (auto state = appState.lock()) body(*state);
  }

 private:
  template <class Body>
  static Task<void> run(std::weak_ptr<AppState> weak, Body body) {
    auto state = weak.lock();
    if (!state) co_return;
    Task<void> work = body(*state);
    co_await std::move(work);
  }
};

/// Whether a view shows the values a sync pass sets as it goes (its status, its time, whether it
/// runs): a view that does not is not told of their changes, which come several times a pass.
enum class SyncProgress { notShown, shown };

/// Calls `update` on a later turn of the Qt event loop whenever the controller (or the glue's
/// defaults) announced a change; announcements within one turn give one update. The subscriptions
/// live as long as `owner`; nothing is called once it is destroyed.
void observeChanges(QObject& owner, const AppWiring& wiring, std::function<void()> update,
                    SyncProgress syncProgress = SyncProgress::notShown);
/// The same, telling `update` whether the glue's defaults were among the announcements (a view
/// that keeps values read from the defaults reads them again only then).
void observeChanges(QObject& owner, const AppWiring& wiring, std::function<void(bool defaultsChanged)> update,
                    SyncProgress syncProgress = SyncProgress::notShown);
/// `observeChanges` for a view with nothing to do while it is off screen: what is announced while
/// `view` is hidden gives one `update` when it is shown again, before it draws.
void observeChangesWhileShown(QWidget& view, const AppWiring& wiring, std::function<void()> update);

}  // namespace brelt
