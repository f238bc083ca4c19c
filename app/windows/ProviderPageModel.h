#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/menubar/SharedPickers.h"
#include "app/windows/PageNowTracker.h"
#include "base/AppLanguage.h"
#include "base/BridgeInboxEnvelope.h"
#include "base/Date.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/RefreshOutcome.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/PendingUnlinkedEvent.h"
#include "snapshot/ProviderAuthState.h"
#include "snapshot/ProviderColors.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

/// What the page of one AI reads from the controller, copied from its published state (and, for the
/// last fields, from the store's state and the user defaults).
struct ProviderPageInput {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  std::map<AIProvider, AccountProfile> activeAccountByProvider;
  std::map<AIProvider, std::vector<AccountProfile>> accountsByProvider;
  std::map<AIProvider, ProviderAuthState> authStates;
  std::map<AIProvider, std::vector<UsageObservation>> observationsByProvider;
  std::vector<PendingUnlinkedEvent> pendingUnlinkedEvents;
  std::set<AIProvider> refreshingProviders;
  std::optional<UsageScope> selectedScopeHint;
  std::optional<std::string> statusBannerMessage;
  std::set<AIProvider> latchedCLIProviders;
  /// The published snapshot's `generatedAt`.
  Date snapshotGeneratedAt{};
  std::optional<std::string> detectedCodexPath;
  std::optional<std::string> detectedClaudePath;
  std::optional<std::string> detectedAgyPath;
  std::optional<std::string> antigravityAppURL;
  std::optional<AIProvider> activeOAuthProvider;
  bool isClaudeStatusLineConnected = false;
  bool isAntigravityStatusLineConnected = false;
  bool isFetchingAgyInstaller = false;
  bool isInstallingAgyCLI = false;
  // The store's state.
  std::optional<std::vector<std::string>> enabledProviderIDs;
  std::optional<UnderuseAlertSettings> underuseAlertSettings;
  std::optional<OveruseAlertSettings> overuseAlertSettings;
  /// The user-defaults value "menuBarHiddenProviders".
  std::optional<std::string> savedHiddenProviders;
};

/// The controller operations the page and its connection sections call. Asynchronous operations
/// are started by the caller as tasks on the main thread; every function returns at once.
struct ProviderPageActions {
  std::function<void(std::set<AIProvider> scope, bool force, RefreshTrigger trigger)> refresh;
  std::function<void(AIProvider provider, bool enabled)> setProviderEnabled;
  std::function<void(AIProvider provider)> clearCLISafetyLatch;
  std::function<void(AIProvider provider, std::string alias)> addAccount;
  std::function<void(std::string accountKey, std::string newAlias)> renameAccount;
  /// Sets the controller's `statusBannerMessage` to none.
  std::function<void()> clearStatusBannerMessage;

  // Connection sections.
  std::function<void(std::optional<std::string> path, AIProvider provider)> setExecutablePath;
  /// Stores the Antigravity sign-in state again (its snapshot written at once).
  std::function<void()> refreshGoogleAuthStatus;
  std::function<void()> startOpenAIOAuth;   // async
  std::function<void()> cancelOpenAIOAuth;  // async
  std::function<void()> logoutOpenAI;       // async
  /// async: one Codex reading past the client's cache (skipped while one runs), for the profile it
  /// belongs to, its snapshot written at once.
  std::function<void()> refreshCodex;
  std::function<void()> startClaudeOAuth;  // async
  std::function<void()> cancelClaudeOAuth;
  std::function<void()> logoutClaude;  // async
  std::function<void()> launchClaudeInTerminal;
  std::function<void(BridgeProvider cli)> prepareStatusLineConnectPreview;
  std::function<void(BridgeProvider cli)> disconnectStatusLine;
  std::function<void()> prepareAgyCLIInstallPreview;  // async
  std::function<void()> revertGoogleApiKeyMode;
  std::function<void()> startGoogleOAuthAndSync;
  std::function<void()> openAntigravityDesktopApp;
};

/// Colours the pages name; the views map them onto the palette.
enum class PageTint { primary, secondary, tertiary, green, orange, red, blue };

/// The values the page derives afresh from the controller on every use.
class ProviderPageModel {
 public:
  ProviderPageModel(AIProvider provider, ProviderPageInput input);

  [[nodiscard]] AIProvider provider() const { return provider_; }
  [[nodiscard]] const ProviderPageInput& input() const { return input_; }
  [[nodiscard]] ResolvedAppLanguage language() const { return input_.language; }

  /// The active profile, or the provider's first default profile ("<raw value>-local-1").
  [[nodiscard]] AccountProfile activeProfile() const;
  /// `unknown` when the controller has no entry.
  [[nodiscard]] ProviderAuthState authState() const;
  [[nodiscard]] bool isInUse() const;
  /// In use, and fewer than two AIs are in use.
  [[nodiscard]] bool isOnlyAIInUse() const;
  [[nodiscard]] std::vector<UsageObservation> savedReadings() const;
  /// The pending events of this provider's CLI, in their order; none for ChatGPT / Codex.
  [[nodiscard]] std::vector<PendingUnlinkedEvent> pendingEvents() const;
  [[nodiscard]] bool isShownInMenuBar() const;
  /// The stored rules, or the defaults: under-use off, 50 %, 60 min, 24 h; over-use off, 70 %,
  /// 180 min, 72 h.
  [[nodiscard]] ProviderUnderuseRule underuseRule() const;
  [[nodiscard]] ProviderOveruseRule overuseRule() const;

  // ---- header ----
  [[nodiscard]] std::string title() const { return displayName(provider_); }
  [[nodiscard]] AccentColor dotColor() const { return accentColor(provider_); }
  [[nodiscard]] double dotOpacity() const { return isInUse() ? 1.0 : 0.35; }
  [[nodiscard]] std::string guideText() const { return chatCheckGuide(provider_, language()); }
  [[nodiscard]] std::string linkTitle() const { return chatLinkTitle(provider_, language()); }
  [[nodiscard]] std::string linkURL() const { return officialChatURL(provider_); }
  /// The badge text of the controller's scope hint, when it holds one.
  [[nodiscard]] std::optional<std::string> scopeBadge() const;

  struct EnabledSwitch {
    std::string label;
    bool isOn = false;
    bool isDisabled = false;
    std::string help;
    friend bool operator==(const EnabledSwitch&, const EnabledSwitch&) = default;
  };
  [[nodiscard]] EnabledSwitch enabledSwitch() const;

  // ---- banners ----
  struct Banner {
    enum class Kind { off, status, latch };
    Kind kind = Kind::off;
    std::string symbol;
    PageTint tint = PageTint::secondary;
    std::string message;
    /// Empty for the status banner, whose button is the "xmark" symbol.
    std::string buttonTitle;
    friend bool operator==(const Banner&, const Banner&) = default;
  };
  /// In page order: off, status, safety latch; each only when its condition holds.
  [[nodiscard]] std::vector<Banner> banners() const;

  // ---- connection status line ----
  struct StatusLine {
    std::string symbol;
    PageTint tint = PageTint::secondary;
    std::string text;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
  };
  [[nodiscard]] StatusLine statusLine() const;

  // ---- group titles ----
  [[nodiscard]] std::string connectionGroupTitle() const;
  [[nodiscard]] std::string profilesGroupTitle() const;
  [[nodiscard]] std::string displayGroupTitle() const;
  [[nodiscard]] std::string limitAlertsGroupTitle() const;
  [[nodiscard]] std::string savedReadingsGroupTitle() const;

  // ---- toolbar refresh item ----
  using RefreshItem = RefreshToolbarItems;
  [[nodiscard]] RefreshItem refreshItem() const;

  // ---- profile alerts ----
  struct AliasAlert {
    std::string title;
    std::string placeholder;
    std::string cancelTitle;
    std::string confirmTitle;
    std::string message;
    friend bool operator==(const AliasAlert&, const AliasAlert&) = default;
  };
  [[nodiscard]] AliasAlert addAccountAlert() const;
  [[nodiscard]] AliasAlert renameAccountAlert() const;

  // ---- actions ----
  /// The in-use switch and the off banner's "Turn On".
  void setEnabled(bool enabled, const ProviderPageActions& actions) const;
  void allowAgain(const ProviderPageActions& actions) const;
  void dismissStatusBanner(const ProviderPageActions& actions) const;

 private:
  AIProvider provider_;
  ProviderPageInput input_;
};

/// The page-local state: the alias fields, the alert flags and the page's current time.
class ProviderPageState {
 public:
  explicit ProviderPageState(Date now) : now_{now, std::nullopt} {}

  [[nodiscard]] Date now() const { return now_.now; }
  /// A published snapshot time: renews `now` when it differs from the one seen before (the first
  /// one seen only sets the reference). Returns whether `now` changed.
  bool observeSnapshotGeneratedAt(Date generatedAt, Date currentTime) {
    return now_.snapshotPublished(generatedAt, currentTime);
  }

  /// The toolbar button: renews `now`; the refresh itself is asked for by `runToolbarRefresh`, run
  /// afterwards on the main thread with the controller's state of that moment.
  void pressRefresh(Date currentTime) { now_.now = currentTime; }
  static void runToolbarRefresh(const ProviderPageModel& model, const ProviderPageActions& actions);

  // Add-profile alert.
  void beginAddAccount() { showingAddAccount_ = true; }
  void setNewAccountAlias(std::string alias) { newAccountAlias_ = std::move(alias); }
  void cancelAddAccount();
  void confirmAddAccount(const ProviderPageModel& model, const ProviderPageActions& actions);

  // Rename alert: opens with the active profile's stored alias.
  void beginRenameAccount(const ProviderPageModel& model);
  void setRenameAccountAlias(std::string alias) { renameAccountAlias_ = std::move(alias); }
  void cancelRenameAccount();
  void confirmRenameAccount(const ProviderPageModel& model, const ProviderPageActions& actions);

  [[nodiscard]] const std::string& newAccountAlias() const { return newAccountAlias_; }
  [[nodiscard]] const std::string& renameAccountAlias() const { return renameAccountAlias_; }
  [[nodiscard]] bool showingAddAccount() const { return showingAddAccount_; }
  [[nodiscard]] bool showingRenameAccount() const { return showingRenameAccount_; }

 private:
  std::string newAccountAlias_;
  std::string renameAccountAlias_;
  bool showingAddAccount_ = false;
  bool showingRenameAccount_ = false;
  PageNowTracker now_;
};

}  // namespace brelt
