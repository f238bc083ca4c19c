/*
 * Applies changes to the running status of a `UsageStore` and decides whether each needs a disk
 * write, a new snapshot or neither. Sign-in states and failures live in two maps here, and a
 * change to them leads to a publish. The other data sits in the store's private state, reached
 * through `editableStateBesidesCycles`, and a change to it leads to a persist. Several calls
 * compare first and return success early when nothing differs. The diagnostic log is shared
 * ground: failures and unlinked events both add to it through `appendDiagnostic`.
 */
#include "core/store/StoreStatus.h"

#include <algorithm>
#include <unordered_set>

#include "base/Text.h"
#include "core/store/UsageStore.h"

namespace brelt {
namespace {

constexpr std::string_view kPendingUnlinkedEventCode = "pending_unlinked_event";

// Drops entries from the front, so a list must be appended to in age order for the newest to
// survive: five entries under a cap of 3 lose the first two. The size check also keeps the
// iterator subtraction within the list.
template <class T>
void keepNewest(std::vector<T>& list, std::size_t cap) {
  if (list.size() > cap) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(cap));
}

}  // namespace

// `stored` refers to a list inside the private state. It is replaced only after a new key was
// found, so an absent list stays absent when there is nothing to add.
Result<Ok, UsageStoreError> StoreStatus::markNotified(std::optional<std::vector<std::string>>& stored,
                                                      const std::vector<std::string>& keys) {
  if (keys.empty()) return Ok{};
  std::vector<std::string> list = stored.value_or(std::vector<std::string>{});
  std::unordered_set<std::string> seen(list.begin(), list.end());
  bool appended = false;
  for (const auto& key : keys) {
    // `insert` reports false for a key already stored and for one that came earlier in `keys`, so
    // a duplicate within one call is added once.
    if (seen.insert(key).second) {
      list.push_back(key);
      appended = true;
    }
  }
  if (!appended) return Ok{};
  // A key pushed out by the cap is forgotten: passing it again later appends it as new.
  keepNewest(list, AppPrivateState::kMaxNotifiedKeys);
  stored = std::move(list);
  return store_.persistUnlessBatching();
}

Result<Ok, UsageStoreError> StoreStatus::markUnderuseCyclesNotified(const std::vector<std::string>& keys) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  return markNotified(state.notifiedUnderuseCycleKeys, keys);
}

Result<Ok, UsageStoreError> StoreStatus::markOveruseCyclesNotified(const std::vector<std::string>& keys) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  return markNotified(state.notifiedOveruseCycleKeys, keys);
}

Result<Ok, UsageStoreError> StoreStatus::addPendingUnlinkedEvent(PendingUnlinkedEvent event, Date now) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  // Read before `event` is moved into the list on the next line.
  const AIProvider provider = providerOf(event.envelope.provider);
  state.pendingUnlinkedEvents.push_back(std::move(event));
  keepNewest(state.pendingUnlinkedEvents, AppPrivateState::kMaxPendingUnlinkedEvents);
  // The result is ignored: the new event needs the persist below whether the diagnostic was
  // appended or counted as a repeat.
  appendDiagnostic(provider, std::string(kPendingUnlinkedEventCode), now);
  return store_.persistUnlessBatching();
}

Result<Ok, UsageStoreError> StoreStatus::removePendingUnlinkedEvent(const std::string& id) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  const auto removed =
      std::erase_if(state.pendingUnlinkedEvents, [&](const PendingUnlinkedEvent& e) { return e.id == id; });
  if (removed == 0) return Ok{};
  return store_.persistUnlessBatching();
}

Result<Ok, UsageStoreError> StoreStatus::setAuthState(const ProviderAuthState& authState, AIProvider provider,
                                                      Date now) {
  // A provider without an entry counts as changed whatever state is passed, so its first report is
  // published.
  if (auto it = authStates_.find(provider); it != authStates_.end() && it->second == authState) return Ok{};
  authStates_[provider] = authState;
  return store_.publishSnapshotUnlessBatching(now);
}

Result<Ok, UsageStoreError> StoreStatus::setFailure(const std::optional<ProviderFailureInfo>& failure,
                                                    AIProvider provider,
                                                    const std::optional<std::string>& diagnosticCode, Date now) {
  // No map entry and a passed `nullopt` both mean "no failure" and compare equal, so clearing a
  // provider that has none is no change.
  std::optional<ProviderFailureInfo> current;
  if (auto it = failureMeta_.find(provider); it != failureMeta_.end()) current = it->second;
  const bool changed = current != failure;
  // An unchanged failure that comes with a code goes on, so that its recurrence is still counted
  // in the log.
  if (!changed && !diagnosticCode) return Ok{};
  if (failure) {
    failureMeta_[provider] = *failure;
  } else {
    failureMeta_.erase(provider);
  }
  if (diagnosticCode) {
    // A persist error ends the call before the publish; the map already holds the new failure by
    // then.
    if (auto recorded = recordDiagnostic(provider, *diagnosticCode, now); !recorded) return recorded.error();
  }
  if (!changed) return Ok{};
  return store_.publishSnapshotUnlessBatching(now);
}

Result<Ok, UsageStoreError> StoreStatus::setExecutablePath(const std::optional<std::string>& path,
                                                           AIProvider provider) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  std::optional<std::string> trimmed;
  if (path) {
    std::string text = trimmingWhitespaceAndNewlines(*path);
    if (!text.empty()) trimmed = std::move(text);
  }
  switch (provider) {
    case AIProvider::openai:
      state.codexExecutablePath = std::move(trimmed);
      break;
    case AIProvider::anthropic:
      state.claudeExecutablePath = std::move(trimmed);
      break;
    case AIProvider::google:
      state.antigravityExecutablePath = std::move(trimmed);
      break;
  }
  return store_.persistPrivateState();
}

bool StoreStatus::appendDiagnostic(std::optional<AIProvider> provider, std::string code, Date at) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  auto& logs = state.diagnosticLogs;
  // Searching from the back finds this provider's newest entry even when others logged since. With
  // entries A/x, B/y, another A/x counts on the first one; with A/x, A/z, another A/x is appended,
  // because only the newest A entry is compared.
  const auto newest =
      std::find_if(logs.rbegin(), logs.rend(), [&](const DiagnosticLogEntry& e) { return e.provider == provider; });
  if (newest != logs.rend() && newest->code == code) {
    // `timestamp` and the entry's place in the list stay those of the first occurrence, so a
    // repeat does not save an old entry from the cap.
    newest->repeatCount = newest->occurrences() + 1;
    newest->lastTimestamp = at;
    store_.stateFile().noteDeferredChange();
    return false;
  }
  DiagnosticLogEntry entry;
  entry.id = makeUUIDString();
  entry.timestamp = at;
  entry.provider = provider;
  entry.code = std::move(code);
  logs.push_back(std::move(entry));
  if (logs.size() > AppPrivateState::kMaxDiagnosticLogs) {
    logs.erase(logs.begin(), logs.end() - static_cast<std::ptrdiff_t>(AppPrivateState::kMaxDiagnosticLogs));
  }
  return true;
}

Result<Ok, UsageStoreError> StoreStatus::recordDiagnostic(std::optional<AIProvider> provider, std::string code,
                                                          Date at) {
  if (!appendDiagnostic(provider, std::move(code), at)) {
    // A counted repeat is written later, but the log shows the new count at once.
    store_.announceChange();
    return Ok{};
  }
  return store_.persistUnlessBatching();
}

}  // namespace brelt
