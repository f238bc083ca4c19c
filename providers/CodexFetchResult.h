#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Date.h"
#include "snapshot/ProviderAuthState.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

/// The outcome of one Codex read: the sign-in state, the account's fingerprints and plan, and the
/// observations of its limit windows, or a failure code. Every failure has no observations.
struct CodexFetchResult {
  /// The account key the caller passed (a cached result carries an equal one).
  std::string requestAccountKey;
  ProviderAuthState authState;
  /// Keyed fingerprint ("hmac-v1:") of the signed-in ChatGPT account.
  std::optional<std::string> accountFingerprint;
  /// The older unkeyed fingerprint of the same account.
  std::optional<std::string> legacyAccountFingerprint;
  /// The plan type as the app server names it.
  std::optional<std::string> planLabel;
  std::vector<UsageObservation> observations;
  Date observedAt;
  /// Absent on success; "codex_not_installed", "codex_logged_out", "codex_non_subscription",
  /// "codex_rate_limited", "codex_cancelled", "codex_rpc_<code>", "codex_timeout" or
  /// "codex_connection_failed".
  std::optional<std::string> failureCode;
  /// With "codex_rate_limited" only: when the app server may be asked again.
  std::optional<Date> retryAfter;
  /// Fingerprint under the shared sync key ("sync-v1:").
  std::optional<std::string> accountSyncFingerprint;

  [[nodiscard]] bool succeeded() const { return !failureCode.has_value(); }

  friend bool operator==(const CodexFetchResult&, const CodexFetchResult&) = default;
};

}  // namespace brelt
