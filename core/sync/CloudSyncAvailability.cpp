#include "core/sync/CloudSyncAvailability.h"

namespace brelt {

std::string CloudSyncAvailability::description(ResolvedAppLanguage language) const {
  switch (kind) {
    case Case::available:
      return text(language, "iCloud 사용 가능", "iCloud available");
    case Case::entitlementMissing:
      return text(language, "유료 Apple Developer 승인 및 iCloud 컨테이너 설정 후 활성화됩니다",
                  "Activates once the paid Apple Developer CloudKit container is enabled");
    case Case::noAccount:
      return text(language, "이 기기에 iCloud 계정이 로그인되어 있지 않습니다", "Sign in to iCloud on this device");
    case Case::restricted:
      return text(language, "이 기기에서 iCloud 접근이 제한되어 있습니다", "iCloud access is restricted on this device");
    case Case::temporarilyUnavailable:
      return text(language, "iCloud를 일시적으로 사용할 수 없습니다", "iCloud is temporarily unavailable");
    case Case::error:
      return text(language, "iCloud 확인 오류 (" + message + ")", "iCloud check failed (" + message + ")");
  }
  return {};
}

}  // namespace brelt
