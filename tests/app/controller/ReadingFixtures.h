/*
 * Builds one complete usage observation and ingests it into the given store's history, so that a
 * test can set up usage figures without running a provider read.
 */
#pragma once

#include <string>

#include "core/store/UsageStore.h"
#include "snapshot/UsageObservation.h"

namespace brelt::testing {

/// Stores one percent reading for the provider's active account, observed at `now`, and returns
/// its account key.
inline std::string storeReading(UsageStore& store, AIProvider provider, const std::string& windowKey,
                                std::int64_t durationMinutes, double remainingPercent, double resetIn, Date now,
                                const std::string& bucketId = "default") {
  UsageObservation o;
  // The reading goes to whichever account is active at the time of the call, so the choice of
  // account has to be made before it.
  o.accountKey = store.accounts().activeAccount(provider).accountKey;
  o.provider = provider;
  // Only Google gets the code scope and the Antigravity source; OpenAI readings take the same
  // shared scope and Claude Code source as Anthropic ones.
  o.scope = provider == AIProvider::google ? UsageScope::code : UsageScope::shared;
  o.bucketId = bucketId;
  o.windowKey = windowKey;
  o.windowDurationMinutes = durationMinutes;
  o.remaining = RemainingValue{RemainingKind::percent, remainingPercent, "%"};
  o.source = provider == AIProvider::google ? ObservationSource::antigravityStatusLine
                                            : ObservationSource::claudeCodeStatusLine;
  o.observedAt = now;
  // `resetIn` is in seconds and counts from the observation: 3600 puts the reset one hour after
  // `now`.
  o.resetsAt = now.addingTimeInterval(resetIn);
  const UsageObservation list[] = {o};
  auto merged = store.history().ingest(list, now);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // the key.
  EXPECT_TRUE(merged.ok());
  return o.accountKey;
}

}  // namespace brelt::testing
