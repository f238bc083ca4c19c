#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/BridgeInboxEnvelope.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/PendingUnlinkedEvent.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

/// Which local account an inbox envelope (or a `/usage` report in envelope form) belongs to, and
/// the observations it makes for that account. Pure functions; nothing is validated here (the
/// merge rejects values out of range).
namespace StatusLineAttribution {

/// The account of the envelope among `accounts` (the accounts of the envelope's provider, in their
/// stored order), or absent. First rule that gives an answer wins; texts compare exactly, and an
/// absent field never matches:
///  1. the first account whose fingerprint equals the envelope's;
///  2. else the first account whose sync fingerprint equals the envelope's;
///  3. Antigravity only: the first account with the envelope's account key, unless both carry
///     fingerprints that differ (then absent, and no rule after this one is tried);
///  4. with a fingerprint: the active account while it has no fingerprint of its own, or while the
///     only account still holds an unkeyed legacy fingerprint and the envelope's is keyed;
///  5. without a fingerprint: the active account when it is the only account.
/// So with two or more accounts an envelope without identity is never guessed.
[[nodiscard]] std::optional<AccountProfile> resolveEnvelopeAccount(const BridgeInboxEnvelope& envelope,
                                                                   std::span<const AccountProfile> accounts,
                                                                   const std::optional<AccountProfile>& activeAccount);

/// One observation per item, in order, for `accountKey`: Claude envelopes give Anthropic readings of
/// scope `shared`, Antigravity ones Google readings of scope `code`; the source is `source` when
/// given, else the status line of that CLI; every reading takes the envelope's `observedAt` and no
/// previous numeric reading.
[[nodiscard]] std::vector<UsageObservation> envelopeObservations(
    const BridgeInboxEnvelope& envelope, const std::string& accountKey,
    std::optional<ObservationSource> source = std::nullopt);

/// What becomes of an envelope that `resolveEnvelopeAccount` could not attribute: a pending event
/// with a new UUID as id, the envelope's `observedAt` as `receivedAt` and the one fixed reason
/// `PendingUnlinkedEvent::noMatchingAccountReason`.
[[nodiscard]] PendingUnlinkedEvent pendingEvent(const BridgeInboxEnvelope& envelope);

}  // namespace StatusLineAttribution
}  // namespace brelt
