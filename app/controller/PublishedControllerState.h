#pragma once

// The values the controller publishes for the views. `AppState` is the one object that holds them;
// the parts of the controller reach them through this base.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/controller/ControllerTypes.h"
#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Observable.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/sync/CloudSyncStatus.h"
#include "providers/CLIStatusLineManager.h"
#include "providers/VerifiedInstallScript.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/DiagnosticLogEntry.h"
#include "snapshot/PendingUnlinkedEvent.h"
#include "snapshot/ProviderAuthState.h"
#include "snapshot/UsageObservation.h"
#include "snapshot/UsageRefreshScheduler.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

class PublishedControllerState : public ObservableObject {
 public:
  PublishedControllerState(const PublishedControllerState&) = delete;
  PublishedControllerState& operator=(const PublishedControllerState&) = delete;

  // ---- published state ----
  Published<WidgetSnapshotV1> snapshot{*this};
  Published<AppAppearance> appAppearance{*this, AppAppearance::system};
  Published<AppLanguage> appLanguage{*this, AppLanguage::system};
  Published<DetailSidebarSelection> selectedDetailTab{*this, DetailSidebarSelection::dashboard()};
  Published<std::optional<UsageScope>> selectedScopeHint{*this};
  Published<std::map<AIProvider, std::vector<AccountProfile>>> accountsByProvider{*this};
  Published<std::map<AIProvider, AccountProfile>> activeAccountByProvider{*this};
  Published<std::map<AIProvider, std::vector<UsageObservation>>> observationsByProvider{*this};
  Published<std::vector<CompletedUsageCycle>> completedCycles{*this};
  Published<std::vector<DailyUsageRecord>> dailyUsageRecords{*this};
  Published<std::map<AIProvider, ProviderAuthState>> authStates{*this};
  Published<std::vector<PendingUnlinkedEvent>> pendingUnlinkedEvents{*this};
  Published<std::vector<DiagnosticLogEntry>> diagnosticLogs{*this};  // newest first
  Published<bool> isClaudeStatusLineConnected{*this, false};
  Published<bool> isAntigravityStatusLineConnected{*this, false};
  Published<bool> isRefreshingCodex{*this, false};
  Published<std::set<AIProvider>> refreshingProviders{*this};
  Published<std::optional<AIProvider>> activeOAuthProvider{*this};
  Published<std::optional<std::string>> pendingOpenAILoginId{*this};
  Published<bool> isFetchingAgyInstaller{*this, false};
  Published<bool> isInstallingAgyCLI{*this, false};
  Published<std::optional<std::string>> detectedCodexPath{*this};
  Published<std::optional<std::string>> detectedClaudePath{*this};
  Published<std::optional<std::string>> detectedAgyPath{*this};
  Published<std::optional<std::string>> antigravityAppURL{*this};
  Published<std::optional<std::string>> statusBannerMessage{*this};
  Published<std::optional<UsageRefreshPlan>> nextRefreshPlan{*this};
  Published<std::set<AIProvider>> latchedCLIProviders{*this};
  Published<bool> iCloudSyncEnabled{*this, false};
  Published<CloudSyncStatus> cloudSyncStatus{*this};
  Published<std::optional<Date>> lastCloudSyncAt{*this};
  Published<bool> isSyncingCloud{*this, false};
  /// Whether sync goes through the embedded database, which keeps its copy on this computer only
  /// (no server is configured).
  Published<bool> cloudSyncThisComputerOnly{*this, false};
  Published<std::optional<StatusLineChangePreview>> activeStatusLinePreview{*this};
  Published<std::optional<VerifiedInstallScript>> activeAgyInstallPreview{*this};

  /// The values a sync pass sets as it goes, several times each pass: an observer that shows none
  /// of them leaves them out (`subscribeWillChange(handler, syncProgressValues())`).
  [[nodiscard]] std::vector<ValueID> syncProgressValues() const {
    return {isSyncingCloud.id(), cloudSyncStatus.id(), lastCloudSyncAt.id()};
  }

 protected:
  PublishedControllerState() = default;
  ~PublishedControllerState() = default;
};

}  // namespace brelt
