#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "core/store/AppPrivateState.h"
#include "core/store/SyncState.h"

namespace brelt::detail {

/// When a member joined the shared record, which decides how it is written and kept.
enum class SyncMemberSince {
  /// One of the seven first members: always written, required when read; a private state keeps
  /// it also when it is empty.
  first,
  /// Added later: written only when it holds something, none when absent (so that a reader that
  /// predates it reads the rest unchanged); a private state keeps none for an empty one.
  later,
};

/// How the content comparison (`SyncComparison::content`) looks at a list.
enum class SyncMemberOrder {
  inOrder,
  /// The same elements in any order, a repeated one counting once.
  asSet,
};

/// The settings, which a private state keeps as fields of their own (`SyncState::settingsOf`).
struct SyncSettingsFields {};

/// One member of the shared record: its JSON key, where a `SyncState` and a private state keep it,
/// and how it is written and compared.
template <class Shared, class Stored, SyncMemberOrder Order>
struct SyncMember {
  using SharedType = Shared;
  using StoredType = Stored;
  static constexpr SyncMemberOrder order = Order;
  std::string_view key;
  Shared SyncState::*shared;
  Stored stored;
  SyncMemberSince since;
  /// One of the two long histories, which some writers write apart and some merges handle apart.
  bool history;
};

template <SyncMemberOrder Order = SyncMemberOrder::inOrder, class Shared, class Stored>
constexpr SyncMember<Shared, Stored, Order> syncMember(std::string_view key, Shared SyncState::*shared, Stored stored,
                                                       SyncMemberSince since, bool history = false) {
  return {key, shared, stored, since, history};
}

/// The members of the shared record, in the order they are visited (and compared): the one place that
/// lists them. JSON objects keep their keys sorted, whatever this order.
/// Encoding, decoding, taking a record from a private state and giving it back, comparing, "is
/// empty" and the merge all go through it.
inline constexpr std::tuple kSyncStateMembers{
    syncMember("profiles", &SyncState::profiles, &AppPrivateState::accounts, SyncMemberSince::first),
    syncMember<SyncMemberOrder::asSet>("observations", &SyncState::observations, &AppPrivateState::observations,
                                       SyncMemberSince::first),
    // The daily records before the cycles: a reading changes the latest day, and the comparison
    // tells that without comparing the cycles.
    syncMember(SyncState::kDailyUsageRecordsKey, &SyncState::dailyUsageRecords, &AppPrivateState::dailyUsageRecords,
               SyncMemberSince::first, true),
    syncMember(SyncState::kCompletedCyclesKey, &SyncState::completedCycles, &AppPrivateState::completedCycles,
               SyncMemberSince::first, true),
    syncMember<SyncMemberOrder::asSet>("notifiedUnderuseCycleKeys", &SyncState::notifiedUnderuseCycleKeys,
                                       &AppPrivateState::notifiedUnderuseCycleKeys, SyncMemberSince::first),
    syncMember<SyncMemberOrder::asSet>("notifiedOveruseCycleKeys", &SyncState::notifiedOveruseCycleKeys,
                                       &AppPrivateState::notifiedOveruseCycleKeys, SyncMemberSince::first),
    syncMember("settings", &SyncState::settings, SyncSettingsFields{}, SyncMemberSince::first),
    syncMember("deletedAccounts", &SyncState::deletedAccounts, &AppPrivateState::deletedAccounts,
               SyncMemberSince::later),
    syncMember("completedCyclesClearedAt", &SyncState::completedCyclesClearedAt,
               &AppPrivateState::completedCyclesClearedAt, SyncMemberSince::later),
    syncMember("deletedObservations", &SyncState::deletedObservations, &AppPrivateState::deletedObservations,
               SyncMemberSince::later),
    syncMember("accountCyclesCleared", &SyncState::accountCyclesCleared, &AppPrivateState::accountCyclesCleared,
               SyncMemberSince::later),
};

template <class... Members>
constexpr std::size_t sharedSize(const std::tuple<Members...>&) {
  return (sizeof(typename Members::SharedType) + ...);
}
// A member of `SyncState` missing from the list above makes the record larger than the members
// listed (every member is a multiple of eight bytes, so none hides in padding).
static_assert(sizeof(SyncState) == sharedSize(kSyncStateMembers),
              "every member of SyncState is listed in kSyncStateMembers");

/// Calls `visit(member)` for every member, in the order of `kSyncStateMembers`.
template <class Visitor>
constexpr void forEachSyncMember(Visitor&& visit) {
  std::apply([&](const auto&... member) { (visit(member), ...); }, kSyncStateMembers);
}

template <class T>
const std::vector<T>& orNone(const std::optional<std::vector<T>>& list) {
  static const std::vector<T> none;
  return list ? *list : none;
}
template <class T>
const T& orNone(const T& value) {
  return value;
}

/// A member of a shared record.
template <class Member>
const auto& memberOf(const SyncState& record, const Member& member) {
  return record.*member.shared;
}
/// The same member of the shared record of a private state, read where the state keeps it (an
/// absent list as an empty one), without copying it; the settings are made of their fields.
template <class Member>
decltype(auto) memberOf(const AppPrivateState& state, const Member& member) {
  if constexpr (std::is_same_v<typename Member::StoredType, SyncSettingsFields>) {
    return SyncState::settingsOf(state);
  } else {
    return orNone(state.*member.stored);
  }
}

/// Whether a member holds nothing: an empty list, no time, no stored setting.
template <class T>
bool holdsNothing(const std::vector<T>& list) {
  return list.empty();
}
template <class T>
bool holdsNothing(const std::optional<T>& value) {
  return !value.has_value();
}
inline bool holdsNothing(const SyncSettings& settings) { return settings == SyncSettings{}; }

/// How two shared records are compared.
enum class SyncComparison {
  /// Every member as it is, lists in order.
  exact,
  /// The lists marked `SyncMemberOrder::asSet` as sets.
  content,
};

/// Lists compared from their end, where new entries go and where a reading changes the latest day.
template <class T>
bool sameInOrder(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::equal(a.rbegin(), a.rend(), b.rbegin());
}
template <class T>
bool sameInOrder(const T& a, const T& b) {
  return a == b;
}

/// Whether every element of `a` is in `b`, looked for where it is in `a` first.
template <class T>
bool isWithin(const std::vector<T>& a, const std::vector<T>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i < b.size() && a[i] == b[i]) continue;
    if (std::find(b.begin(), b.end(), a[i]) == b.end()) return false;
  }
  return true;
}

/// The same elements in any order, a repeated one counting once; lists in one order are told at once,
/// and short lists without building sets.
template <class T>
bool sameAsSets(const std::vector<T>& a, const std::vector<T>& b) {
  if (a == b) return true;
  constexpr std::size_t kShort = 32;
  if (a.size() <= kShort && b.size() <= kShort) return isWithin(a, b) && isWithin(b, a);
  return std::unordered_set<T>(a.begin(), a.end()) == std::unordered_set<T>(b.begin(), b.end());
}

/// The one comparison of shared records (each a `SyncState` or a private state's record), member by
/// member through `kSyncStateMembers`: first the members compared in order, then the sets.
template <class A, class B>
bool sameSyncMembers(const A& a, const B& b, SyncComparison how) {
  bool same = true;
  const auto compare = [&](bool sets) {
    forEachSyncMember([&](const auto& member) {
      if (!same) return;
      constexpr bool setMember = std::remove_cvref_t<decltype(member)>::order == SyncMemberOrder::asSet;
      const bool asSet = setMember && how == SyncComparison::content;
      if (asSet != sets) return;
      if constexpr (setMember) {
        if (asSet) {
          same = sameAsSets(memberOf(a, member), memberOf(b, member));
          return;
        }
      }
      same = sameInOrder(memberOf(a, member), memberOf(b, member));
    });
  };
  compare(false);
  compare(true);
  return same;
}

}  // namespace brelt::detail
