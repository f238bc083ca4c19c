#pragma once

// Refresh coordination: the running refresh and the requests that join or wait for it, the timer
// and its plan, sleep and wake, the widget's refresh requests, the inbox and the widget reloads.
// The controller's part that owns the refresh run, the timer, the scheduler, the inbox watch and
// the observers of the desktop and the widgets.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "app/controller/ControllerTypes.h"
#include "base/Date.h"
#include "base/Result.h"
#include "base/Task.h"
#include "platform/Workspace.h"
#include "snapshot/AIProvider.h"
#include "snapshot/ExternalRefreshGate.h"
#include "snapshot/UsageRefreshScheduler.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

class ControllerContext;
class StatePublisher;
class PublishedControllerState;
class InboxConsumer;
class UsageRefreshTimer;
class UsageStore;
class UsageStoreError;
struct BridgeInboxEnvelope;
enum class BridgeProvider;
enum class RefreshTrigger;

class RefreshCoordinator {
 public:
  /// What a refresh run and the inbox use of the other parts of the controller.
  struct Links {
    /// Reads one CLI's `/usage` report for a run (its snapshot is written by the run).
    std::function<Task<void>(BridgeProvider, std::stop_token)> readCLIUsage;
    /// One Codex reading for a run.
    std::function<Task<void>(CodexCache, std::stop_token)> readCodex;
    /// Stores the Antigravity sign-in state (inside the drain's batch).
    std::function<void(SnapshotWrite)> checkGoogleSignIn;
    /// Detects the CLIs and the status-line connections now, before a run's reads.
    std::function<void()> detectStatusLines;
    /// Starts a background detection of the tools (after waking).
    std::function<void()> detectEnvironment;
    /// Reports what a served request achieved.
    std::function<void(RefreshTrigger, std::set<AIProvider>, Date)> finishRefresh;
    /// Posts the usage alerts that newly qualify.
    std::function<void(Date)> evaluateUsageAlerts;
    /// A quiet sync pass after that many seconds.
    std::function<void(double)> scheduleCloudSync;
  };

  /// What the coordinator is built from.
  struct Services {
    /// Sleep and wake. None: nothing is observed.
    Workspace* workspace = nullptr;
  };

  /// `publisher`: held while a refresh runs, so that the run publishes once, at its end.
  RefreshCoordinator(ControllerContext& context, StatePublisher& publisher, Services services, Links links);
  RefreshCoordinator(const RefreshCoordinator&) = delete;
  RefreshCoordinator& operator=(const RefreshCoordinator&) = delete;
  ~RefreshCoordinator();

  /// Arms the timer and starts observing the inbox, sleep and wake and the widget's refresh
  /// requests.
  void startMonitoring();

  // ---- refresh coordination ----
  /// Reads the providers of `scope` (`force`: past the Codex cache) and reports the result. Joins
  /// a running refresh that covers the scope, else waits for it and runs its own. Returns once the
  /// request is served; does nothing while shutting down or for an empty scope.
  [[nodiscard]] Task<void> refresh(std::set<AIProvider> scope, bool force, RefreshTrigger trigger);
  /// Asks the widget hosts to reload when what the widget shows changed since the last request
  /// (always with `force`).
  void reloadWidgetIfNeeded(bool force);
  /// Writes the widget snapshot again and asks for every widget to reload; reports in the banner.
  void forceSyncSnapshotToWidget();

  // ---- refresh triggers and timer ----
  /// Plans the next automatic refresh, publishes the plan and arms the timer for it.
  void rescheduleRefresh(Date now);
  /// Plans again when the settings the plan depends on (the interval, the back-off switch) changed
  /// since the timer was armed, as a sync pass may bring; leaves a stopped timer alone. New
  /// readings re-plan where they count as activity (the inbox, the end of a run), not here.
  void replanIfInputsChanged();
  /// Plans again after new readings: the next automatic refresh may come earlier than planned,
  /// never later.
  void pullRefreshForward(Date now);
  /// Resets the scheduler's activity and re-arms the timer.
  void rearmRefresh(Date now);
  /// The timer's tick: an automatic refresh of the enabled providers, then a new plan.
  [[nodiscard]] Task<void> handleRefreshTimerTick();
  /// The system is going to sleep: no tick until it wakes.
  void handleWillSleep();
  /// The system woke: a new activity hold, a new plan, a new detection and an automatic refresh.
  void handleDidWake();
  /// The widget's refresh button, through the gate: a manual refresh of the enabled providers.
  [[nodiscard]] Task<void> handleRefreshRequestSignal();
  /// Whether a refresh asked for from outside (a link, the widget) may run now.
  [[nodiscard]] bool allowsExternalRefresh(const ExternalRefreshChannel& channel);

  // ---- inbox application ----
  /// Applies the envelopes of the inbox in one store batch (with the windows that reset meanwhile);
  /// `atOnce` also writes the snapshot, re-plans and evaluates the alerts after a change. The store
  /// announces the batch; the publisher publishes it. At most InboxConsumer::kEnvelopesPerDrain
  /// files are read in one call: the rest follow in drains posted to the executor, one at a time,
  /// and then one more for the files that arrived meanwhile.
  void drainInbox(SnapshotWrite snapshotWrite);
  /// The inbox watcher's signal, brought onto the executor by `startMonitoring`: a drain.
  void handleInboxChange();

  /// Cancels the running refresh, disarms the timer and stops every watch and observer.
  void stop();

 private:
  friend class AppStateTestPeer;

  /// Runs `body` on the executor as a task of its own that holds the controller weakly.
  void launchWeakMainThreadTask(Task<void> (RefreshCoordinator::*body)());
  [[nodiscard]] static Task<void> runWeakly(std::weak_ptr<ControllerContext> weak, RefreshCoordinator* coordinator,
                                            Task<void> (RefreshCoordinator::*body)());
  [[nodiscard]] static Task<void> runRefreshTask(std::weak_ptr<ControllerContext> weak, RefreshCoordinator* coordinator,
                                                 std::string id, std::set<AIProvider> scope, bool force,
                                                 std::stop_token stop);
  [[nodiscard]] static Task<void> runDidWakeTask(std::weak_ptr<ControllerContext> weak,
                                                 RefreshCoordinator* coordinator);
  [[nodiscard]] Task<void> performRefresh(std::set<AIProvider> scope, bool force, std::stop_token stop);
  [[nodiscard]] Task<void> refreshBridgeProviderIfInScope(BridgeProvider provider, std::set<AIProvider> scope,
                                                          std::stop_token stop);
  [[nodiscard]] Result<Ok, UsageStoreError> applyInboxEnvelope(const BridgeInboxEnvelope& envelope, bool& didChange);
  void recordInboxError(const std::string& code);
  /// Posts the drain that goes on with the files a limited drain left, unless one is posted.
  void continueDrainingInbox();
  [[nodiscard]] UsageStore& store() const;
  /// The settings the refresh plan depends on.
  struct PlanInputs {
    UsageRefreshInterval interval;
    bool adaptive = false;
    friend bool operator==(const PlanInputs&, const PlanInputs&) = default;
  };
  [[nodiscard]] PlanInputs planInputs() const;
  /// The scheduler's plan for `now` from the stored settings and the current snapshot.
  [[nodiscard]] UsageRefreshPlan nextPlan(Date now) const;
  /// Publishes `plan` and arms the timer for it, replacing the timer armed before.
  void armRefresh(const UsageRefreshPlan& plan, Date now);

  ControllerContext& context_;
  PublishedControllerState& published_;
  StatePublisher& publisher_;
  Services services_;
  Links links_;
  std::unique_ptr<UsageRefreshTimer> refreshTimer_;
  std::optional<UsageRefreshScheduler> refreshScheduler_;
  std::optional<RefreshRun> refreshRun_;
  std::optional<WidgetSnapshotV1> lastWidgetReloadedSnapshot_;
  std::optional<PlanInputs> plannedInputs_;
  ExternalRefreshGate externalRefreshGate_{15};
  std::unique_ptr<InboxConsumer> inboxConsumer_;
  /// Whether a drain posted to go on with the inbox waits, and whether the last drain left files of
  /// its listing.
  bool inboxDrainPosted_ = false;
  bool inboxBacklog_ = false;
  std::optional<Workspace::ObserverToken> sleepObserver_;
  std::optional<Workspace::ObserverToken> wakeObserver_;
  std::optional<std::int32_t> widgetRefreshToken_;
};

}  // namespace brelt
