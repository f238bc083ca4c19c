/*
 * Words an availability for the person in the given language; the kind alone picks the sentence,
 * and only a failed check adds its message.
 */
#include "core/sync/CloudSyncAvailability.h"

namespace brelt {

std::string CloudSyncAvailability::description(ResolvedAppLanguage language) const {
  switch (kind) {
    case Case::available:
      return text(language, "동기화 데이터베이스 사용 가능", "Sync database available");
    case Case::entitlementMissing:
      return text(language, "이 빌드에서 BreltSyncEnabled를 켜면 활성화됩니다",
                  "Activates once BreltSyncEnabled is switched on for this build");
    case Case::noAccount:
      return text(language, "이 기기에 동기화 데이터베이스 계정이 설정되어 있지 않습니다",
                  "Set up a sync database account on this machine");
    case Case::restricted:
      return text(language, "이 기기에서 동기화 데이터베이스 접근이 제한되어 있습니다",
                  "Access to the sync database is restricted on this machine");
    case Case::temporarilyUnavailable:
      return text(language, "동기화 데이터베이스를 일시적으로 사용할 수 없습니다",
                  "The sync database is temporarily unavailable");
    case Case::error:
      // The message goes into both languages untranslated: "timeout" gives "Sync database check
      // failed (timeout)".
      return text(language, "동기화 데이터베이스 확인 오류 (" + message + ")",
                  "Sync database check failed (" + message + ")");
  }
  // Each case above returns, so only a kind outside the enumerators gets here, and its text is
  // empty.
  return {};
}

}  // namespace brelt
