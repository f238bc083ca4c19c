#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/FolderWatch.h"

namespace brelt::testing {

/// A folder watcher whose events the test sends by hand, from whichever thread it likes.
class FakeFolderWatcher final : public FolderWatcher {
 public:
  std::unique_ptr<FolderWatch> watch(const Path& folder, EventHandler onEvents) override {
    if (refuse) return nullptr;
    auto state = std::make_shared<State>(std::move(onEvents));
    std::lock_guard guard(mutex_);
    watches_[folder] = state;
    return std::make_unique<Watch>(state);
  }

  /// Sends one batch of events to the live watch of `folder`; false when nobody watches it.
  bool send(const Path& folder) {
    std::shared_ptr<State> state;
    {
      std::lock_guard guard(mutex_);
      auto it = watches_.find(folder);
      if (it == watches_.end()) return false;
      state = it->second.lock();
    }
    if (!state || state->stopped) return false;
    state->onEvents();
    return true;
  }

  /// Watching fails when set.
  bool refuse = false;

 private:
  struct State {
    explicit State(EventHandler handler) : onEvents(std::move(handler)) {}
    EventHandler onEvents;
    bool stopped = false;
  };
  struct Watch final : FolderWatch {
    explicit Watch(std::shared_ptr<State> s) : state(std::move(s)) {}
    ~Watch() override { state->stopped = true; }
    std::shared_ptr<State> state;
  };

  std::mutex mutex_;
  std::map<Path, std::weak_ptr<State>> watches_;
};

}  // namespace brelt::testing
