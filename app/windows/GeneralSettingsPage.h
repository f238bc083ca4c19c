#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/windows/NotificationAuthorizationStatus.h"
#include "app/windows/PageNowTracker.h"
#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "core/engine/RefreshOutcome.h"
#include "snapshot/AIProvider.h"
#include "snapshot/ProviderAuthState.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// The general settings page: its frame (title, section headers, toolbar refresh, the switch
/// binding that asks for notification permission) and its first section, the AIs in use and their
/// order. Plain values; the Qt page draws them.
namespace GeneralSettingsPage {

struct Input {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  /// The stored `providerOrderIDs` and `enabledProviderIDs`.
  std::optional<std::vector<std::string>> providerOrderIDs;
  std::optional<std::vector<std::string>> enabledProviderIDs;
  /// The controller's `authStates` (a missing AI counts as not checked yet).
  std::map<AIProvider, ProviderAuthState> authStates;
  /// The published snapshot: its sections give each AI's last check time.
  WidgetSnapshotV1 snapshot;
  /// The controller's `refreshingProviders`.
  std::set<AIProvider> refreshingProviders;
  /// The page's current time (renewed when the snapshot's `generatedAt` changes) and the zone.
  Date now{};
  TimeZone timeZone = TimeZone::utc();
};

struct Actions {
  std::function<void(AIProvider, bool)> setProviderEnabled;
  /// (provider, offset -1 or +1)
  std::function<void(AIProvider, int)> moveProvider;
  std::function<void(const std::vector<AIProvider>&)> setProviderOrder;
  /// Starts the controller's refresh in a task of its own (not bound to the page) and returns.
  std::function<void(const std::set<AIProvider>& scope, bool force, RefreshTrigger trigger)> refresh;
  /// Shows the AI's own page (`selectedDetailTab` = provider).
  std::function<void(AIProvider)> showProviderPage;
};

/// The section headers, in order: AIs in use, menu bar, appearance, sync, notifications.
[[nodiscard]] std::vector<std::string> sectionHeaders(ResolvedAppLanguage language);
/// "General Settings" / "통합 설정".
[[nodiscard]] std::string title(ResolvedAppLanguage language);

/// The toolbar refresh item's values.
struct Toolbar {
  std::string title;
  std::string help;
  bool isRefreshing = false;
  bool isDisabled = false;
};
[[nodiscard]] Toolbar toolbar(const Input& input);
/// The toolbar's action: refreshes every AI in use at this moment, bypassing the Codex cache, as a
/// manual refresh.
void refreshAll(const Input& input, const Actions& actions);

struct ProviderRow {
  AIProvider provider = AIProvider::openai;
  std::size_t position = 0;
  bool isInUse = true;
  /// The checkbox: off only for the only AI in use.
  bool checkboxEnabled = true;
  std::string checkboxTooltip;
  std::string displayName;
  /// 1.0 in use, 0.35 not.
  double dotOpacity = 1;
  std::string statusLine;
  bool upEnabled = false;
  bool downEnabled = false;
  std::string upTooltip;
  std::string downTooltip;
  std::string upAccessibilityLabel;
  std::string downAccessibilityLabel;
  std::string chevronTooltip;
  friend bool operator==(const ProviderRow&, const ProviderRow&) = default;
};

struct ProviderList {
  std::vector<ProviderRow> rows;
  /// Only when the order differs from the default order.
  bool showsRestore = false;
  std::string restoreTitle;
  std::string footer;
  friend bool operator==(const ProviderList&, const ProviderList&) = default;
};
[[nodiscard]] std::string statusLine(const Input& input, AIProvider provider, bool inUse);
[[nodiscard]] ProviderList providerList(const Input& input);

/// The default order the restore button passes.
void restoreDefaultOrder(const Actions& actions);

/// The page's current time.
using NowTracker = PageNowTracker;

/// A flag switch that asks for notification permission when it is turned on: `write` stores the
/// value at once; turning on then asks for permission, writes false when it was not granted, and in
/// every case reads the status again into `setStatus`. Turning off only writes.
struct PermissionRequestingSwitch {
  std::function<void(bool)> write;
  NotificationPermissionActions permission;
  std::function<void(NotificationAuthorizationStatus)> setStatus;
  void set(bool value) const;
};

}  // namespace GeneralSettingsPage
}  // namespace brelt
