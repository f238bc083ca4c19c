/*
 * Builds one large application state in memory, with its dates counted from a single fixed moment;
 * only the ids drawn from makeUUIDString() differ from run to run. Accounts are made first,
 * because the observations, cycles and daily records take their account keys from them.
 * normalize() runs once accounts and observations are in place, and the history, logs, pending
 * events and settings are added after it, so they stay as written here. Callers get the state by
 * value and may change their copy freely.
 */
#pragma once

// A state with a full history, as the store keeps at most: shared by the benchmarks that load,
// write or run over one.

#include <string>
#include <utility>
#include <vector>

#include "base/Calendar.h"
#include "base/Text.h"
#include "core/store/AppPrivateState.h"
#include "core/store/SyncSettingKey.h"

namespace brelt::bench {

/// The time the history ends at: 2026-01-01T03:00:00Z.
inline constexpr Date kNow{1'767'236'400};

// Gives a percent reading taken two minutes before kNow, with an earlier one from ten minutes
// before kNow that stood 5 points higher: 37.5 now means 42.5 then.
inline UsageObservation reading(AIProvider provider, const std::string& account, std::string bucket, std::string window,
                                std::int64_t minutes, double remaining) {
  UsageObservation o;
  o.accountKey = account;
  o.provider = provider;
  o.scope = provider == AIProvider::anthropic ? UsageScope::shared : UsageScope::code;
  o.bucketId = std::move(bucket);
  o.windowKey = std::move(window);
  o.windowDurationMinutes = minutes;
  o.remaining = RemainingValue{RemainingKind::percent, remaining, std::string("%")};
  o.source = ObservationSource::claudeUsageCommand;
  o.observedAt = kNow.addingTimeInterval(-120);
  // Thirty seconds per window minute puts kNow halfway through the window: 300 minutes reset in
  // 9,000 s (2.5 h), 10080 minutes in 302,400 s (3.5 days).
  o.resetsAt = kNow.addingTimeInterval(minutes * 30.0);
  o.resetBasis = ResetBasis::absolute;
  o.previousNumericObservation = PreviousNumericSnapshot{RemainingValue{RemainingKind::percent, remaining + 5, "%"},
                                                         kNow.addingTimeInterval(-600), o.source};
  return o;
}

/// 500 cycles, 540 daily records, 200 diagnostics, 20 pending events, three accounts per provider
/// with their observations, every setting stored and stamped.
inline AppPrivateState fullHistory() {
  AppPrivateState state = AppPrivateState::defaultState();
  // Drops whatever accounts the default state brings, so the list holds just those built below.
  state.accounts.clear();
  const std::vector<std::pair<std::string, std::int64_t>> windows{{"five_hour", 300}, {"seven_day", 10080}};
  for (AIProvider provider : allCases<AIProvider>()) {
    for (int n = 1; n <= 3; ++n) {
      AccountProfile profile = AppPrivateState::defaultAccount(provider);
      // The first account keeps the provider's default key; the others need a key of their own,
      // since observations and history refer to accounts by it.
      if (n > 1) profile.accountKey = id(provider) + "-" + asciiLowercased(makeUUIDString().substr(0, 8));
      profile.externalFingerprint = "hmac-v1:" + std::string(64, 'a');
      profile.syncFingerprint = "sync-v1:0123abcd:" + std::string(64, 'b');
      profile.planLabel = "Max";
      state.accounts.push_back(profile);
      const std::vector<std::string> buckets =
          provider == AIProvider::google
              ? std::vector<std::string>{"gemini-5h", "gemini-weekly", "3p-5h", "3p-weekly", "antigravity-default"}
              : std::vector<std::string>{provider == AIProvider::openai ? "codex" : "plan-all-models", "secondary"};
      // Every bucket is paired with both windows, so a google account gets 5 x 2 = 10 observations
      // and any other 2 x 2 = 4.
      for (const auto& bucket : buckets) {
        for (const auto& [window, minutes] : windows) {
          state.observations.push_back(reading(provider, profile.accountKey, bucket, window, minutes, 37.5));
        }
      }
    }
  }
  // The loops below take an index modulo accounts.size(), so at least one account must remain
  // after this call.
  state.normalize();

  state.completedCycles.emplace();
  // Oldest first, one reset per hour: i = 0 lies 500 hours before kNow and i = 499 one hour
  // before. Accounts take turns, and the percentage runs from 12.5 to 91.5 before it repeats.
  for (int i = 0; i < 500; ++i) {
    const auto& account = state.accounts[static_cast<std::size_t>(i) % state.accounts.size()];
    const Date reset = kNow.addingTimeInterval(-(500 - i) * 3600.0);
    state.completedCycles->emplace_back(std::nullopt, account.accountKey, account.provider, UsageScope::shared,
                                        "plan-all-models", std::string("Plan"), "five_hour", "5시간", 300,
                                        12.5 + i % 80, reset, reset.addingTimeInterval(-300), reset);
  }
  state.dailyUsageRecords.emplace();
  // A UTC calendar keeps the day keys the same whatever the time zone of the machine.
  const Calendar utc(TimeZone::utc());
  // One record per day, not one per account and day: the days run from 540 before kNow to the day
  // before it, with the accounts taking turns.
  for (int i = 0; i < 540; ++i) {
    const auto& account = state.accounts[static_cast<std::size_t>(i) % state.accounts.size()];
    const Date day = kNow.addingTimeInterval(-(540 - i) * 86'400.0);
    state.dailyUsageRecords->emplace_back(DailyUsageRecord::dayKeyFor(day, utc), account.accountKey, account.provider,
                                          64.25, 40.5, 17, day);
  }
  // Newest first, unlike the cycles and daily records: entry 0 is at kNow, entry 199 is 199
  // minutes earlier.
  for (int i = 0; i < 200; ++i) {
    DiagnosticLogEntry entry;
    entry.id = makeUUIDString();
    entry.timestamp = kNow.addingTimeInterval(-i * 60.0);
    entry.provider = AIProvider::anthropic;
    entry.code = "claude_usage_timeout";
    state.diagnosticLogs.push_back(entry);
  }
  for (int i = 0; i < 20; ++i) {
    PendingUnlinkedEvent event;
    event.id = makeUUIDString();
    event.envelope.eventId = asciiLowercased(makeUUIDString());
    event.envelope.provider = BridgeProvider::claude;
    event.envelope.observedAt = kNow;
    // Differs from the fingerprint given to the accounts above, in keeping with the
    // no-matching-account reason set below.
    event.envelope.accountFingerprint = "hmac-v1:" + std::string(64, 'c');
    for (const auto& [window, minutes] : windows) {
      BridgeObservationItem item;
      item.bucketId = "plan-all-models";
      item.windowKey = window;
      item.windowDurationMinutes = minutes;
      item.remaining = BridgeRemainingValue{BridgeRemainingKind::percent, 55, std::string("%")};
      item.resetsAt = kNow.addingTimeInterval(3600);
      event.envelope.items.push_back(item);
    }
    event.receivedAt = kNow;
    event.reason = std::string(PendingUnlinkedEvent::noMatchingAccountReason);
    state.pendingUnlinkedEvents.push_back(event);
  }
  state.refreshIntervalMinutes = 10;
  state.providerColorStyleID = "outline";
  state.appAppearanceID = "dark";
  state.appLanguageID = "en";
  state.underuseAlertSettings = UnderuseAlertSettings{};
  state.overuseAlertSettings = OveruseAlertSettings{};
  state.notificationScheduleSettings = NotificationScheduleSettings{};
  state.notifiedUnderuseCycleKeys =
      std::vector<std::string>(200, "anthropic-local-1::anthropic::plan-all-models::five_hour::5890896");
  // The map must exist before the loop dereferences it.
  state.settingsUpdatedAt.emplace();
  for (auto key : allCases<SyncSettingKey>()) (*state.settingsUpdatedAt)[std::string(rawValue(key))] = kNow;
  return state;
}

}  // namespace brelt::bench
