/*
 * Turns accounts, stored observations, sign-in states and failures into the snapshot that is
 * displayed. For each enabled provider, in the chosen order, it settles on one account, keeps that
 * account's observations, groups them by bucket and hands them to the provider's own row builder.
 * The row builders differ in which buckets they show, how they title them and which rows carry the
 * failure, but they all assemble rows through the same helper. The settings are only written into
 * the snapshot as raw values; the percentages are not converted here.
 */
#include "core/engine/SnapshotBuilder.h"

#include <algorithm>
#include <tuple>

#include "base/UsageTimeFormatter.h"
#include "snapshot/SignInNotice.h"
#include "snapshot/UsageBucketOrder.h"

namespace brelt::SnapshotBuilder {
namespace {

using ObservationRefs = std::vector<const UsageObservation*>;
/// Observations by bucket id; the map visits bucket ids in plain string order, and each bucket keeps
/// the stored order of its observations.
using Buckets = std::map<std::string, ObservationRefs>;

constexpr std::string_view kCodexBucket = "codex";
constexpr std::string_view kSharedDefaultBucket = "shared-default";
constexpr std::string_view kChatDefaultBucket = "chat-default";
constexpr std::string_view kPlanAllModelsBucket = "plan-all-models";
constexpr std::string_view kGeminiChatBucket = "gemini-chat";
constexpr std::string_view kAntigravityDefaultBucket = "antigravity-default";

// The buckets point into the caller's vector, which must outlive them and not change meanwhile. A
// bucket is created only when an observation goes into it, so each list has at least one entry;
// the row builders rely on this when they call `front()`.
Buckets groupByBucket(const std::vector<UsageObservation>& observations) {
  Buckets buckets;
  for (const auto& observation : observations) buckets[observation.bucketId].push_back(&observation);
  return buckets;
}

// Only the first stored observation is asked for a label; if it has none, the bucket id is shown
// even when a later one has a label.
std::string bucketLabel(const std::string& bucketId, const ObservationRefs& observations) {
  if (!observations.empty() && observations.front()->bucketLabel) return *observations.front()->bucketLabel;
  return bucketId;
}

/// Shortest window first, windows without a length last, ties by key.
bool windowPrecedes(const DisplayWindowSnapshot& a, const DisplayWindowSnapshot& b) {
  // The missing flag is compared before the minutes; otherwise a window without a length would
  // count as 0 and come first. Lengths of 10080, none and 300 sort as 300, 10080, none.
  const bool aMissing = !a.windowDurationMinutes;
  const bool bMissing = !b.windowDurationMinutes;
  const std::int64_t aMinutes = a.windowDurationMinutes.value_or(0);
  const std::int64_t bMinutes = b.windowDurationMinutes.value_or(0);
  return std::tie(aMissing, aMinutes, a.windowKey) < std::tie(bMissing, bMinutes, b.windowKey);
}

struct RowSpec {
  std::string id;
  AIProvider provider;
  UsageScope scope;
  std::string title;
  std::string bucketId;
};

/// `failure` is the provider's failure for a row that shows it, null for a row that never does.
DisplayRowSnapshot makeRow(RowSpec spec, const ObservationRefs& observations,
                           const std::optional<ProviderFailureInfo>* failure, ResolvedAppLanguage language) {
  DisplayRowSnapshot row;
  row.id = std::move(spec.id);
  row.provider = spec.provider;
  row.scope = spec.scope;
  row.title = std::move(spec.title);
  row.bucketId = std::move(spec.bucketId);
  for (const UsageObservation* o : observations) {
    row.windows.push_back(displayWindow(*o, language));
    // Keeps the newest time, since the stored order need not be by time. A row without
    // observations has no time at all.
    if (!row.lastObservedAt || o->observedAt > *row.lastObservedAt) row.lastObservedAt = o->observedAt;
  }
  std::stable_sort(row.windows.begin(), row.windows.end(), windowPrecedes);
  // Two different absences: a null pointer means this row does not show failures, an empty
  // optional that the provider has none.
  if (failure != nullptr && failure->has_value()) {
    row.lastFailureAt = (*failure)->lastFailureAt;
    row.failureCode = (*failure)->failureCode;
  }
  return row;
}

const ObservationRefs& observationsOf(const Buckets& buckets, std::string_view bucketId) {
  // Static, so that the reference returned for an unknown bucket stays valid after the call.
  static const ObservationRefs kNone;
  auto it = buckets.find(std::string(bucketId));
  return it == buckets.end() ? kNone : it->second;
}

// Used when the chosen key has no stored profile, so that the section still has a key and an alias
// to show.
AccountProfile standByProfile(AIProvider provider, const std::string& accountKey) {
  AccountProfile profile;
  profile.accountKey = accountKey;
  profile.provider = provider;
  profile.alias = AccountProfile::defaultAlias();
  return profile;
}

// The account is the active one if a key is set, else the provider's first in the list, else a
// made-up key ending in "-local-1". An active key wins even when no profile has it.
ProviderSnapshotSection section(AIProvider provider, const std::vector<AccountProfile>& accounts,
                                const std::map<AIProvider, std::string>& activeAccountKeys,
                                const std::vector<UsageObservation>& observations,
                                const std::map<AIProvider, ProviderAuthState>& authStates,
                                const std::map<AIProvider, ProviderFailureInfo>& failures,
                                ResolvedAppLanguage language) {
  std::string accountKey;
  if (auto it = activeAccountKeys.find(provider); it != activeAccountKeys.end()) {
    accountKey = it->second;
  } else if (auto first = std::find_if(accounts.begin(), accounts.end(),
                                       [&](const AccountProfile& a) { return a.provider == provider; });
             first != accounts.end()) {
    accountKey = first->accountKey;
  } else {
    accountKey = id(provider) + "-local-1";
  }

  auto match = std::find_if(accounts.begin(), accounts.end(), [&](const AccountProfile& a) {
    // The provider is checked as well as the key, so a profile of another provider with the same
    // key is not picked up.
    return a.accountKey == accountKey && a.provider == provider;
  });
  const AccountProfile profile = match != accounts.end() ? *match : standByProfile(provider, accountKey);

  std::vector<UsageObservation> own;
  for (const auto& o : observations) {
    // Observations from a manual check are left out of the rows. The rest are copied in stored
    // order, which matters later because a bucket's first observation decides its label and scope.
    if (o.provider == provider && o.accountKey == accountKey && o.source != ObservationSource::manualCheck)
      own.push_back(o);
  }

  std::optional<ProviderFailureInfo> failure;
  if (auto it = failures.find(provider); it != failures.end()) failure = it->second;

  ProviderSnapshotSection out;
  out.provider = provider;
  out.accountKey = profile.accountKey;
  out.accountAlias = profile.displayAlias(language);
  out.planLabel = profile.planLabel;
  if (auto it = authStates.find(provider); it != authStates.end()) {
    // Gets the full observations rather than `own`, so manual checks and other accounts' entries
    // are passed on too.
    out.authNotice = SignInNotice::shortNotice(it->second, SignInNotice::wasSignedIn(profile, observations), language);
  }
  switch (provider) {
    case AIProvider::openai:
      out.rows = openAIRows(profile, own, failure, language);
      break;
    case AIProvider::anthropic:
      out.rows = anthropicRows(own, failure, language);
      break;
    case AIProvider::google:
      out.rows = googleRows(own, failure, language);
      break;
  }
  return out;
}

}  // namespace

// Copies the values unchanged; only the label is worked out, from the key, the length and the
// language. Bucket and scope are not copied because they belong to the row.
DisplayWindowSnapshot displayWindow(const UsageObservation& o, ResolvedAppLanguage language) {
  DisplayWindowSnapshot w;
  w.windowKey = o.windowKey;
  w.windowLabel = UsageTimeFormatter::windowLabel(o.windowKey, o.windowDurationMinutes, language);
  w.windowDurationMinutes = o.windowDurationMinutes;
  w.remaining = o.remaining;
  w.providerStatus = o.providerStatus;
  w.source = o.source;
  w.observedAt = o.observedAt;
  w.resetsAt = o.resetsAt;
  w.resetBasis = o.resetBasis;
  w.previousNumericObservation = o.previousNumericObservation;
  return w;
}

// `now` serves only as the time of generation; no window is dropped or altered for having passed
// its reset.
WidgetSnapshotV1 buildSnapshot(
    const std::vector<AccountProfile>& accounts, const std::map<AIProvider, std::string>& activeAccountKeys,
    const std::vector<UsageObservation>& observations, const std::map<AIProvider, ProviderAuthState>& authStates,
    const std::map<AIProvider, ProviderFailureInfo>& failures, UsageRefreshInterval refreshInterval,
    ProviderColorStyle colorStyle, const std::vector<AIProvider>& providerOrder,
    const std::set<AIProvider>& enabledProviders, MenuBarAntigravityGroups antigravityDisplayGroups,
    UsageValueBasis valueBasis, AppAppearance appearance, ResolvedAppLanguage language, Date now) {
  WidgetSnapshotV1 snapshot;
  snapshot.schemaVersion = WidgetSnapshotV1::kSchemaVersion;
  snapshot.generatedAt = now;
  snapshot.refreshIntervalMinutes = rawValue(refreshInterval);
  snapshot.providerColorStyleID = std::string(rawValue(colorStyle));
  snapshot.antigravityDisplayGroupsID = std::string(rawValue(antigravityDisplayGroups));
  snapshot.usageValueBasisID = std::string(rawValue(valueBasis));
  snapshot.appAppearanceID = std::string(rawValue(appearance));
  snapshot.appLanguageID = std::string(rawValue(language));

  const std::set<AIProvider> enabled = normalizedEnabledProviders(enabledProviders);
  // The order list decides the sequence and the enabled set only filters it, so a disabled
  // provider gets no section at all.
  for (AIProvider provider : normalizedOrder(providerOrder)) {
    if (!enabled.contains(provider)) continue;
    snapshot.providers.push_back(
        section(provider, accounts, activeAccountKeys, observations, authStates, failures, language));
  }
  return snapshot;
}

// Has two layouts. Once the profile confirms that chat and Codex share a limit, one shared row
// leads and carries the failure; otherwise there is a row per coding bucket, and each of them
// carries it.
std::vector<DisplayRowSnapshot> openAIRows(const AccountProfile& profile,
                                           const std::vector<UsageObservation>& observations,
                                           const std::optional<ProviderFailureInfo>& failure,
                                           ResolvedAppLanguage language) {
  const Buckets buckets = groupByBucket(observations);
  const std::string codexBucket = profile.sharedCodexBucketId.value_or(std::string(kCodexBucket));
  std::vector<DisplayRowSnapshot> rows;

  if (profile.sharedChatCodexConfirmed) {
    const ObservationRefs* shared = &observationsOf(buckets, codexBucket);
    // The shared default bucket is only a fallback for an empty main bucket. The row keeps the
    // main bucket's id either way, so its identity does not change with the source of its figures.
    if (shared->empty()) shared = &observationsOf(buckets, kSharedDefaultBucket);
    rows.push_back(makeRow({"openai-shared-" + codexBucket, AIProvider::openai, UsageScope::shared,
                            text(language, "ChatGPT + Codex 공유", "ChatGPT + Codex shared"), codexBucket},
                           *shared, &failure, language));
    for (const auto& [bucketId, refs] : buckets) {
      // Both ids are skipped because the row above already stands for them.
      if (bucketId == codexBucket || bucketId == kSharedDefaultBucket) continue;
      rows.push_back(makeRow({"openai-" + bucketId, AIProvider::openai, UsageScope::code,
                              "Codex (" + bucketLabel(bucketId, refs) + ")", bucketId},
                             refs, nullptr, language));
    }
    return rows;
  }

  // Chat has no row in this layout. A bucket's first observation decides whether it counts as
  // coding; the bucket "codex" is kept whatever its scope.
  for (const auto& [bucketId, refs] : buckets) {
    if (bucketId == kChatDefaultBucket) continue;
    const UsageObservation& first = *refs.front();
    const bool coding = first.scope == UsageScope::code || first.scope == UsageScope::shared;
    if (!coding && bucketId != kCodexBucket) continue;
    std::string title;
    if (first.bucketLabel) {
      title = *first.bucketLabel;
    } else if (bucketId == kCodexBucket) {
      title = "Codex";
    } else {
      title = "Codex (" + bucketId + ")";
    }
    rows.push_back(
        makeRow({"openai-code-" + bucketId, AIProvider::openai, UsageScope::code, std::move(title), bucketId}, refs,
                &failure, language));
  }
  // Keeps one row without windows when nothing qualified, so that a failure still has a place to
  // appear.
  if (rows.empty()) {
    rows.push_back(makeRow({"openai-codex", AIProvider::openai, UsageScope::code, "Codex", std::string(kCodexBucket)},
                           {}, &failure, language));
  }
  return rows;
}

// The plan-wide row comes first and is present even without observations. It alone carries the
// failure; the other buckets follow in id order with the scope of their first observation.
std::vector<DisplayRowSnapshot> anthropicRows(const std::vector<UsageObservation>& observations,
                                              const std::optional<ProviderFailureInfo>& failure,
                                              ResolvedAppLanguage language) {
  const Buckets buckets = groupByBucket(observations);
  std::vector<DisplayRowSnapshot> rows;
  rows.push_back(makeRow({"anthropic-plan-all-models", AIProvider::anthropic, UsageScope::shared,
                          text(language, "Claude 채팅 + Claude Code 공유", "Claude chat + Claude Code shared"),
                          std::string(kPlanAllModelsBucket)},
                         observationsOf(buckets, kPlanAllModelsBucket), &failure, language));
  for (const auto& [bucketId, refs] : buckets) {
    if (bucketId == kPlanAllModelsBucket) continue;
    rows.push_back(makeRow({"anthropic-" + bucketId, AIProvider::anthropic, refs.front()->scope,
                            "Claude (" + bucketLabel(bucketId, refs) + ")", bucketId},
                           refs, nullptr, language));
  }
  return rows;
}

std::vector<DisplayRowSnapshot> googleRows(const std::vector<UsageObservation>& observations,
                                           const std::optional<ProviderFailureInfo>& failure,
                                           ResolvedAppLanguage language) {
  const Buckets buckets = groupByBucket(observations);
  std::vector<const Buckets::value_type*> kept;
  for (const auto& entry : buckets) {
    // Chat buckets are dropped by id or by the scope of their first observation. The kept pointers
    // refer to map entries and stay valid because the map is not changed afterwards.
    if (entry.first == kGeminiChatBucket || entry.second.front()->scope == UsageScope::chat) continue;
    kept.push_back(&entry);
  }
  // The map already lists ids in plain string order, so a stable sort by rank leaves ties by id.
  std::stable_sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) {
    // The scope is the same constant on both sides, so only the bucket id affects the rank.
    return UsageBucketOrder::googleBucketRank(a->first, UsageScope::code) <
           UsageBucketOrder::googleBucketRank(b->first, UsageScope::code);
  });

  const std::string codingTitle = text(language, "Antigravity 코딩", "Antigravity coding");
  std::vector<DisplayRowSnapshot> rows;
  for (const auto* entry : kept) {
    const std::string& bucketId = entry->first;
    std::string title;
    // A known caption wins over any label stored with the observations; the label, or else the id,
    // is used only for buckets that are neither captioned nor the default one.
    if (auto caption = UsageBucketOrder::googleBucketCaption(bucketId, language)) {
      title = std::move(*caption);
    } else if (bucketId == kAntigravityDefaultBucket) {
      title = codingTitle;
    } else {
      title = "Antigravity (" + bucketLabel(bucketId, entry->second) + ")";
    }
    rows.push_back(
        makeRow({"google-code-" + bucketId, AIProvider::google, UsageScope::code, std::move(title), bucketId},
                entry->second, &failure, language));
  }
  // As for OpenAI, an empty result becomes one row without windows. It has the same id as a real
  // row would have for the default bucket only in its ending, not in full:
  // "google-antigravity-default" against "google-code-antigravity-default".
  if (rows.empty()) {
    rows.push_back(makeRow({"google-antigravity-default", AIProvider::google, UsageScope::code, codingTitle,
                            std::string(kAntigravityDefaultBucket)},
                           {}, &failure, language));
  }
  return rows;
}

}  // namespace brelt::SnapshotBuilder
