#include "core/sync/SyncMerger.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/AccountHasher.h"
#include "base/NumberFormat.h"
#include "core/store/SyncSettingFields.h"

namespace brelt::SyncMerger {

namespace {

double clampPercent(double value) {
  if (std::isnan(value) || value < 0) return 0;
  return std::min(value, 100.0);
}

const std::string* mapped(const AccountKeyMap& keyMap, const std::string& key) {
  auto it = keyMap.find(key);
  return it == keyMap.end() ? nullptr : &it->second;
}

template <class T>
void keepLast(std::vector<T>& list, std::size_t limit) {
  if (list.size() > limit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(limit));
}

}  // namespace

AccountMapping accountKeyMap(const std::vector<AccountProfile>& local, const std::vector<AccountProfile>& remote) {
  AccountMapping out;
  std::set<std::string> used;
  for (const auto& p : local) used.insert(p.accountKey);

  auto findCandidate = [&](const AccountProfile& r) -> const AccountProfile* {
    auto matches = [&](const AccountProfile& c) {
      return c.syncFingerprint && c.provider == r.provider && *c.syncFingerprint == *r.syncFingerprint;
    };
    for (const auto& c : local) {
      if (matches(c)) return &c;
    }
    for (const auto& c : out.newProfiles) {
      if (matches(c)) return &c;
    }
    return nullptr;
  };

  for (const auto& r : remote) {
    if (!r.syncFingerprint || r.syncFingerprint->empty()) continue;
    if (const auto* candidate = findCandidate(r)) {
      out.keyMap[r.accountKey] = candidate->accountKey;
      continue;
    }
    std::string chosen = r.accountKey;
    if (used.contains(chosen)) {
      const std::string base = r.accountKey + "-" + AccountHasher::contentDigest(*r.syncFingerprint).substr(0, 6);
      chosen = base;
      for (std::int64_t counter = 2; used.contains(chosen); ++counter) chosen = base + "-" + formatInteger(counter);
    }
    used.insert(chosen);
    out.keyMap[r.accountKey] = chosen;
    AccountProfile added = r;
    added.accountKey = chosen;
    added.externalFingerprint.reset();
    added.hasCustomAlias.reset();
    out.newProfiles.push_back(std::move(added));
  }
  return out;
}

std::vector<AccountProfile> mergeProfiles(const std::vector<AccountProfile>& local,
                                          const std::vector<AccountProfile>& remote, const AccountKeyMap& keyMap,
                                          const std::vector<AccountProfile>& newProfiles) {
  std::vector<AccountProfile> out = local;
  for (const auto& r : remote) {
    const std::string* key = mapped(keyMap, r.accountKey);
    if (key == nullptr) continue;
    auto it = std::find_if(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(local.size()),
                           [&](const AccountProfile& p) { return p.accountKey == *key; });
    if (it != out.begin() + static_cast<std::ptrdiff_t>(local.size()) && !it->planLabel) it->planLabel = r.planLabel;
  }
  out.insert(out.end(), newProfiles.begin(), newProfiles.end());
  return out;
}

std::vector<UsageObservation> rekeyObservations(const std::vector<UsageObservation>& remote,
                                                const AccountKeyMap& keyMap) {
  std::vector<UsageObservation> out;
  for (const auto& o : remote) {
    const std::string* key = mapped(keyMap, o.accountKey);
    if (key == nullptr) continue;
    out.push_back(o);
    out.back().accountKey = *key;
  }
  return out;
}

std::vector<CompletedUsageCycle> rekeyCompletedCycles(const std::vector<CompletedUsageCycle>& remote,
                                                      const AccountKeyMap& keyMap) {
  std::vector<CompletedUsageCycle> out;
  for (const auto& c : remote) {
    const std::string* key = mapped(keyMap, c.accountKey);
    if (key == nullptr) continue;
    // A reset time whose five-minute slot is not a number or does not fit cannot name a cycle: such
    // a cycle is dropped rather than filed under a made-up id.
    if (!roundedToInt64(c.resetsAt.secondsSince1970 / 300.0)) continue;
    CompletedUsageCycle copy = c;
    copy.accountKey = *key;
    copy.wastedPercent = clampPercent(c.wastedPercent);
    copy.usedPercent = 100.0 - copy.wastedPercent;
    copy.id = CompletedUsageCycle::cycleID(copy.accountKey, copy.provider, copy.bucketId, copy.windowKey, copy.resetsAt);
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<DailyUsageRecord> rekeyDailyUsageRecords(const std::vector<DailyUsageRecord>& remote,
                                                     const AccountKeyMap& keyMap) {
  std::vector<DailyUsageRecord> out;
  for (const auto& d : remote) {
    const std::string* key = mapped(keyMap, d.accountKey);
    if (key == nullptr) continue;
    DailyUsageRecord copy = d;
    copy.accountKey = *key;
    copy.peakUsedPercent = clampPercent(d.peakUsedPercent);
    copy.latestUsedPercent = clampPercent(d.latestUsedPercent);
    copy.observationCount = std::max<std::int64_t>(d.observationCount, 1);
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<std::string> rekeyNotifiedKeys(const std::vector<std::string>& remote, const AccountKeyMap& keyMap) {
  // Over-use keys are "overuse::" followed by a cycle key; the shorter "overuse:" form is
  // recognised as well. The account key stands first in the cycle key, up to its first "::".
  std::vector<std::string> out;
  for (const auto& key : remote) {
    std::string_view prefix;
    if (key.starts_with("overuse::")) {
      prefix = std::string_view(key).substr(0, 9);
    } else if (key.starts_with("overuse:")) {
      prefix = std::string_view(key).substr(0, 8);
    }
    const std::string_view rest = std::string_view(key).substr(prefix.size());
    const auto separator = rest.find("::");
    if (separator == std::string_view::npos) continue;
    const std::string* account = mapped(keyMap, std::string(rest.substr(0, separator)));
    if (account == nullptr) continue;
    out.push_back(std::string(prefix) + *account + std::string(rest.substr(separator)));
  }
  return out;
}

std::vector<UsageObservation> mergeObservations(const std::vector<UsageObservation>& local,
                                                const std::vector<UsageObservation>& remote) {
  std::vector<UsageObservation> out = local;
  std::unordered_map<ObservationRecordKey, std::size_t> index;
  for (std::size_t i = 0; i < out.size(); ++i) index[out[i].recordKey()] = i;  // the later one wins
  for (const auto& o : remote) {
    auto key = o.recordKey();
    if (auto it = index.find(key); it != index.end()) {
      if (o.observedAt > out[it->second].observedAt) out[it->second] = o;
    } else {
      index.emplace(std::move(key), out.size());
      out.push_back(o);
    }
  }
  return out;
}

std::vector<CompletedUsageCycle> mergeCompletedCycles(const std::vector<CompletedUsageCycle>& local,
                                                      const std::vector<CompletedUsageCycle>& remote) {
  std::vector<CompletedUsageCycle> kept;
  std::unordered_map<std::string, std::size_t> index;
  auto take = [&](const CompletedUsageCycle& c) {
    if (!c.isValidCycle()) return;
    if (auto it = index.find(c.id); it != index.end()) {
      if (c.lastObservedAt > kept[it->second].lastObservedAt) kept[it->second] = c;
    } else {
      index.emplace(c.id, kept.size());
      kept.push_back(c);
    }
  };
  for (const auto& c : local) take(c);
  for (const auto& c : remote) take(c);
  std::sort(kept.begin(), kept.end(), [](const CompletedUsageCycle& a, const CompletedUsageCycle& b) {
    if (a.resetsAt != b.resetsAt) return a.resetsAt < b.resetsAt;
    return a.id < b.id;
  });
  keepLast(kept, maxCompletedCycles);
  return kept;
}

std::vector<DailyUsageRecord> mergeDailyUsageRecords(const std::vector<DailyUsageRecord>& local,
                                                     const std::vector<DailyUsageRecord>& remote) {
  std::vector<DailyUsageRecord> kept;
  std::vector<std::string> ids;
  std::unordered_map<std::string, std::size_t> index;
  auto take = [&](const DailyUsageRecord& d) {
    std::string id = d.id();
    if (auto it = index.find(id); it != index.end()) {
      const DailyUsageRecord& held = kept[it->second];
      DailyUsageRecord merged = d.lastObservedAt > held.lastObservedAt ? d : held;
      merged.peakUsedPercent = std::max(d.peakUsedPercent, held.peakUsedPercent);
      merged.observationCount = std::max(d.observationCount, held.observationCount);
      merged.lastObservedAt = std::max(d.lastObservedAt, held.lastObservedAt);
      kept[it->second] = std::move(merged);
    } else {
      index.emplace(id, kept.size());
      ids.push_back(std::move(id));
      kept.push_back(d);
    }
  };
  for (const auto& d : local) take(d);
  for (const auto& d : remote) take(d);
  std::vector<std::size_t> order(kept.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (kept[a].dayKey != kept[b].dayKey) return kept[a].dayKey < kept[b].dayKey;
    return ids[a] < ids[b];
  });
  std::vector<DailyUsageRecord> out;
  out.reserve(order.size());
  for (std::size_t i : order) out.push_back(std::move(kept[i]));
  keepLast(out, maxDailyUsageRecords);
  return out;
}

std::vector<std::string> mergeNotifiedKeys(const std::vector<std::string>& local,
                                           const std::vector<std::string>& remote) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto* list : {&local, &remote}) {
    for (const auto& key : *list) {
      if (seen.insert(key).second) out.push_back(key);
    }
  }
  keepLast(out, maxNotifiedCycleKeys);
  return out;
}

SyncSettings mergeSettings(const SyncSettings& local, const SyncSettings& remote) {
  SyncSettings out;
  detail::forEachSyncedSetting([&](SyncSettingKey, auto, auto field) {
    const auto& l = local.*field;
    const auto& r = remote.*field;
    if (!l) {
      out.*field = r;
    } else if (r && r->updatedAt > l->updatedAt) {
      out.*field = r;
    } else {
      out.*field = l;
    }
  });
  return out;
}

std::vector<SyncAccountTombstone> mergeDeletedAccounts(const std::vector<SyncAccountTombstone>& local,
                                                       const std::vector<SyncAccountTombstone>& remote) {
  std::map<std::pair<AIProvider, std::string>, SyncAccountTombstone> latest;
  for (const auto* list : {&local, &remote}) {
    for (const auto& t : *list) {
      auto [it, inserted] = latest.try_emplace({t.provider, t.syncFingerprint}, t);
      if (!inserted && t.deletedAt > it->second.deletedAt) it->second = t;
    }
  }
  std::vector<SyncAccountTombstone> out;
  out.reserve(latest.size());
  for (auto& [key, t] : latest) out.push_back(std::move(t));
  std::stable_sort(out.begin(), out.end(), [](const SyncAccountTombstone& a, const SyncAccountTombstone& b) {
    return a.deletedAt < b.deletedAt;
  });
  keepLast(out, SyncState::kMaxDeletedAccounts);
  return out;
}

void applyDeletions(SyncState& state) {
  if (state.completedCyclesClearedAt) {
    const Date clearedAt = *state.completedCyclesClearedAt;
    std::erase_if(state.completedCycles, [&](const CompletedUsageCycle& c) { return c.resetsAt <= clearedAt; });
  }
  if (state.deletedAccounts.empty()) return;

  std::set<std::string> gone;
  for (const auto& p : state.profiles) {
    if (!p.syncFingerprint) continue;
    auto t = std::find_if(state.deletedAccounts.begin(), state.deletedAccounts.end(),
                          [&](const SyncAccountTombstone& d) {
                            return d.provider == p.provider && d.syncFingerprint == *p.syncFingerprint;
                          });
    if (t == state.deletedAccounts.end()) continue;
    // A reading taken after the deletion means the account is in use again on some device: it
    // stays, on every device alike, since every device sees the same reading after merging.
    const bool readSince = std::any_of(state.observations.begin(), state.observations.end(), [&](const UsageObservation& o) {
      return o.accountKey == p.accountKey && o.observedAt > t->deletedAt;
    });
    if (!readSince) gone.insert(p.accountKey);
  }
  if (gone.empty()) return;

  auto isGone = [&](const std::string& key) { return gone.contains(key); };
  std::erase_if(state.profiles, [&](const AccountProfile& p) { return isGone(p.accountKey); });
  std::erase_if(state.observations, [&](const UsageObservation& o) { return isGone(o.accountKey); });
  std::erase_if(state.completedCycles, [&](const CompletedUsageCycle& c) { return isGone(c.accountKey); });
  std::erase_if(state.dailyUsageRecords, [&](const DailyUsageRecord& d) { return isGone(d.accountKey); });
  auto keyOfGoneAccount = [&](const std::string& key) {
    std::string_view rest = key;
    if (rest.starts_with("overuse::")) {
      rest.remove_prefix(9);
    } else if (rest.starts_with("overuse:")) {
      rest.remove_prefix(8);
    }
    const auto separator = rest.find("::");
    return separator != std::string_view::npos && isGone(std::string(rest.substr(0, separator)));
  };
  std::erase_if(state.notifiedUnderuseCycleKeys, keyOfGoneAccount);
  std::erase_if(state.notifiedOveruseCycleKeys, keyOfGoneAccount);
}

SyncState merge(const SyncState& local, const SyncState& remote) {
  auto mapping = accountKeyMap(local.profiles, remote.profiles);
  SyncState out;
  out.profiles = mergeProfiles(local.profiles, remote.profiles, mapping.keyMap, mapping.newProfiles);
  out.observations = mergeObservations(local.observations, rekeyObservations(remote.observations, mapping.keyMap));
  out.completedCycles =
      mergeCompletedCycles(local.completedCycles, rekeyCompletedCycles(remote.completedCycles, mapping.keyMap));
  out.dailyUsageRecords =
      mergeDailyUsageRecords(local.dailyUsageRecords, rekeyDailyUsageRecords(remote.dailyUsageRecords, mapping.keyMap));
  out.notifiedUnderuseCycleKeys = mergeNotifiedKeys(local.notifiedUnderuseCycleKeys,
                                                    rekeyNotifiedKeys(remote.notifiedUnderuseCycleKeys, mapping.keyMap));
  out.notifiedOveruseCycleKeys = mergeNotifiedKeys(local.notifiedOveruseCycleKeys,
                                                   rekeyNotifiedKeys(remote.notifiedOveruseCycleKeys, mapping.keyMap));
  out.settings = mergeSettings(local.settings, remote.settings);
  out.deletedAccounts = mergeDeletedAccounts(local.deletedAccounts, remote.deletedAccounts);
  out.completedCyclesClearedAt = std::max(local.completedCyclesClearedAt, remote.completedCyclesClearedAt);
  applyDeletions(out);
  return out;
}

SyncState rebase(const SyncState& current, const SyncState& passLocal, const SyncState& merged) {
  if (current == passLocal) return merged;
  return merge(current, merged);
}

}  // namespace brelt::SyncMerger
