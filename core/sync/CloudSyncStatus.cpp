#include "core/sync/CloudSyncStatus.h"

#include "base/TimeZone.h"
#include "base/UsageTimeFormatter.h"

namespace brelt {

std::string CloudSyncStatus::summary(Date now, ResolvedAppLanguage language) const {
  switch (kind) {
    case Case::disabled:
      return text(language, "끔", "Off");
    case Case::idle:
      return text(language, "동기화 대기 중", "Ready to sync");
    case Case::syncing:
      return text(language, "동기화 중…", "Syncing…");
    case Case::synced: {
      const std::string time = UsageTimeFormatter::formatResetTime(at, now, TimeZone::current());
      return text(language, time + " 동기화됨", "Synced " + time);
    }
    case Case::failed:
      return text(language, "동기화 실패: " + message, "Sync failed: " + message);
    case Case::unavailable:
      return availability.description(language);
  }
  return {};
}

}  // namespace brelt
