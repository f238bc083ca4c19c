/*
 * Builds the one-line sync status and counts the profiles that sync leaves behind. The summary
 * chooses its text by kind and reads only the fields that belong to that kind. It takes the number
 * of left-behind profiles from the status itself and does not recount them from the sync state.
 */
#include "core/sync/CloudSyncStatus.h"

#include <algorithm>

#include "base/Calendar.h"
#include "base/NumberFormat.h"
#include "base/ShortTimeOfDay.h"
#include "base/TimeZone.h"

namespace brelt {

namespace {

/// "2:05 PM" today, "12/31 2:05 PM" on another day (in Korean "오후 2:05", "12/31 오후 2:05").
std::string syncTime(Date at, Date now, ResolvedAppLanguage language) {
  const TimeZone zone = TimeZone::current();
  const std::string time = formatShortTimeOfDay(at, language, zone);
  const Calendar calendar(zone);
  const auto day = calendar.components(at);
  const auto today = calendar.components(now);
  // A date the calendar cannot split also gets the time alone. The year is compared too, so the
  // same day a year ago still shows its month and day.
  if (!day || !today || (day->year == today->year && day->month == today->month && day->day == today->day)) {
    return time;
  }
  return formatInteger(day->month) + "/" + formatInteger(day->day) + " " + time;
}

}  // namespace

std::int64_t CloudSyncStatus::localOnlyProfileCount(const SyncState& state) {
  std::int64_t count = 0;
  for (const auto& p : state.profiles) {
    // An empty fingerprint counts as none.
    if (p.syncFingerprint && !p.syncFingerprint->empty()) continue;
    if (state.holdsRecordsOf(p.accountKey)) ++count;
  }
  return count;
}

std::string CloudSyncStatus::summary(Date now, ResolvedAppLanguage language) const {
  switch (kind) {
    case Case::disabled:
      return text(language, "끔", "Off");
    case Case::idle:
      return text(language, "동기화 대기 중", "Ready to sync");
    case Case::syncing:
      return text(language, "동기화 중…", "Syncing…");
    case Case::synced: {
      const std::string time = syncTime(at, now, language);
      // Tested before the profile count, which this wording leaves out.
      if (thisComputerOnly) {
        return text(language, time + " 이 컴퓨터에만 사본 저장됨", "Saved a copy on this computer only at " + time);
      }
      if (localOnlyProfiles <= 0) return text(language, time + " 동기화됨", "Synced " + time);
      // What does not travel is named first: its readings are on this device only.
      const std::string n = formatInteger(localOnlyProfiles);
      if (language == ResolvedAppLanguage::ko) {
        return "로그인된 계정이 없는 프로필 " + n + "개는 이 기기에만 남습니다. 나머지는 " + time + " 동기화됨";
      }
      // Noun and verbs change together: 1 gives "profile has" and "stays", 2 gives "profiles have"
      // and "stay".
      return (localOnlyProfiles == 1 ? "1 profile has no signed-in account and stays on this machine"
                                     : n + " profiles have no signed-in account and stay on this machine") +
             "; the rest synced " + time;
    }
    case Case::failed:
      return text(language, "기기 간 동기화 실패: " + message, "Device sync failed: " + message);
    case Case::unavailable:
      return availability.description(language);
  }
  // Reached only if kind holds none of the listed values.
  return {};
}

}  // namespace brelt
