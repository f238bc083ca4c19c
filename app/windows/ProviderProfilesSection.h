#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "base/UserDefaults.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/PendingUnlinkedEvent.h"

namespace brelt {

/// Three parts of a provider page: the local-profile row, the provider's pending status-line events
/// and the "Display" group (menu-bar figures, the shared ChatGPT / Codex limit, the Antigravity
/// model groups). Plain values; the Qt widgets only draw them.
namespace ProviderProfilesSection {

/// What the page gives the three parts.
struct Input {
  AIProvider provider = AIProvider::openai;
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  /// The provider's local profiles in stored order (the controller's `accountsByProvider` entry).
  std::vector<AccountProfile> accounts;
  /// The page's active profile (the stand-in profile when the controller has none).
  AccountProfile activeProfile;
  /// The provider's pending events in the controller's order, already filtered by the page.
  std::vector<PendingUnlinkedEvent> pendingEvents;
  /// The stored `enabledProviderIDs`.
  std::optional<std::vector<std::string>> enabledProviderIDs;
  /// The user-defaults values "menuBarHiddenProviders", "menuBarSummaryMode",
  /// "menuBarWindowSelection" and "showMenuBarInlineSummary" (true when not stored as a flag).
  std::optional<std::string> savedHiddenProviders;
  std::optional<std::string> savedDisplayMode;
  std::optional<std::string> legacyWindowSelection;
  bool legacyShowsSummary = true;
  /// The page's current time and the zone its times are shown in.
  Date now{};
  TimeZone timeZone = TimeZone::utc();
};

/// Controller operations and page state the parts change. Each button reads the active profile
/// when it is pressed, so the caller passes the current one at that moment.
struct Actions {
  /// (provider, accountKey)
  std::function<void(AIProvider, const std::string&)> switchActiveAccount;
  /// (accountKey)
  std::function<void(const std::string&)> deleteAccount;
  /// (event, accountKey)
  std::function<void(const PendingUnlinkedEvent&, const std::string&)> bindPendingEvent;
  /// (event id): removes the event from the store, ignoring a failed save, then republishes.
  std::function<void(const std::string&)> discardPendingEvent;
  /// (confirmed, bucketId)
  std::function<void(bool, const std::string&)> setOpenAISharedConfirmation;
  /// Page state: pre-fill the rename alert with this alias and open it.
  std::function<void(const std::string&)> showRenameAccount;
  /// Page state: open the add-profile alert.
  std::function<void()> showAddAccount;
  /// Writes whether the provider's figures are in the menu bar (see `writeShownInMenuBar`).
  std::function<void(bool)> setShownInMenuBar;
  /// The page's active profile at the moment of a press.
  std::function<AccountProfile()> currentActiveProfile;
};

// ---- local profiles ----

/// The question asked before a profile is deleted.
struct DeleteConfirmation {
  std::string title;
  std::string message;
  std::string cancelTitle;
  std::string deleteTitle;
  friend bool operator==(const DeleteConfirmation&, const DeleteConfirmation&) = default;
};

/// Names the profile, what goes with it, that it goes on every synced machine, and what happens
/// while its CLI stays signed in.
[[nodiscard]] DeleteConfirmation deleteConfirmation(const AccountProfile& profile, ResolvedAppLanguage language);

struct ProfileOption {
  std::string accountKey;
  std::string label;
  friend bool operator==(const ProfileOption&, const ProfileOption&) = default;
};

/// The alias; " (" + plan + ")" when a plan label is present; " · connected" / " · 연결됨" when the
/// profile is bound to a signed-in account.
[[nodiscard]] std::string profileLabel(const AccountProfile& profile, ResolvedAppLanguage language);

struct ProfileRow {
  std::string pickerLabel;  ///< "Active profile"
  std::vector<ProfileOption> options;
  std::string selectedAccountKey;
  std::string renameTitle;
  std::string newProfileTitle;
  std::string deleteTitle;
  /// Only while the provider has two or more profiles.
  bool showsDelete = false;
  friend bool operator==(const ProfileRow&, const ProfileRow&) = default;
};
[[nodiscard]] ProfileRow profileRow(const Input& input);

/// A choice in the picker: switches only when another profile is chosen.
void choose(const Input& input, const Actions& actions, const std::string& accountKey);
/// "Rename": the active profile's stored alias, then the alert.
void rename(const Actions& actions);
/// "Delete": at once, without a confirmation, with the active profile of the moment.
void deleteActive(const Actions& actions);

// ---- pending events ----

struct PendingEventRow {
  std::string id;
  std::string reason;    ///< the stored reason as shown in the language
  std::string timeLine;  ///< "Observed 14:05 · 2 items" / "관측: 14:05 확인 · 항목 2개"
  friend bool operator==(const PendingEventRow&, const PendingEventRow&) = default;
};
struct PendingEvents {
  /// Nothing is shown at all without events.
  bool isShown = false;
  std::string title;
  std::vector<PendingEventRow> rows;
  std::string linkTitle;
  std::string discardTitle;
  friend bool operator==(const PendingEvents&, const PendingEvents&) = default;
};
[[nodiscard]] std::string pendingEventsTitle(std::size_t count, ResolvedAppLanguage language);
[[nodiscard]] std::string pendingEventTimeLine(const PendingUnlinkedEvent& event, Date now, const TimeZone& timeZone,
                                               ResolvedAppLanguage language);
[[nodiscard]] PendingEvents pendingEvents(const Input& input);

/// "Link to Current Account" for the event at `index` of the input, with the active profile of the moment.
void link(const Input& input, const Actions& actions, std::size_t index);
/// "Discard" for the event at `index`.
void discard(const Input& input, const Actions& actions, std::size_t index);

// ---- display group ----

enum class DisplayExtra { none, sharedLimit, antigravityGroups };

struct DisplayGroup {
  std::string menuBarToggleTitle;
  bool isShownInMenuBar = true;
  /// Off while the provider is not in use.
  bool menuBarToggleEnabled = true;
  std::string note;
  DisplayExtra extra = DisplayExtra::none;
  /// ChatGPT / Codex only.
  std::string sharedLimitTitle;
  bool sharedLimitConfirmed = false;
  std::string sharedLimitNote;
  /// Gemini / Antigravity only.
  std::string groupRowLabel;
  std::string groupNote;
  friend bool operator==(const DisplayGroup&, const DisplayGroup&) = default;
};
[[nodiscard]] DisplayGroup displayGroup(const Input& input);

/// The bucket id the shared-limit toggle passes.
inline constexpr const char* kSharedLimitBucketId = "codex";
/// The shared-limit toggle's new value.
void setSharedLimit(const Actions& actions, bool confirmed);

/// The hidden-provider text after showing (`shown`) or hiding the provider, from the text stored now.
[[nodiscard]] std::string hiddenProvidersAfter(const std::optional<std::string>& stored, AIProvider provider,
                                               bool shown);
/// Reads "menuBarHiddenProviders" afresh and writes it back with the provider shown or hidden.
/// A failed write leaves the stored value as it was.
Result<Ok, AtomicFileIOError> writeShownInMenuBar(UserDefaults& defaults, AIProvider provider, bool shown);

}  // namespace ProviderProfilesSection
}  // namespace brelt
