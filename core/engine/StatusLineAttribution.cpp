#include "core/engine/StatusLineAttribution.h"

#include "base/AccountHasher.h"
#include "base/Text.h"

namespace brelt::StatusLineAttribution {
namespace {

struct ProviderMapping {
  AIProvider provider;
  UsageScope scope;
  ObservationSource defaultSource;
};

ProviderMapping mappingOf(BridgeProvider provider) {
  switch (provider) {
    case BridgeProvider::claude:
      return {AIProvider::anthropic, UsageScope::shared, ObservationSource::claudeCodeStatusLine};
    case BridgeProvider::antigravity:
      return {AIProvider::google, UsageScope::code, ObservationSource::antigravityStatusLine};
  }
  return {AIProvider::anthropic, UsageScope::shared, ObservationSource::claudeCodeStatusLine};  // not reached
}

RemainingKind kindOf(BridgeRemainingKind kind) {
  switch (kind) {
    case BridgeRemainingKind::percent:
      return RemainingKind::percent;
    case BridgeRemainingKind::amount:
      return RemainingKind::amount;
  }
  return RemainingKind::percent;  // not reached
}

ResetBasis basisOf(BridgeResetBasis basis) {
  switch (basis) {
    case BridgeResetBasis::absolute:
      return ResetBasis::absolute;
    case BridgeResetBasis::relative:
      return ResetBasis::relative;
  }
  return ResetBasis::absolute;  // not reached
}

/// Present on both sides and equal, byte for byte.
bool matches(const std::optional<std::string>& field, const std::string& wanted) { return field && *field == wanted; }

const AccountProfile* firstMatching(std::span<const AccountProfile> accounts,
                                    std::optional<std::string> AccountProfile::*field, const std::string& wanted) {
  for (const auto& account : accounts) {
    if (matches(account.*field, wanted)) return &account;
  }
  return nullptr;
}

}  // namespace

std::optional<AccountProfile> resolveEnvelopeAccount(const BridgeInboxEnvelope& envelope,
                                                     std::span<const AccountProfile> accounts,
                                                     const std::optional<AccountProfile>& activeAccount) {
  const auto& fingerprint = envelope.accountFingerprint;

  // 1. The keyed (or legacy) fingerprint names the account.
  if (fingerprint) {
    if (const auto* account = firstMatching(accounts, &AccountProfile::externalFingerprint, *fingerprint))
      return *account;
  }
  // 2. The fingerprint under the shared sync key names it.
  if (const auto& sync = envelope.accountSyncFingerprint) {
    if (const auto* account = firstMatching(accounts, &AccountProfile::syncFingerprint, *sync)) return *account;
    // One made before the device took over the shared sync key names the account that carried it.
    for (const auto& account : accounts) {
      if (account.knowsSyncFingerprint(*sync)) return account;
    }
  }
  // 3. An Antigravity status line installed for one account carries its key; a fingerprint that
  //    contradicts the account's own wins over the key.
  if (envelope.provider == BridgeProvider::antigravity && envelope.accountKey) {
    for (const auto& account : accounts) {
      if (account.accountKey != *envelope.accountKey) continue;
      if (fingerprint && account.externalFingerprint && *fingerprint != *account.externalFingerprint)
        return std::nullopt;
      return account;
    }
  }
  // 4. An unknown fingerprint: the first sighting of the active account, or the single account
  //    still holding the unkeyed fingerprint of an earlier version.
  if (fingerprint) {
    if (activeAccount && !activeAccount->externalFingerprint) return activeAccount;
    if (accounts.size() == 1 && accounts.front().externalFingerprint &&
        AccountHasher::isLegacyFingerprint(*accounts.front().externalFingerprint) &&
        startsWith(*fingerprint, AccountHasher::hmacV1Prefix)) {
      return activeAccount;
    }
    return std::nullopt;
  }
  // 5. No identity at all: only a single account can be meant.
  if (accounts.size() == 1) return activeAccount;
  return std::nullopt;
}

std::vector<UsageObservation> envelopeObservations(const BridgeInboxEnvelope& envelope, const std::string& accountKey,
                                                   std::optional<ObservationSource> source) {
  const ProviderMapping mapping = mappingOf(envelope.provider);
  std::vector<UsageObservation> out;
  out.reserve(envelope.items.size());
  for (const auto& item : envelope.items) {
    UsageObservation o;
    o.schemaVersion = UsageObservation::kSchemaVersion;
    o.accountKey = accountKey;
    o.provider = mapping.provider;
    o.scope = mapping.scope;
    o.bucketId = item.bucketId;
    o.bucketLabel = item.bucketLabel;
    o.windowKey = item.windowKey;
    o.windowDurationMinutes = item.windowDurationMinutes;
    if (item.remaining)
      o.remaining = RemainingValue{kindOf(item.remaining->kind), item.remaining->value, item.remaining->unit};
    o.providerStatus = item.providerStatus;
    o.source = source.value_or(mapping.defaultSource);
    o.observedAt = envelope.observedAt;
    o.resetsAt = item.resetsAt;
    if (item.resetBasis) o.resetBasis = basisOf(*item.resetBasis);
    out.push_back(std::move(o));
  }
  return out;
}

PendingUnlinkedEvent pendingEvent(const BridgeInboxEnvelope& envelope) {
  return PendingUnlinkedEvent{makeUUIDString(), envelope, envelope.observedAt,
                              std::string(PendingUnlinkedEvent::noMatchingAccountReason)};
}

}  // namespace brelt::StatusLineAttribution
