#pragma once

// The settings the person changes, the language of the controller's texts, and the operations on
// account profiles, pending events and saved readings: the controller's part that owns the
// language override.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Result.h"
#include "base/Task.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "snapshot/AIProvider.h"

namespace brelt {

class ControllerContext;
class StatePublisher;
class PublishedControllerState;
struct PendingUnlinkedEvent;
struct UsageObservation;
class UsageStoreError;
enum class AppAppearance;
enum class MenuBarAntigravityGroups;
enum class ProviderColorStyle;
enum class UsageRefreshInterval;
enum class UsageValueBasis;

class SettingsOperations {
 public:
  /// What the settings use of the refreshes, the alerts and the Codex client.
  struct Links {
    /// Resets the scheduler's activity and re-arms the timer.
    std::function<void(Date)> rearmRefresh;
    /// Plans the next automatic refresh and arms the timer for it.
    std::function<void(Date)> rescheduleRefresh;
    /// An automatic refresh of one provider (just turned on).
    std::function<Task<void>(AIProvider)> refreshProvider;
    /// Posts the usage alerts that newly qualify.
    std::function<void(Date)> evaluateUsageAlerts;
    /// Ends the Codex app server at once.
    std::function<void()> terminateCodexTransport;
  };

  /// `publisher`: held while a setting is changed, so that the setting and the snapshot it shows
  /// in are published in one round.
  SettingsOperations(ControllerContext& context, StatePublisher& publisher, Links links);
  SettingsOperations(const SettingsOperations&) = delete;
  SettingsOperations& operator=(const SettingsOperations&) = delete;

  /// The language of every text the controller makes.
  [[nodiscard]] ResolvedAppLanguage language() const;
  /// Reads the application's language override ("AppleLanguages" of its own defaults);
  /// `setLanguage` keeps it up to date from then on.
  void loadLanguageOverride();

  void setRefreshInterval(UsageRefreshInterval interval);
  void setAdaptiveIntervalEnabled(bool enabled);
  void setProviderColorStyle(ProviderColorStyle style);
  void setAppearance(AppAppearance appearance);
  void setLanguage(AppLanguage language);
  void setProviderOrder(std::vector<AIProvider> order);
  void moveProvider(AIProvider provider, int by);
  void setProviderEnabled(AIProvider provider, bool enabled);
  void setAntigravityGroups(MenuBarAntigravityGroups groups);
  void setValueBasis(UsageValueBasis basis);
  void setUnderuseAlertSettings(UnderuseAlertSettings settings);
  void setOveruseAlertSettings(OveruseAlertSettings settings);
  void setNotificationHours(bool restricted, std::int64_t start, std::int64_t end);
  void clearCompletedCycleHistory();

  // Account profiles, pending events and saved readings.
  void addAccount(AIProvider provider, std::string alias);
  void switchActiveAccount(AIProvider provider, std::string accountKey);
  void renameAccount(std::string accountKey, std::string newAlias);
  void deleteAccount(std::string accountKey);
  void setOpenAISharedConfirmation(bool confirmed, std::optional<std::string> bucketId);
  void bindPendingEvent(const PendingUnlinkedEvent& event, std::string toAccountKey);
  void discardPendingEvent(const PendingUnlinkedEvent& event);
  void deleteObservation(const UsageObservation& observation);

 private:
  /// Shows the failure text of a setting in the banner.
  void reportSettingFailure(std::string_view ko, std::string_view en);
  /// Rebuilds and writes the snapshot (the publisher then checks the widgets).
  Result<Ok, UsageStoreError> publishSnapshot(Date now);
  /// The common end of an account operation: the failure text on failure (the store announced the
  /// change itself otherwise).
  void finishAccountOperation(const Result<Ok, UsageStoreError>& result, std::string_view ko, std::string_view en);

  ControllerContext& context_;
  PublishedControllerState& published_;
  StatePublisher& publisher_;
  Links links_;
  /// The application's language override as stored in its defaults; empty: none.
  std::vector<std::string> languageOverride_;
};

}  // namespace brelt
