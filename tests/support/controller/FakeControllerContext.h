#pragma once

// The shared ground of the controller's parts, for building one part on its own: a real store in
// a private home, a test executor that is also the clock, file-backed preferences, a recording
// widget centre and published values of its own. The part's links to the other parts are the
// test's stand-ins.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/controller/ControllerContext.h"
#include "app/controller/PublishedControllerState.h"
#include "base/BundleInfo.h"
#include "base/FileUserDefaults.h"
#include "base/WorkerPool.h"
#include "core/store/UsageStore.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "support/platform/RecordingWidgetCenter.h"

namespace brelt::testing {

class FakeControllerContext final : public ControllerContext,
                                    public std::enable_shared_from_this<FakeControllerContext> {
 public:
  /// Shared from the start: a part holds its context weakly in the tasks it starts.
  [[nodiscard]] static std::shared_ptr<FakeControllerContext> make(Date start) {
    return std::shared_ptr<FakeControllerContext>(new FakeControllerContext(start));
  }

  [[nodiscard]] Executor& executor() const override { return executor_; }
  [[nodiscard]] WorkerPool& workerPool() const override { return pool_; }
  [[nodiscard]] const Clock& clock() const override { return executor_; }
  [[nodiscard]] UserDefaults& userDefaults() const override { return defaults_; }
  [[nodiscard]] WidgetCenter& widgetCenter() const override { return widgets_; }
  [[nodiscard]] const BundleInfo& bundle() const override { return BundleInfo::main(); }
  [[nodiscard]] UsageStore& store() const override { return *store_; }
  [[nodiscard]] PublishedControllerState& published() const override { return values_; }
  [[nodiscard]] bool isShuttingDown() const override { return shuttingDown; }
  [[nodiscard]] ResolvedAppLanguage language() const override { return ResolvedAppLanguage::en; }
  [[nodiscard]] std::set<AIProvider> enabledProviders() const override {
    return normalizedEnabledProviders(store_->state().enabledProviderIDs);
  }
  void setStatusBanner(std::optional<std::string> message) override {
    values_.statusBannerMessage.set(std::move(message));
  }
  [[nodiscard]] std::weak_ptr<ControllerContext> weakContext() override {
    return std::static_pointer_cast<ControllerContext>(shared_from_this());
  }

  [[nodiscard]] TestExecutor& testExecutor() { return executor_; }
  [[nodiscard]] RecordingWidgetCenter& widgets() { return widgets_; }
  [[nodiscard]] const std::filesystem::path& homeFolder() const { return home_.home(); }

  bool shuttingDown = false;

 private:
  struct Values final : PublishedControllerState {};

  explicit FakeControllerContext(Date start) : executor_(start) {
    store_ = std::make_unique<UsageStore>(home_.home() / "support", home_.home() / "group", std::nullopt,
                                          FileManager::defaultManager(), start, executor_);
  }

  ScopedHome home_;
  mutable TestExecutor executor_;
  mutable WorkerPool pool_{1};
  mutable FileUserDefaults defaults_{home_.home() / "defaults.json"};
  mutable RecordingWidgetCenter widgets_;
  mutable Values values_;
  std::unique_ptr<UsageStore> store_;
};

}  // namespace brelt::testing
