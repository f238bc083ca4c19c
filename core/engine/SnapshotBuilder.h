#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "core/engine/ProviderFailureInfo.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/DisplayRowSnapshot.h"
#include "snapshot/ProviderAuthState.h"
#include "snapshot/UsageObservation.h"
#include "snapshot/UsageRefreshInterval.h"
#include "snapshot/UsageValueBasis.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// Turns the store's state into the display snapshot that the store writes to "snapshot-v1.json"
/// and the widgets read. Pure functions of their inputs: no clock, file or setting is read here.
namespace SnapshotBuilder {

/// One section per enabled provider, in the normalised provider order (an empty enabled set means
/// all three). A section shows the provider's active account key when the map has one (even when no
/// such account exists), else its first account, else "<provider>-local-1"; its rows hold the
/// saved observations of that account except manual checks. The settings are copied as their raw
/// identifiers, the language as "ko" or "en".
[[nodiscard]] WidgetSnapshotV1 buildSnapshot(
    const std::vector<AccountProfile>& accounts, const std::map<AIProvider, std::string>& activeAccountKeys,
    const std::vector<UsageObservation>& observations, const std::map<AIProvider, ProviderAuthState>& authStates,
    const std::map<AIProvider, ProviderFailureInfo>& failures, UsageRefreshInterval refreshInterval,
    ProviderColorStyle colorStyle, const std::vector<AIProvider>& providerOrder,
    const std::set<AIProvider>& enabledProviders, MenuBarAntigravityGroups antigravityDisplayGroups,
    UsageValueBasis valueBasis, AppAppearance appearance, ResolvedAppLanguage language, Date now);

/// One saved observation as a displayed window, labelled in `language`.
[[nodiscard]] DisplayWindowSnapshot displayWindow(const UsageObservation& o, ResolvedAppLanguage language);

/// The OpenAI rows of one account: with the shared ChatGPT/Codex limit confirmed, the shared row
/// first (always present) and then one Codex row per other bucket; otherwise one Codex row per
/// coding bucket, or a single empty "openai-codex" row when there is none.
[[nodiscard]] std::vector<DisplayRowSnapshot> openAIRows(const AccountProfile& profile,
                                                         const std::vector<UsageObservation>& observations,
                                                         const std::optional<ProviderFailureInfo>& failure,
                                                         ResolvedAppLanguage language);

/// The Claude plan row first (always present), then one row per other bucket.
[[nodiscard]] std::vector<DisplayRowSnapshot> anthropicRows(const std::vector<UsageObservation>& observations,
                                                            const std::optional<ProviderFailureInfo>& failure,
                                                            ResolvedAppLanguage language);

/// One Antigravity coding row per bucket in bucket-rank order, or a single empty
/// "google-antigravity-default" row when there is none.
[[nodiscard]] std::vector<DisplayRowSnapshot> googleRows(const std::vector<UsageObservation>& observations,
                                                         const std::optional<ProviderFailureInfo>& failure,
                                                         ResolvedAppLanguage language);

}  // namespace SnapshotBuilder
}  // namespace brelt
