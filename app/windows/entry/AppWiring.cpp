#include "app/windows/entry/AppWiring.h"

#include <QMetaObject>
#include <QObject>

namespace brelt {

namespace {

/// Holds the subscriptions of one view and coalesces their announcements.
class ChangeRelay final : public QObject {
 public:
  ChangeRelay(QObject& owner, std::function<void()> update) : QObject(&owner), update_(std::move(update)) {}

  void announce() {
    // Announcements come before the values are stored: read them on a later turn.
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          pending_ = false;
          update_();
        },
        Qt::QueuedConnection);
  }

  ChangeHandlers::Subscription controller;
  ChangeHandlers::Subscription defaults;

 private:
  std::function<void()> update_;
  bool pending_ = false;
};

}  // namespace

void observeChanges(QObject& owner, const AppWiring& wiring, std::function<void()> update) {
  auto* relay = new ChangeRelay(owner, std::move(update));
  if (auto state = wiring.app()) relay->controller = state->subscribeWillChange([relay] { relay->announce(); });
  relay->defaults = wiring.defaultsChanged->subscribe([relay] { relay->announce(); });
}

}  // namespace brelt
