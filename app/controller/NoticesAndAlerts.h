#pragma once

// What a served refresh request reports (failure notices, the manual summary), the usage alerts,
// and the notification centre's delegate.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/controller/NotificationPoster.h"
#include "base/Date.h"
#include "core/engine/RefreshNotificationText.h"
#include "core/engine/RefreshOutcome.h"
#include "snapshot/AIProvider.h"

namespace brelt {

class ControllerContext;
class NotificationCenter;
class PublishedControllerState;
class RefreshNotifier;
struct MenuBarEntry;
struct NotificationScheduleSettings;
struct SyncAlertEvent;
enum class UsageValueBasis;

class NoticesAndAlerts {
 public:
  /// What the alerts use of sync: the device's identifier in the events, and the queue to send.
  struct Links {
    std::function<std::string()> deviceID;
    std::function<void(std::vector<SyncAlertEvent>)> enqueueOutgoingAlerts;
  };

  /// What the notices are built from.
  struct Services {
    /// Where local notifications go; none posts nothing.
    NotificationCenter* notificationCenter = nullptr;
  };

  NoticesAndAlerts(ControllerContext& context, Services services, Links links);
  NoticesAndAlerts(const NoticesAndAlerts&) = delete;
  NoticesAndAlerts& operator=(const NoticesAndAlerts&) = delete;
  ~NoticesAndAlerts();

  /// Works out what a served refresh request achieved, posts the notices asked for and evaluates
  /// the usage alerts.
  void finishRefresh(RefreshTrigger trigger, std::set<AIProvider> scope, Date startedAt);
  /// What the refresh that began at `startedAt` achieved for one provider.
  [[nodiscard]] RefreshOutcome refreshOutcome(AIProvider provider, Date startedAt, UsageValueBasis basis) const;
  /// Posts the under-use and over-use alerts that newly qualify, inside the allowed hours.
  void evaluateUsageAlerts(Date now);
  /// The stored allowed hours, or the unrestricted default.
  [[nodiscard]] NotificationScheduleSettings notificationSchedule() const;
  /// The delegate of the notification centre.
  [[nodiscard]] const std::shared_ptr<RefreshNotifier>& notifier() const { return notifier_; }
  /// Hands the delegate to the centre; a click on a notification calls `onOpen`.
  void startDelivering(std::function<void(std::optional<AIProvider>)> onOpen);
  /// A click on a notification does nothing any more.
  void stop();

 private:
  [[nodiscard]] bool userDefaultsFlag(std::string_view key) const;
  /// The menu-bar entries for the published snapshot at `at`, as the menu bar shows them.
  [[nodiscard]] std::vector<MenuBarEntry> menuBarEntries(Date at) const;
  /// `refreshOutcome` with the menu-bar entries already worked out.
  [[nodiscard]] RefreshOutcome refreshOutcome(AIProvider provider, Date startedAt, UsageValueBasis basis,
                                              const std::vector<MenuBarEntry>& entries) const;

  ControllerContext& context_;
  PublishedControllerState& published_;
  Services services_;
  Links links_;
  NotificationPoster poster_;
  std::shared_ptr<RefreshNotifier> notifier_;
  FailureAlertTracker failureAlerts_;
};

}  // namespace brelt
