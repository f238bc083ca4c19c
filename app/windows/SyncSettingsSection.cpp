/*
 * Maps refresh and sync state to the labels, times and switches of a settings section in a single
 * pass. It only reads the input, so a change shows up once the caller builds a new model. Times
 * are formatted in the input's zone, and the footer is put together from two independent texts.
 */
#include "app/windows/SyncSettingsSection.h"

#include "app/windows/GeneralSettingsTimeFormat.h"

namespace brelt::SyncSettingsSection {

Model model(const Input& input) {
  const auto language = input.language;
  Model m;
  m.intervalLabel = text(language, "조회 주기", "Check Interval");
  m.easingTitle = text(language, "변화 없을 때 주기 자동 완화", "Ease the interval when nothing changes");
  m.easingOn = input.adaptiveRefreshBackoffEnabled.value_or(false);
  m.nextSyncLabel = text(language, "다음 조회", "Next check");
  // Time and badge are set together or both stay absent, so a view can test either one to decide
  // on the row.
  if (input.nextRefreshPlan) {
    m.nextSyncTime = formatShortTimeOfDay(input.nextRefreshPlan->fireDate, language, input.timeZone);
    m.nextSyncBadge = input.nextRefreshPlan->reason.badgeText(language);
  }
  m.listUpdatedLabel = text(language, "목록 갱신", "List updated");
  // Either source is enough: the spinner also runs when the provider set is empty but the Codex
  // flag is on.
  m.listUpdatedSpinner = !input.refreshingProviders.empty() || input.isRefreshingCodex;
  m.listUpdatedTime = formatShortTimeOfDay(input.snapshotGeneratedAt, language, input.timeZone);
  m.iCloudTitle = text(language, "다중 기기 동기화", "Multi-device sync");
  m.iCloudOn = input.iCloudSyncEnabled;
  m.statusLabel = text(language, "동기화 상태", "Sync status");
  m.statusSpinner = input.isSyncingCloud;
  m.statusText = input.cloudSyncStatus.summary(input.now, language);
  m.showsSyncNow = input.iCloudSyncEnabled;
  // Computed without regard to whether sync is on: with sync off and idle the button is enabled
  // yet not shown, so visibility has to be checked as well.
  m.syncNowEnabled = !input.isSyncingCloud;
  m.syncNowTitle = text(language, "지금 동기화", "Sync Now");
  // Both language versions end with a space, which separates this text from the sync text appended
  // to it.
  const std::string checks = text(
      language,
      "사용 중인 AI의 한도 초기화 시각이 다음 예정 주기보다 빠르면 초기화 1분 뒤 자동으로 한 번 더 조회합니다. 변화 "
      "없을 때 주기 자동 완화를 켜면 30분 이상 수치 변화가 없을 때 최대 1시간 간격까지 단계적으로 늘립니다. ",
      "When an AI's limit resets before the next scheduled check, Brelt checks once more a minute after the reset. "
      "With easing on, the interval grows step by step up to 1 hour after 30 minutes without any change. ");
  // Chosen by where the copy is kept, not by whether sync is on, so the explanation is also there
  // before the user turns it on.
  const std::string sync =
      input.syncThisComputerOnly
          ? text(language,
                 "동기화 서버가 설정되지 않아 다중 기기 동기화는 한도·주기 이력·알림의 사본을 이 컴퓨터의 내장 SQLite "
                 "데이터베이스에만 보관합니다. 다른 컴퓨터와는 병합되지 않습니다.",
                 "No sync server is configured, so multi-device sync keeps a copy of limits, cycle history, and "
                 "alerts on this computer only, in an embedded SQLite database; nothing is merged with your other "
                 "computers.")
          : text(language,
                 "다중 기기 동기화는 설정된 PostgreSQL 서버로 여러 컴퓨터 간 한도·주기 이력·알림을 병합하며, CLI "
                 "경로와 언어 설정은 기기별로 유지됩니다.",
                 "Multi-device sync merges limits, cycle history, and alerts across your computers through the "
                 "configured PostgreSQL server while keeping CLI paths and app language local to each device.");
  m.footer = checks + sync;
  return m;
}

}  // namespace brelt::SyncSettingsSection
