#pragma once

// The one way a change of the store reaches the rest of the program: the store announces a change
// when its operation or outermost batch has ended, and the publisher answers it once with every
// follow-up in a fixed order (the published values, the widget reload, the refresh plan, the sync
// trigger). Work that must not publish part-way holds it; the hold publishes once when it ends.

#include <functional>

namespace brelt {

class UsageStore;

class StatePublisher {
 public:
  /// What follows a change, in this order; an empty step is left out.
  struct Steps {
    /// Copies the store's state into the published values (only what changed).
    std::function<void()> publishValues;
    /// Asks the widget hosts to reload when what the widget shows changed.
    std::function<void()> reloadWidgets;
    /// Plans the next automatic refresh again when what the plan depends on changed.
    std::function<void()> replanRefresh;
    /// Tells sync that the store changed.
    std::function<void()> noteSyncChange;
  };

  /// While a hold lives, announcements are only noted; the last hold to end publishes once when
  /// any came meanwhile. Move-only; a moved-from hold holds nothing.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : publisher_(other.publisher_) { other.publisher_ = nullptr; }
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class StatePublisher;
    explicit Hold(StatePublisher& publisher);
    StatePublisher* publisher_;
  };

  /// Answers the store's change announcements from now on (it takes the store's change handler).
  StatePublisher(UsageStore& store, Steps steps);
  StatePublisher(const StatePublisher&) = delete;
  StatePublisher& operator=(const StatePublisher&) = delete;
  /// Lets go of the store's change handler.
  ~StatePublisher();

  /// Holds publishing until the returned hold ends.
  [[nodiscard]] Hold hold();
  [[nodiscard]] bool isHeld() const { return holds_ > 0; }
  /// Publishes now (or when the last hold ends), as after an announcement.
  void publish();
  /// Nothing is published any more (the program ends); the store's handler is let go.
  void stop();

 private:
  void release();
  void runSteps();

  UsageStore& store_;
  Steps steps_;
  int holds_ = 0;
  bool due_ = false;
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace brelt
