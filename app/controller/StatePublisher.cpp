/*
 * Turns the store's change announcements into runs of the configured steps. publish() marks a run
 * as due and starts it unless a hold lives or a run is in progress; the last release() or the
 * running loop then picks it up. stop() ends this for good.
 */
#include "app/controller/StatePublisher.h"

#include <utility>

#include "core/store/UsageStore.h"

namespace brelt {

StatePublisher::Hold::Hold(StatePublisher& publisher) : publisher_(&publisher) { ++publisher.holds_; }

StatePublisher::Hold::~Hold() {
  if (publisher_ != nullptr) publisher_->release();
}

StatePublisher::StatePublisher(UsageStore& store, Steps steps) : store_(store), steps_(std::move(steps)) {
  store_.setChangeHandler([this] { publish(); });
}

StatePublisher::~StatePublisher() { stop(); }

StatePublisher::Hold StatePublisher::hold() { return Hold(*this); }

void StatePublisher::publish() {
  if (stopped_) return;
  due_ = true;
  // A step that changes the store again is answered by one more round once this one has ended.
  if (holds_ > 0 || running_) return;
  runSteps();
}

void StatePublisher::release() {
  if (--holds_ == 0 && due_ && !stopped_ && !running_) runSteps();
}

void StatePublisher::stop() {
  if (stopped_) return;
  stopped_ = true;
  due_ = false;
  store_.setChangeHandler(nullptr);
}

void StatePublisher::runSteps() {
  running_ = true;
  while (due_ && !stopped_) {
    // Cleared before the steps run, so that a publish() made by one of them sets it again and
    // earns another round.
    due_ = false;
    for (const auto* step :
         {&steps_.publishValues, &steps_.reloadWidgets, &steps_.replanRefresh, &steps_.noteSyncChange}) {
      if (*step && !stopped_) (*step)();
    }
  }
  running_ = false;
}

}  // namespace brelt
