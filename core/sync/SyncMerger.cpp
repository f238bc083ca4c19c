/*
 * Joins the sync states of two devices into one, expressed in the local device's account keys.
 * `merge` first maps each remote account with a fingerprint to a local or new key, puts the remote
 * records under those keys and merges member by member; then it folds accounts that turned out to
 * be one, applies deletions and cuts the long lists, in that order. Accounts are recognised by
 * sync fingerprints, current or former, because account keys can differ between devices. The
 * functions at the end prepare a state for a changed sync key, hold back accounts that might be
 * duplicates, and carry a finished merge over to a state that changed meanwhile.
 */
#include "core/sync/SyncMerger.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/AccountHasher.h"
#include "base/NumberFormat.h"
#include "core/store/SyncSettingFields.h"
#include "core/store/SyncStateMembers.h"

namespace brelt::SyncMerger {

namespace {

// NaN has to be tested by name: it compares false with everything, so `std::min` would hand it
// through.
double clampPercent(double value) {
  if (std::isnan(value) || value < 0) return 0;
  return std::min(value, 100.0);
}

// A null result means the key has no counterpart here, and the callers then skip the entry. The
// pointer leads into the map and is good as long as the map is left alone.
const std::string* mapped(const AccountKeyMap& keyMap, const std::string& key) {
  auto it = keyMap.find(key);
  return it == keyMap.end() ? nullptr : &it->second;
}

template <class T>
void keepLast(std::vector<T>& list, std::size_t limit) {
  // Removes from the front, so callers put the entries they can best spare first. With 5 entries
  // and a limit of 3, the first 2 go.
  if (list.size() > limit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(limit));
}

// An empty fingerprint counts as none. Otherwise two profiles with empty fingerprints would look
// like one account.
bool isGiven(const std::optional<std::string>& text) { return text && !text->empty(); }

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

/// The account key at the front of a notified cycle key (after an over-use prefix), if any.
std::optional<std::pair<std::string_view, std::string_view>> splitNotifiedKey(std::string_view key) {
  // The longer prefix is tested first because a key with "overuse::" also starts with "overuse:".
  // Taking the short form there would leave a colon at the front of the account key.
  std::string_view prefix;
  if (key.starts_with("overuse::")) {
    prefix = key.substr(0, 9);
  } else if (key.starts_with("overuse:")) {
    prefix = key.substr(0, 8);
  }
  const std::string_view rest = key.substr(prefix.size());
  const auto separator = rest.find("::");
  if (separator == std::string_view::npos) return std::nullopt;
  // "overuse::a1::x" gives "overuse::" and "a1"; "a1::x" gives an empty prefix and "a1". Both
  // views point into `key`, so its text has to outlive them.
  return std::pair{prefix, rest.substr(0, separator)};
}

}  // namespace

// The account keys play no part. If `a` moved from fingerprint F1 to F2 and `b` still goes by F1,
// the check of the former fingerprints links them. A profile without any fingerprint matches
// nothing from its side.
bool isSameAccount(const AccountProfile& a, const AccountProfile& b) {
  if (a.provider != b.provider) return false;
  if (isGiven(a.syncFingerprint) && b.knowsSyncFingerprint(*a.syncFingerprint)) return true;
  return std::any_of(a.formerSyncFingerprints.begin(), a.formerSyncFingerprints.end(),
                     [&](const std::string& f) { return b.knowsSyncFingerprint(f); });
}

std::optional<std::string> syncFingerprintKeyID(std::string_view fingerprint) {
  // "sync-v1:" + 8 hex digits + ":" + 64 hex digits.
  if (!fingerprint.starts_with(AccountHasher::syncV1Prefix)) return std::nullopt;
  fingerprint.remove_prefix(AccountHasher::syncV1Prefix.size());
  const auto colon = fingerprint.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  // "sync-v1:0a1b2c3d:" followed by the digest gives "0a1b2c3d". The middle part has to be
  // non-empty; its length and digits are not checked.
  return std::string(fingerprint.substr(0, colon));
}

// False for a text from which no key id can be read: an unknown format is not taken as proof of
// another key.
bool madeUnderAnotherKey(std::string_view fingerprint, std::string_view keyID) {
  const auto madeUnder = syncFingerprintKeyID(fingerprint);
  return madeUnder && *madeUnder != keyID;
}

// Decides for each remote profile under which key its records are filed here. One without a
// fingerprint gets no entry in the map, and so the rekey functions drop its records.
AccountMapping accountKeyMap(const std::vector<AccountProfile>& local, const std::vector<AccountProfile>& remote) {
  AccountMapping out;
  // Holds the local keys and those handed out below, so a new profile can't land on a key that
  // already belongs to another account.
  std::set<std::string> used;
  for (const auto& p : local) used.insert(p.accountKey);

  // Local profiles are searched before the new ones, so a remote account joins a local one where
  // it can. The new ones are searched too, so that two remote profiles of one account share a key
  // instead of being added twice.
  auto findCandidate = [&](const AccountProfile& r) -> const AccountProfile* {
    // The same account under the same sync key, or one that some device knew under an earlier key.
    auto matches = [&](const AccountProfile& c) { return isSameAccount(c, r); };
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
    // The key is taken by a different account. A remote "work" becomes "work-" and 6 digest
    // digits, and if that is taken as well, the same with "-2", "-3" and so on. The digits come
    // from the fingerprint, so the same account gets the same suffix each time.
    if (used.contains(chosen)) {
      const std::string base = r.accountKey + "-" + AccountHasher::contentDigest(*r.syncFingerprint).substr(0, 6);
      chosen = base;
      for (std::int64_t counter = 2; used.contains(chosen); ++counter) chosen = base + "-" + formatInteger(counter);
    }
    used.insert(chosen);
    out.keyMap[r.accountKey] = chosen;
    AccountProfile added = r;
    added.accountKey = chosen;
    // These two describe the other device's own sign-in and naming. Left in place, the external
    // fingerprint would make `survivorOf` prefer this profile as a local one, and the alias would
    // compete with one chosen here.
    added.externalFingerprint.reset();
    added.hasCustomAlias.reset();
    out.newProfiles.push_back(std::move(added));
  }
  return out;
}

// Local profiles keep their place, key and alias; a remote profile fills gaps and adds
// fingerprints. The new profiles go to the end, which `survivorOf` relies on to find local ones
// first.
std::vector<AccountProfile> mergeProfiles(const std::vector<AccountProfile>& local,
                                          const std::vector<AccountProfile>& remote, const AccountKeyMap& keyMap,
                                          const std::vector<AccountProfile>& newProfiles) {
  std::vector<AccountProfile> out = local;
  for (const auto& r : remote) {
    const std::string* key = mapped(keyMap, r.accountKey);
    if (key == nullptr) continue;
    // The search covers the local profiles. A remote profile mapped to a new key is not found here
    // and needs no merging, as `newProfiles` already holds that account.
    auto it = std::find_if(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(local.size()),
                           [&](const AccountProfile& p) { return p.accountKey == *key; });
    if (it == out.begin() + static_cast<std::ptrdiff_t>(local.size())) continue;
    // A plan known here stays even when the other device reports a different one.
    if (!it->planLabel) it->planLabel = r.planLabel;
    // A fingerprint another device retired (its key gave way to the shared one) is retired here too.
    if (isGiven(it->syncFingerprint) && isGiven(r.syncFingerprint) && *it->syncFingerprint != *r.syncFingerprint &&
        contains(r.formerSyncFingerprints, *it->syncFingerprint)) {
      it->replaceSyncFingerprint(*r.syncFingerprint, std::nullopt);
    }
    // The times are optional, and an empty optional compares below any time, so a known time wins
    // over a missing one.
    it->identifiedAt = std::max(it->identifiedAt, r.identifiedAt);
    // Former fingerprints are gathered beyond their bound for now. `merge` needs them to match
    // accounts and deletions, and cuts them at its end.
    for (const auto& former : r.formerSyncFingerprints) {
      if (!it->knowsSyncFingerprint(former)) it->formerSyncFingerprints.push_back(former);
    }
  }
  out.insert(out.end(), newProfiles.begin(), newProfiles.end());
  return out;
}

// Readings of accounts without an entry in the map are left out, since they could not be tied to a
// profile here.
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
    // The used share is worked out anew and the received one ignored, so the two add up to 100: 35
    // wasted gives 65 used, and 130 wasted becomes 100 wasted and 0 used.
    copy.wastedPercent = clampPercent(c.wastedPercent);
    copy.usedPercent = 100.0 - copy.wastedPercent;
    // The id is built from the account key, so it has to follow the new one. With the old id, a
    // cycle that both devices saw would not be recognised as one and would be listed twice.
    copy.id =
        CompletedUsageCycle::cycleID(copy.accountKey, copy.provider, copy.bucketId, copy.windowKey, copy.resetsAt);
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
    // Received numbers are brought into range before they meet local ones. Merging takes the
    // higher peak, so a single received peak of 900 would otherwise stay for good.
    copy.peakUsedPercent = clampPercent(d.peakUsedPercent);
    copy.latestUsedPercent = clampPercent(d.latestUsedPercent);
    // A record exists because something was observed, so a received count of 0 or less is raised
    // to 1.
    copy.observationCount = std::max<std::int64_t>(d.observationCount, 1);
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<std::string> rekeyNotifiedKeys(const std::vector<std::string>& remote, const AccountKeyMap& keyMap) {
  // Over-use keys are "overuse::" followed by a cycle key; the shorter "overuse:" form is
  // recognised as well. The account key stands first in the cycle key, up to its first "::".
  std::vector<std::string> out;
  // With "b" mapped to "a", "overuse::b::x" becomes "overuse::a::x". A key without an account
  // part, or with an unmapped account, is dropped.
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
    // The tail still begins with its "::", so nothing has to be put between the account and the
    // rest.
    out.push_back(std::string(prefix) + *account + std::string(rest.substr(separator)));
  }
  return out;
}

// Keeps one reading per record key, the one observed last. The remote readings have to be rekeyed
// before, or the same window would count as two.
std::vector<UsageObservation> mergeObservations(const std::vector<UsageObservation>& local,
                                                const std::vector<UsageObservation>& remote) {
  std::vector<UsageObservation> out = local;
  std::unordered_map<ObservationRecordKey, std::size_t> index;
  for (std::size_t i = 0; i < out.size(); ++i) index[out[i].recordKey()] = i;  // the later one wins
  for (const auto& o : remote) {
    auto key = o.recordKey();
    if (auto it = index.find(key); it != index.end()) {
      // On equal times the reading already held stays, so merging the same data again changes
      // nothing.
      if (o.observedAt > out[it->second].observedAt) out[it->second] = o;
    } else {
      // The size is read before the append and is therefore the position the new reading gets. A
      // later remote duplicate is then found through the index as well.
      index.emplace(std::move(key), out.size());
      out.push_back(o);
    }
  }
  return out;
}

namespace {

/// The merged cycles, every one of them: the caller cuts the list once nothing joins it any more.
std::vector<CompletedUsageCycle> gatheredCycles(const std::vector<CompletedUsageCycle>& local,
                                                const std::vector<CompletedUsageCycle>& remote) {
  std::vector<CompletedUsageCycle> kept;
  std::unordered_map<std::string, std::size_t> index;
  auto take = [&](const CompletedUsageCycle& c) {
    // Applies to local cycles too, so an invalid one stored earlier disappears with the next
    // merge.
    if (!c.isValidCycle()) return;
    if (auto it = index.find(c.id); it != index.end()) {
      // Of two versions of a cycle the one observed later is taken whole; on a tie the first one
      // stays, which is the local one.
      if (c.lastObservedAt > kept[it->second].lastObservedAt) kept[it->second] = c;
    } else {
      index.emplace(c.id, kept.size());
      kept.push_back(c);
    }
  };
  for (const auto& c : local) take(c);
  for (const auto& c : remote) take(c);
  // Oldest reset first, as `keepLast` needs it. The id settles equal times, so the order does not
  // depend on which list a cycle came from.
  std::sort(kept.begin(), kept.end(), [](const CompletedUsageCycle& a, const CompletedUsageCycle& b) {
    if (a.resetsAt != b.resetsAt) return a.resetsAt < b.resetsAt;
    return a.id < b.id;
  });
  return kept;
}

}  // namespace

std::vector<CompletedUsageCycle> mergeCompletedCycles(const std::vector<CompletedUsageCycle>& local,
                                                      const std::vector<CompletedUsageCycle>& remote) {
  // Joining comes before cutting: a cycle held by both devices would otherwise take two places
  // within the bound.
  auto kept = gatheredCycles(local, remote);
  keepLast(kept, maxCompletedCycles);
  return kept;
}

namespace {

/// Compares the texts that the parts make joined, byte by byte as `std::string` does.
int compareJoined(std::initializer_list<std::string_view> a, std::initializer_list<std::string_view> b) {
  auto partA = a.begin(), partB = b.begin();
  std::size_t atA = 0, atB = 0;
  // Steps to the next byte across the borders of the parts, passing over finished and empty ones,
  // and returns false at the end of the text. {"a", "bc"} and {"ab", "c"} thus read the same.
  const auto next = [](auto& part, auto end, std::size_t& at, unsigned char& c) {
    while (part != end && at >= part->size()) {
      ++part;
      at = 0;
    }
    if (part == end) return false;
    // `std::string` compares bytes as unsigned. With a signed `char`, non-ASCII bytes would sort
    // before ASCII ones and the order would differ from that of the built ids.
    c = static_cast<unsigned char>((*part)[at++]);
    return true;
  };
  for (;;) {
    unsigned char ca = 0, cb = 0;
    const bool hasA = next(partA, a.end(), atA, ca);
    const bool hasB = next(partB, b.end(), atB, cb);
    // When one text ends first it is the smaller: "ab" comes before "abc". When both end together
    // they are equal.
    if (!hasA || !hasB) return hasA == hasB ? 0 : (hasA ? 1 : -1);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

/// The order of merged daily records, by day and then by id, without building the ids.
int compareDailyRecords(const DailyUsageRecord& a, const DailyUsageRecord& b) {
  if (const int day = a.dayKey.compare(b.dayKey); day != 0) return day < 0 ? -1 : 1;
  // Comparing the account keys alone would give another order: "a" sorts before "a-2", but "a::"
  // sorts after "a-2::", because '-' is a lower byte than ':'. The quick path in
  // `gatheredDailyRecords` needs the same order as its sort.
  return compareJoined({a.accountKey, "::", rawValue(a.provider)}, {b.accountKey, "::", rawValue(b.provider)});
}

// Equal neighbours fail as well, so a list with a record twice takes the slower path, which joins
// duplicates. Empty lists and single records pass.
bool inMergedOrder(const std::vector<DailyUsageRecord>& records) {
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (compareDailyRecords(records[i - 1], records[i]) >= 0) return false;
  }
  return true;
}

// The record observed last gives the latest percentage, while the peak is the higher of both. The
// count is the larger one and not the sum: counts of 12 and 9 give 12, and merging the same
// records again still gives 12, where a sum would grow with each sync.
DailyUsageRecord mergedDailyRecord(const DailyUsageRecord& held, const DailyUsageRecord& d) {
  DailyUsageRecord merged = d.lastObservedAt > held.lastObservedAt ? d : held;
  merged.peakUsedPercent = std::max(d.peakUsedPercent, held.peakUsedPercent);
  merged.observationCount = std::max(d.observationCount, held.observationCount);
  merged.lastObservedAt = std::max(d.lastObservedAt, held.lastObservedAt);
  return merged;
}

/// The merged daily records, every one of them: the caller cuts the list once nothing joins it any
/// more.
std::vector<DailyUsageRecord> gatheredDailyRecords(const std::vector<DailyUsageRecord>& local,
                                                   const std::vector<DailyUsageRecord>& remote) {
  // Two lists that came out of a merge are each in its order, every record once: one pass through
  // both gives the same list as gathering, matching and sorting them.
  if (inMergedOrder(local) && inMergedOrder(remote)) {
    std::vector<DailyUsageRecord> out;
    out.reserve(std::max(local.size(), remote.size()));
    auto l = local.begin(), r = remote.begin();
    while (l != local.end() || r != remote.end()) {
      // An exhausted list lets the other one go first. Both iterators are tested before either is
      // read, since the loop runs until both lists are used up.
      const int order = l == local.end() ? 1 : r == remote.end() ? -1 : compareDailyRecords(*l, *r);
      if (order < 0) {
        out.push_back(*l++);
      } else if (order > 0) {
        out.push_back(*r++);
      } else {
        out.push_back(mergedDailyRecord(*l++, *r++));
      }
    }
    return out;
  }
  // The general path, for lists in any order or with duplicates. `ids` runs parallel to `kept`, so
  // `ids[i]` names `kept[i]`.
  std::vector<DailyUsageRecord> kept;
  std::vector<std::string> ids;
  std::unordered_map<std::string, std::size_t> index;
  auto take = [&](const DailyUsageRecord& d) {
    std::string id = d.id();
    if (auto it = index.find(id); it != index.end()) {
      // A joined record keeps its position and its id, so neither `index` nor `ids` has to change.
      kept[it->second] = mergedDailyRecord(kept[it->second], d);
    } else {
      index.emplace(id, kept.size());
      ids.push_back(std::move(id));
      kept.push_back(d);
    }
  };
  for (const auto& d : local) take(d);
  for (const auto& d : remote) take(d);
  // Positions are sorted instead of the records, so the two parallel lists stay matched and no id
  // is built again during the sort.
  std::vector<std::size_t> order(kept.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (kept[a].dayKey != kept[b].dayKey) return kept[a].dayKey < kept[b].dayKey;
    return ids[a] < ids[b];
  });
  std::vector<DailyUsageRecord> out;
  out.reserve(order.size());
  for (std::size_t i : order) out.push_back(std::move(kept[i]));
  return out;
}

/// The local keys and then the remote ones, each once, every one of them.
std::vector<std::string> gatheredKeys(const std::vector<std::string>& local, const std::vector<std::string>& remote) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // A key keeps the place of its first appearance, so keys known to both devices stay where the
  // local list has them.
  for (const auto* list : {&local, &remote}) {
    for (const auto& key : *list) {
      if (seen.insert(key).second) out.push_back(key);
    }
  }
  return out;
}

/// Cuts the long-lived lists to their bounds, the newest entries kept. Done once, after the
/// accounts are joined and the deletions applied: entries that a join makes one, or that a
/// deletion removes, never take the place of others.
void keepNewest(SyncState& state) {
  // In `merge`, cycles arrive sorted by reset time and daily records by day, so cutting the front
  // removes the oldest.
  keepLast(state.completedCycles, maxCompletedCycles);
  keepLast(state.dailyUsageRecords, maxDailyUsageRecords);
  keepLast(state.notifiedUnderuseCycleKeys, maxNotifiedCycleKeys);
  keepLast(state.notifiedOveruseCycleKeys, maxNotifiedCycleKeys);
  for (auto& p : state.profiles) keepLast(p.formerSyncFingerprints, AccountProfile::kMaxFormerSyncFingerprints);
}

}  // namespace

std::vector<DailyUsageRecord> mergeDailyUsageRecords(const std::vector<DailyUsageRecord>& local,
                                                     const std::vector<DailyUsageRecord>& remote) {
  auto out = gatheredDailyRecords(local, remote);
  keepLast(out, maxDailyUsageRecords);
  return out;
}

std::vector<std::string> mergeNotifiedKeys(const std::vector<std::string>& local,
                                           const std::vector<std::string>& remote) {
  // Duplicates go before the cut, so a key known to both devices takes one place within the bound.
  auto out = gatheredKeys(local, remote);
  keepLast(out, maxNotifiedCycleKeys);
  return out;
}

// Each setting is decided for itself, so a change to one setting here and to another elsewhere
// both last. The later change wins, a setting missing on one side comes from the other, and on
// equal times the local value stays.
SyncSettings mergeSettings(const SyncSettings& local, const SyncSettings& remote) {
  SyncSettings out;
  // The visitor passes a pointer to each member in turn, and the lambda applies it to all three
  // objects. A setting that the visitor does not list would stay unset in the result.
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

// Keeps one deletion per provider and fingerprint, the latest. An account known under two
// fingerprints can have two entries here; `applyDeletions` matches them through the profile.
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
  // Earliest deletion first, so the cut below gives up the oldest. Equal times keep the map's
  // order by provider and fingerprint, whichever list they came from.
  std::stable_sort(out.begin(), out.end(), [](const SyncAccountTombstone& a, const SyncAccountTombstone& b) {
    return a.deletedAt < b.deletedAt;
  });
  keepLast(out, SyncState::kMaxDeletedAccounts);
  return out;
}

namespace {

/// The profiles in groups of one account each: profiles linked through a shared fingerprint,
/// directly or through others, each group in profile order. None when no two profiles are linked.
std::vector<std::vector<std::size_t>> accountGroups(const std::vector<AccountProfile>& profiles) {
  const std::size_t n = profiles.size();
  // `group[i]` points towards the first profile of i's group; a profile that points to itself is
  // the root. Each one starts as its own group.
  std::vector<std::size_t> group(n);
  for (std::size_t i = 0; i < n; ++i) group[i] = i;
  // Follows the pointers to the root and shortens the path on the way, so later lookups take fewer
  // steps.
  auto root = [&](std::size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!isSameAccount(profiles[i], profiles[j])) continue;
      const std::size_t a = root(i), b = root(j);
      // The lower position becomes the root, so the root is the group's first profile. If 0 links
      // to 2 and 2 links to 5, all three end under 0, though 0 and 5 share no fingerprint.
      if (a != b) group[std::max(a, b)] = std::min(a, b);
      any = true;
    }
  }
  // Once there is a link, the result also holds groups of one, which `foldAccounts` skips.
  if (!any) return {};
  std::map<std::size_t, std::vector<std::size_t>> members;
  // The map is ordered by root and the positions are added in rising order, so groups and members
  // both come out in profile order.
  for (std::size_t i = 0; i < n; ++i) members[root(i)].push_back(i);
  std::vector<std::vector<std::size_t>> groups;
  for (auto& [first, list] : members) groups.push_back(std::move(list));
  return groups;
}

/// The group's survivor: the first profile that carries this device's own fingerprint, else the
/// first. Local profiles stand first, so a survivor is a local one whenever there is one.
std::size_t survivorOf(const std::vector<AccountProfile>& profiles, const std::vector<std::size_t>& group) {
  // Within `merge`, the profiles added from the other device had this fingerprint removed by
  // `accountKeyMap`, so a match is a local profile.
  for (std::size_t i : group) {
    if (isGiven(profiles[i].externalFingerprint)) return i;
  }
  return group.front();
}

/// The survivor with what the group's other profiles add: fingerprints, plan, a chosen alias.
/// The group goes by a fingerprint that no member retired, the survivor's when it is such.
AccountProfile foldedProfile(const std::vector<AccountProfile>& profiles, const std::vector<std::size_t>& group,
                             std::size_t survivor) {
  // Gathered from the whole group first: whether a fingerprint is retired may be known to another
  // member than the one that still uses it.
  std::set<std::string> retired;
  for (std::size_t i : group)
    retired.insert(profiles[i].formerSyncFingerprints.begin(), profiles[i].formerSyncFingerprints.end());
  // The survivor comes first, so wherever the first value found wins, its own does; the others
  // follow in profile order.
  std::vector<std::size_t> order{survivor};
  for (std::size_t i : group) {
    if (i != survivor) order.push_back(i);
  }
  // If the survivor goes by F1 and another member goes by F2 with F1 among its former ones, F1 is
  // passed over and F2 is chosen. It stays empty when every given fingerprint is retired, and the
  // survivor then keeps what it has.
  std::optional<std::string> current;
  for (std::size_t i : order) {
    const auto& fp = profiles[i].syncFingerprint;
    if (isGiven(fp) && !retired.contains(*fp)) {
      current = fp;
      break;
    }
  }
  AccountProfile merged = profiles[survivor];
  for (std::size_t i : order) {
    const AccountProfile& p = profiles[i];
    if (!isGiven(merged.externalFingerprint)) merged.externalFingerprint = p.externalFingerprint;
    if (!merged.planLabel) merged.planLabel = p.planLabel;
    // A name the person chose replaces an automatic one but never another chosen one. The flag is
    // set with it, so a third member can't replace it again.
    if (!merged.hasCustomAlias.value_or(false) && p.hasCustomAlias.value_or(false)) {
      merged.alias = p.alias;
      merged.hasCustomAlias = true;
    }
    merged.identifiedAt = std::max(merged.identifiedAt, p.identifiedAt);
    for (const auto& former : p.formerSyncFingerprints) {
      if (!merged.knowsSyncFingerprint(former)) merged.formerSyncFingerprints.push_back(former);
    }
    // A member's current fingerprint is kept as a former one, so records or deletions that name it
    // still find the account after that profile is gone.
    if (isGiven(p.syncFingerprint) && !merged.knowsSyncFingerprint(*p.syncFingerprint)) {
      merged.formerSyncFingerprints.push_back(*p.syncFingerprint);
    }
  }
  if (current) merged.replaceSyncFingerprint(*current, std::nullopt);
  // The fingerprint in use must not stand among the former ones as well, or the next fold would
  // take it as retired. Without a current fingerprint nothing is removed.
  std::erase_if(merged.formerSyncFingerprints, [&](const std::string& f) { return merged.syncFingerprint == f; });
  return merged;
}

/// Files every reading, cycle, daily record and notified key of a folded profile under its
/// survivor (`survivors`: folded key → survivor key); where both held the same window, cycle or
/// day, the two are merged as a sync merges them.
void fileUnderSurvivors(SyncState& state, const AccountKeyMap& survivors) {
  // Accounts that were not folded get their own key back, so the code below can treat all entries
  // alike.
  auto rekeyed = [&](const std::string& key) {
    auto it = survivors.find(key);
    return it == survivors.end() ? key : it->second;
  };
  // `rekeyObservations` drops readings whose key is not in the map, so each remaining account is
  // entered under its own key. `try_emplace` leaves the entries of folded accounts as they are.
  AccountKeyMap everyKey = survivors;
  for (const auto& o : state.observations) everyKey.try_emplace(o.accountKey, o.accountKey);
  // With an empty local list, the readings are compared among themselves, and of two that now
  // share a record key the later one stays.
  state.observations = mergeObservations({}, rekeyObservations(state.observations, everyKey));
  std::vector<CompletedUsageCycle> cycles;
  for (auto& c : state.completedCycles) {
    // The id contains the account key and has to change with it, or the two versions of a cycle
    // would not meet in `gatheredCycles` below. Cycles of other accounts keep their id untouched.
    if (rekeyed(c.accountKey) != c.accountKey) {
      c.accountKey = rekeyed(c.accountKey);
      c.id = CompletedUsageCycle::cycleID(c.accountKey, c.provider, c.bucketId, c.windowKey, c.resetsAt);
    }
    cycles.push_back(std::move(c));
  }
  state.completedCycles = gatheredCycles({}, cycles);
  std::vector<DailyUsageRecord> days;
  for (auto& d : state.dailyUsageRecords) {
    d.accountKey = rekeyed(d.accountKey);
    days.push_back(std::move(d));
  }
  // Records of both accounts for the same day now have equal ids and are joined here.
  state.dailyUsageRecords = gatheredDailyRecords({}, days);
  auto rekeyNotified = [&](std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const auto& key : keys) {
      const auto parts = splitNotifiedKey(key);
      if (!parts) {
        // A key without an account part can't belong to a folded account and is kept.
        // `rekeyNotifiedKeys` drops such keys instead, as they come from another device.
        out.push_back(key);
        continue;
      }
      const std::string account(parts->second);
      const std::string target = rekeyed(account);
      // The old account part is cut out by length: with "b" folded into "a", "overuse::b::x" keeps
      // "overuse::" and "::x" and gets "a" between them.
      out.push_back(target == account
                        ? key
                        : std::string(parts->first) + target + key.substr(parts->first.size() + parts->second.size()));
    }
    // Two keys that differed in the account alone may now be the same, so duplicates are removed
    // again.
    keys = gatheredKeys(out, {});
  };
  rekeyNotified(state.notifiedUnderuseCycleKeys);
  rekeyNotified(state.notifiedOveruseCycleKeys);
}

/// `foldDuplicateAccounts` without cutting the lists to their bounds.
void foldAccounts(SyncState& state) {
  // Works within one state. The profiles are folded first, and the map of replaced keys that
  // results tells `fileUnderSurvivors` where the records go.
  auto& profiles = state.profiles;
  const auto groups = accountGroups(profiles);
  if (groups.empty()) return;
  AccountKeyMap survivors;
  std::set<std::size_t> folded;
  for (const auto& group : groups) {
    if (group.size() < 2) continue;
    const std::size_t survivor = survivorOf(profiles, group);
    // The folded profile keeps the survivor's account key, so the survivor's own records need no
    // change.
    profiles[survivor] = foldedProfile(profiles, group, survivor);
    for (std::size_t i : group) {
      if (i == survivor) continue;
      survivors[profiles[i].accountKey] = profiles[survivor].accountKey;
      folded.insert(i);
    }
  }
  // Profiles are removed after all groups are done, because the groups refer to them by position
  // and an earlier removal would shift those.
  std::vector<AccountProfile> kept;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (!folded.contains(i)) kept.push_back(std::move(profiles[i]));
  }
  profiles = std::move(kept);
  fileUnderSurvivors(state, survivors);
}

}  // namespace

// For a state that is not being merged. `merge` calls `foldAccounts` instead, as it has deletions
// to apply before the cut.
void foldDuplicateAccounts(SyncState& state) {
  foldAccounts(state);
  keepNewest(state);
}

std::vector<SyncObservationTombstone> mergeDeletedObservations(const std::vector<SyncObservationTombstone>& local,
                                                               const std::vector<SyncObservationTombstone>& remote) {
  using Key = std::tuple<AIProvider, std::string, std::string, std::string>;
  std::map<Key, SyncObservationTombstone> latest;
  for (const auto* list : {&local, &remote}) {
    for (const auto& t : *list) {
      auto [it, inserted] = latest.try_emplace(Key{t.provider, t.syncFingerprint, t.bucketId, t.windowKey}, t);
      if (inserted) continue;
      // The two times are raised separately, so the result covers what either deletion covered.
      // Observed 10:00 and deleted 10:05, joined with observed 09:00 and deleted 11:00, gives
      // observed 10:00 and deleted 11:00.
      it->second.observedAt = std::max(it->second.observedAt, t.observedAt);
      it->second.deletedAt = std::max(it->second.deletedAt, t.deletedAt);
    }
  }
  std::vector<SyncObservationTombstone> out;
  out.reserve(latest.size());
  for (auto& [key, t] : latest) out.push_back(std::move(t));
  std::stable_sort(out.begin(), out.end(), [](const SyncObservationTombstone& a, const SyncObservationTombstone& b) {
    return a.deletedAt < b.deletedAt;
  });
  // Dropping a deletion means an old reading from another device is no longer held off by it, so
  // the most recent deletions are the ones kept.
  keepLast(out, SyncState::kMaxDeletedObservations);
  return out;
}

std::vector<SyncAccountCyclesClear> mergeAccountCyclesCleared(const std::vector<SyncAccountCyclesClear>& local,
                                                              const std::vector<SyncAccountCyclesClear>& remote) {
  std::map<std::pair<AIProvider, std::string>, SyncAccountCyclesClear> latest;
  for (const auto* list : {&local, &remote}) {
    for (const auto& c : *list) {
      auto [it, inserted] = latest.try_emplace({c.provider, c.syncFingerprint}, c);
      // Clearing twice has the effect of the later clearing, as it covers every cycle that the
      // earlier one does.
      if (!inserted && c.clearedAt > it->second.clearedAt) it->second = c;
    }
  }
  std::vector<SyncAccountCyclesClear> out;
  out.reserve(latest.size());
  for (auto& [key, c] : latest) out.push_back(std::move(c));
  std::stable_sort(out.begin(), out.end(), [](const SyncAccountCyclesClear& a, const SyncAccountCyclesClear& b) {
    return a.clearedAt < b.clearedAt;
  });
  keepLast(out, SyncState::kMaxDeletedAccounts);
  return out;
}

// Deletions name an account by fingerprint while records carry its key, so each step goes through
// the profiles. In `merge` this runs after the fold, when each account's records lie under one key
// and its profile knows the fingerprints of all that were joined.
void applyDeletions(SyncState& state) {
  if (state.completedCyclesClearedAt) {
    const Date clearedAt = *state.completedCyclesClearedAt;
    // A cycle counts as history from its reset time. One that reset at the clearing or before
    // goes, and one that reset later stays, even if it began earlier.
    std::erase_if(state.completedCycles, [&](const CompletedUsageCycle& c) { return c.resetsAt <= clearedAt; });
  }
  for (const auto& p : state.profiles) {
    for (const auto& t : state.deletedObservations) {
      if (t.provider != p.provider || !p.knowsSyncFingerprint(t.syncFingerprint)) continue;
      // Compares with the time of the deleted reading and not that of the deletion, so a newer
      // reading of the same window stays, including one that reaches this device later.
      std::erase_if(state.observations, [&](const UsageObservation& o) {
        return o.accountKey == p.accountKey && o.bucketId == t.bucketId && o.windowKey == t.windowKey &&
               o.observedAt <= t.observedAt;
      });
    }
    for (const auto& c : state.accountCyclesCleared) {
      if (c.provider != p.provider || !p.knowsSyncFingerprint(c.syncFingerprint)) continue;
      std::erase_if(state.completedCycles, [&](const CompletedUsageCycle& cycle) {
        return cycle.accountKey == p.accountKey && cycle.resetsAt <= c.clearedAt;
      });
    }
  }
  if (state.deletedAccounts.empty()) return;

  std::set<std::string> gone;
  for (const auto& p : state.profiles) {
    auto t =
        std::find_if(state.deletedAccounts.begin(), state.deletedAccounts.end(), [&](const SyncAccountTombstone& d) {
          return d.provider == p.provider && p.knowsSyncFingerprint(d.syncFingerprint);
        });
    if (t == state.deletedAccounts.end()) continue;
    // Everything recorded of the account up to its deletion goes, on every device alike. What was
    // recorded after it (its CLI stayed signed in somewhere) is a new start and stays; so does the
    // profile when it holds some of that or was given the account's identity after the deletion:
    // one pass on each device settles it, and the deletion never comes back to remove it again.
    const Date deletedAt = t->deletedAt;
    const auto& key = p.accountKey;
    std::erase_if(state.observations,
                  [&](const UsageObservation& o) { return o.accountKey == key && o.observedAt <= deletedAt; });
    std::erase_if(state.completedCycles,
                  [&](const CompletedUsageCycle& c) { return c.accountKey == key && c.resetsAt <= deletedAt; });
    std::erase_if(state.dailyUsageRecords,
                  [&](const DailyUsageRecord& d) { return d.accountKey == key && d.lastObservedAt <= deletedAt; });
    // Asked after the removals above, so any record still found is newer than the deletion. A
    // profile deleted on Monday with a reading from Tuesday stays with that reading alone.
    const bool recordedSince = state.holdsRecordsOf(key);
    // A profile without an identification time does not count as identified since, so it takes a
    // newer record to keep it.
    const bool identifiedSince = p.identifiedAt && *p.identifiedAt > deletedAt;
    // The key is noted and the profile removed later, since the loop is still running over the
    // profiles.
    if (!recordedSince && !identifiedSince) gone.insert(key);
  }
  if (gone.empty()) return;

  auto isGone = [&](const std::string& key) { return gone.contains(key); };
  std::erase_if(state.profiles, [&](const AccountProfile& p) { return isGone(p.accountKey); });
  std::erase_if(state.observations, [&](const UsageObservation& o) { return isGone(o.accountKey); });
  std::erase_if(state.completedCycles, [&](const CompletedUsageCycle& c) { return isGone(c.accountKey); });
  std::erase_if(state.dailyUsageRecords, [&](const DailyUsageRecord& d) { return isGone(d.accountKey); });
  // Notified keys are matched by account alone, without a time, so they go when the whole account
  // goes. Keys without an account part stay.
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

namespace {

/// Merges one member of two records, the other device's entries put under this device's account
/// keys first: one overload for each type of member, so that a member of a new type does not
/// compile until it says how it merges. The long lists are gathered whole (`merge` cuts them).
struct MemberMerge {
  // A reference, so the mapping has to outlive this object; in `merge` both are local and the
  // mapping is made first.
  const AccountMapping& mapping;

  std::vector<AccountProfile> operator()(const std::vector<AccountProfile>& local,
                                         const std::vector<AccountProfile>& remote) const {
    return mergeProfiles(local, remote, mapping.keyMap, mapping.newProfiles);
  }
  std::vector<UsageObservation> operator()(const std::vector<UsageObservation>& local,
                                           const std::vector<UsageObservation>& remote) const {
    // The remote side is rekeyed before merging here and in the overloads below, because entries
    // are matched by keys that contain the account.
    return mergeObservations(local, rekeyObservations(remote, mapping.keyMap));
  }
  std::vector<CompletedUsageCycle> operator()(const std::vector<CompletedUsageCycle>& local,
                                              const std::vector<CompletedUsageCycle>& remote) const {
    return gatheredCycles(local, rekeyCompletedCycles(remote, mapping.keyMap));
  }
  std::vector<DailyUsageRecord> operator()(const std::vector<DailyUsageRecord>& local,
                                           const std::vector<DailyUsageRecord>& remote) const {
    return gatheredDailyRecords(local, rekeyDailyUsageRecords(remote, mapping.keyMap));
  }
  /// The notified cycle keys, of either kind.
  std::vector<std::string> operator()(const std::vector<std::string>& local,
                                      const std::vector<std::string>& remote) const {
    return gatheredKeys(local, rekeyNotifiedKeys(remote, mapping.keyMap));
  }
  SyncSettings operator()(const SyncSettings& local, const SyncSettings& remote) const {
    // Settings belong to no account, so the mapping is not needed; the deletions below go by
    // fingerprint and do without it as well.
    return mergeSettings(local, remote);
  }
  std::vector<SyncAccountTombstone> operator()(const std::vector<SyncAccountTombstone>& local,
                                               const std::vector<SyncAccountTombstone>& remote) const {
    return mergeDeletedAccounts(local, remote);
  }
  /// The history clear time: the later one.
  std::optional<Date> operator()(const std::optional<Date>& local, const std::optional<Date>& remote) const {
    // An empty optional compares below any date, so one device's clearing holds even if the other
    // never cleared.
    return std::max(local, remote);
  }
  std::vector<SyncObservationTombstone> operator()(const std::vector<SyncObservationTombstone>& local,
                                                   const std::vector<SyncObservationTombstone>& remote) const {
    return mergeDeletedObservations(local, remote);
  }
  std::vector<SyncAccountCyclesClear> operator()(const std::vector<SyncAccountCyclesClear>& local,
                                                 const std::vector<SyncAccountCyclesClear>& remote) const {
    return mergeAccountCyclesCleared(local, remote);
  }
};

}  // namespace

// The two sides are not interchangeable: the result uses the local account keys, and ties mostly
// go to the local side.
SyncState merge(const SyncState& local, const SyncState& remote) {
  const AccountMapping mapping = accountKeyMap(local.profiles, remote.profiles);
  const MemberMerge mergeMember{mapping};
  SyncState out;
  // Visits the shared members by pointer and picks the overload by type. The merged lists may
  // exceed their bounds until `keepNewest`.
  detail::forEachSyncMember(
      [&](const auto& member) { out.*member.shared = mergeMember(local.*member.shared, remote.*member.shared); });
  // The lists are cut last: a cycle or day that two keys of one account both held counts once.
  foldAccounts(out);
  // Comes before the cut, so that entries about to be deleted don't push out others that would
  // have stayed.
  applyDeletions(out);
  keepNewest(out);
  return out;
}

// Brings the fingerprints of a state in line with the sync key `keyID`. Profiles already under
// that key are left as they are; the others get a recomputed fingerprint or, failing that, lose
// theirs for now.
SyncState underSyncKey(SyncState state, std::string_view keyID, const FingerprintSource& recompute, Date now) {
  for (auto& p : state.profiles) {
    if (!isGiven(p.syncFingerprint)) {
      std::optional<std::string> found;
      if (recompute) found = recompute(p);
      // A recomputed fingerprint is taken only if it names the wanted key. Without a source or a
      // result, the profile stays without one.
      if (found && syncFingerprintKeyID(*found) == keyID) p.replaceSyncFingerprint(*found, now);
      continue;
    }
    // Also passes over fingerprints whose key id can't be read, which therefore stay in use.
    if (!madeUnderAnotherKey(*p.syncFingerprint, keyID)) continue;
    std::optional<std::string> fresh;
    if (recompute) fresh = recompute(p);
    if (fresh && syncFingerprintKeyID(*fresh) == keyID) {
      p.replaceSyncFingerprint(*fresh, std::nullopt);
      continue;
    }
    // Not to be sent under a key the other devices do not share: the account stays on this device
    // until its identity is read again under the shared key, and is known by the old one meanwhile.
    p.formerSyncFingerprints.push_back(*p.syncFingerprint);
    keepLast(p.formerSyncFingerprints, AccountProfile::kMaxFormerSyncFingerprints);
    // Without a current fingerprint, `accountKeyMap` on a receiving device skips the profile. The
    // former one still lets this device recognise the account if another one reports it.
    p.syncFingerprint.reset();
  }
  return state;
}

// Leaves out accounts that arrived from elsewhere while the active local account of the same
// provider waits for its new fingerprint. The newcomer could be that very account under the shared
// key, and with no common fingerprint the merge can't tell.
SyncState withoutProfilesAwaitingRekey(SyncState merged, const SyncState& local,
                                       const std::map<AIProvider, std::string>& activeKeys, std::string_view keyID) {
  std::set<std::string> localKeys;
  for (const auto& p : local.profiles) localKeys.insert(p.accountKey);
  std::set<AIProvider> waiting;
  for (const auto& p : merged.profiles) {
    // Looks for local profiles without a current fingerprint. One that has it could be matched in
    // the merge and gives no cause to wait.
    if (!localKeys.contains(p.accountKey) || isGiven(p.syncFingerprint)) continue;
    // Inactive accounts don't count, so an old profile that is no longer signed in can't hold back
    // others of its provider.
    if (const auto active = activeKeys.find(p.provider); active == activeKeys.end() || active->second != p.accountKey) {
      continue;
    }
    // A former fingerprint from another key shows that the account lost its current one to a key
    // change. A profile that never had one is not waiting.
    if (std::any_of(p.formerSyncFingerprints.begin(), p.formerSyncFingerprints.end(),
                    [&](const std::string& f) { return madeUnderAnotherKey(f, keyID); })) {
      waiting.insert(p.provider);
    }
  }
  if (waiting.empty()) return merged;
  std::set<std::string> heldBack;
  for (const auto& p : merged.profiles) {
    // Local accounts are never held back. If the active account of one provider is waiting,
    // accounts of other providers still come through.
    if (!localKeys.contains(p.accountKey) && waiting.contains(p.provider)) heldBack.insert(p.accountKey);
  }
  if (heldBack.empty()) return merged;
  const auto isHeldBack = [&](const std::string& key) { return heldBack.contains(key); };
  // Records and notified keys go together with their profile, so none are left pointing to an
  // account that is not in the state.
  std::erase_if(merged.profiles, [&](const AccountProfile& p) { return isHeldBack(p.accountKey); });
  std::erase_if(merged.observations, [&](const UsageObservation& o) { return isHeldBack(o.accountKey); });
  std::erase_if(merged.completedCycles, [&](const CompletedUsageCycle& c) { return isHeldBack(c.accountKey); });
  std::erase_if(merged.dailyUsageRecords, [&](const DailyUsageRecord& d) { return isHeldBack(d.accountKey); });
  const auto keyOfHeldBack = [&](const std::string& key) {
    const auto parts = splitNotifiedKey(key);
    // A key without an account part belongs to no held-back account and stays.
    return parts && isHeldBack(std::string(parts->second));
  };
  std::erase_if(merged.notifiedUnderuseCycleKeys, keyOfHeldBack);
  std::erase_if(merged.notifiedOveruseCycleKeys, keyOfHeldBack);
  return merged;
}

// For a sync pass that started from `passLocal` and ended with `merged`. If nothing changed here
// meanwhile, the result stands as it is. Otherwise it is merged into the current state as the
// remote side, so that changes made during the pass are not overwritten.
SyncState rebase(const SyncState& current, const SyncState& passLocal, const SyncState& merged) {
  if (current == passLocal) return merged;
  return merge(current, merged);
}

}  // namespace brelt::SyncMerger
