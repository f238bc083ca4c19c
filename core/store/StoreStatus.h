#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Date.h"
#include "base/Result.h"
#include "core/engine/ProviderFailureInfo.h"
#include "core/store/UsageStoreError.h"
#include "snapshot/AIProvider.h"
#include "snapshot/PendingUnlinkedEvent.h"
#include "snapshot/ProviderAuthState.h"

namespace brelt {

class UsageStore;

/// What the store keeps of the providers' and the alerts' running status: the sign-in states and
/// last failures (memory only), the tools' paths, the diagnostic log, the cycles already notified
/// and the status-line events waiting for their account. Part of the `UsageStore`.
class StoreStatus {
 public:
  explicit StoreStatus(UsageStore& store) : store_(store) {}
  StoreStatus(const StoreStatus&) = delete;
  StoreStatus& operator=(const StoreStatus&) = delete;

  [[nodiscard]] const std::map<AIProvider, ProviderAuthState>& authStates() const { return authStates_; }
  [[nodiscard]] const std::map<AIProvider, ProviderFailureInfo>& failureMeta() const { return failureMeta_; }

  /// Memory only; publishes (unless batching) when the state changed.
  Result<Ok, UsageStoreError> setAuthState(const ProviderAuthState& authState, AIProvider provider, Date now);
  /// Memory only, plus a diagnostic entry (and a batch-aware persist) when a code is given;
  /// publishes (unless batching) when the failure changed.
  Result<Ok, UsageStoreError> setFailure(const std::optional<ProviderFailureInfo>& failure, AIProvider provider,
                                         const std::optional<std::string>& diagnosticCode, Date now);
  /// The trimmed path of the provider's tool, absent when blank (back to searching); written at
  /// once, the new value kept when that fails.
  Result<Ok, UsageStoreError> setExecutablePath(const std::optional<std::string>& path, AIProvider provider);

  /// Appends one entry (new UUID, no account or content), keeping the newest 200; writes nothing.
  /// When the provider's newest entry (for no provider: the newest entry without one) has the same
  /// code, that entry counts the repeat instead; whether an entry was appended.
  bool appendDiagnostic(std::optional<AIProvider> provider, std::string code, Date at);
  /// `appendDiagnostic`, then the batch-aware persist when an entry was appended. A counted repeat
  /// alone writes nothing (it reaches the file with the next write, or with
  /// `StateFile::persistDeferredChanges`) and is announced as a change.
  Result<Ok, UsageStoreError> recordDiagnostic(std::optional<AIProvider> provider, std::string code, Date at);

  /// Appends the keys not yet listed (keeping the newest 200); persists (batch-aware) when one was.
  Result<Ok, UsageStoreError> markUnderuseCyclesNotified(const std::vector<std::string>& keys);
  Result<Ok, UsageStoreError> markOveruseCyclesNotified(const std::vector<std::string>& keys);
  /// Keeps the newest 20 events and logs "pending_unlinked_event"; persists (batch-aware).
  Result<Ok, UsageStoreError> addPendingUnlinkedEvent(PendingUnlinkedEvent event, Date now);
  /// Removes the events with this id; persists (batch-aware) when one went.
  Result<Ok, UsageStoreError> removePendingUnlinkedEvent(const std::string& id);

 private:
  Result<Ok, UsageStoreError> markNotified(std::optional<std::vector<std::string>>& list,
                                           const std::vector<std::string>& keys);

  UsageStore& store_;
  std::map<AIProvider, ProviderAuthState> authStates_;
  std::map<AIProvider, ProviderFailureInfo> failureMeta_;
};

}  // namespace brelt
