#include "app/entry/AppWiring.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <utility>
#include <vector>

#include "app/menubar/SharedPickers.h"

namespace brelt {

namespace {

/// Holds the subscriptions of one view and coalesces their announcements.
class ChangeRelay final : public QObject {
 public:
  ChangeRelay(QObject& owner, std::function<void(bool)> update) : QObject(&owner), update_(std::move(update)) {}

  void announce(bool fromDefaults) {
    defaultsPending_ = defaultsPending_ || fromDefaults;
    // Announcements come before the values are stored: read them on a later turn.
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          pending_ = false;
          update_(std::exchange(defaultsPending_, false));
        },
        Qt::QueuedConnection);
  }

  ChangeHandlers::Subscription controller;
  ChangeHandlers::Subscription defaults;

 private:
  std::function<void(bool)> update_;
  bool pending_ = false;
  bool defaultsPending_ = false;
};

/// Holds back the updates of a view while it is hidden and gives one when it is shown.
class ShownRelay final : public QObject {
 public:
  ShownRelay(QWidget& view, std::function<void()> update) : QObject(&view), view_(view), update_(std::move(update)) {
    view.installEventFilter(this);
  }

  void changed() {
    if (!view_.isVisible()) {
      stale_ = true;
      return;
    }
    stale_ = false;
    update_();
  }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &view_ && event->type() == QEvent::Show && std::exchange(stale_, false)) update_();
    return false;
  }

  QWidget& view_;
  std::function<void()> update_;
  bool stale_ = false;
};

}  // namespace

std::function<void(std::set<AIProvider>, bool, RefreshTrigger)> AppWiring::refreshAction() const {
  return [wiring = *this](std::set<AIProvider> scope, bool force, RefreshTrigger trigger) {
    // A plain function returning the operation's task: the task keeps its own copies of the arguments.
    wiring.launch([scope = std::move(scope), force, trigger](AppState& s) { return s.refresh(scope, force, trigger); });
  };
}

std::function<void(MenuBarDisplayMode)> AppWiring::displayModeWriter() const {
  return [defaults = userDefaults, changed = defaultsChanged](MenuBarDisplayMode mode) {
    if (defaults == nullptr) return;
    (void)writeMenuBarDisplayMode(*defaults, mode);
    changed->notify();
  };
}

std::function<void(bool)> AppWiring::defaultsFlagWriter(const char* key) const {
  return [defaults = userDefaults, changed = defaultsChanged, key](bool value) {
    if (defaults == nullptr) return;
    // A failed write leaves the stored value, which the page shows again on the update.
    (void)defaults->setBoolean(key, value);
    changed->notify();
  };
}

void observeChanges(QObject& owner, const AppWiring& wiring, std::function<void()> update, SyncProgress syncProgress) {
  observeChanges(
      owner, wiring, [update = std::move(update)](bool) { update(); }, syncProgress);
}

void observeChanges(QObject& owner, const AppWiring& wiring, std::function<void(bool defaultsChanged)> update,
                    SyncProgress syncProgress) {
  auto* relay = new ChangeRelay(owner, std::move(update));
  if (auto state = wiring.app()) {
    std::vector<ObservableObject::ValueID> ignored;
    if (syncProgress == SyncProgress::notShown) ignored = state->syncProgressValues();
    relay->controller = state->subscribeWillChange([relay] { relay->announce(false); }, std::move(ignored));
  }
  relay->defaults = wiring.defaultsChanged->subscribe([relay] { relay->announce(true); });
}

void observeChangesWhileShown(QWidget& view, const AppWiring& wiring, std::function<void()> update) {
  auto* relay = new ShownRelay(view, std::move(update));
  observeChanges(view, wiring, [relay] { relay->changed(); });
}

}  // namespace brelt
