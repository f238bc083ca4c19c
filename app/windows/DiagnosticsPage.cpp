/*
 * Builds the texts of the diagnostics page and runs its two widget actions. The model function
 * turns an Input into a complete Model without changing anything, so new state means building the
 * model again. The action functions call the callbacks in Actions and return a one-line result,
 * which is not part of the Model. Both actions take the clock and zone from the same callbacks,
 * with fallbacks when these are not set.
 */
#include "app/windows/DiagnosticsPage.h"

#include "app/windows/GeneralSettingsTimeFormat.h"
#include "base/ContainerLocator.h"
#include "base/NumberFormat.h"
#include "base/UsageDateCodec.h"
#include "core/engine/RefreshNotificationText.h"

namespace brelt::DiagnosticsPage {

// Leaves bridgeURL empty; until the caller fills it, the helper row reads "Not found".
Locations appGroupLocations(const BundleInfo& bundle) {
  Locations locations;
  locations.appGroupId = ContainerLocator::configuredAppGroupIdentifier(bundle);
  locations.appGroupURL = ContainerLocator::appGroupDirectoryURL(bundle);
  return locations;
}

namespace {

// A log entry without a provider is listed under "System" in place of a service name.
std::string serviceName(const std::optional<AIProvider>& provider, ResolvedAppLanguage language) {
  if (!provider) return text(language, "시스템", "System");
  return shortName(*provider);
}

}  // namespace

std::string navigationTitle(ResolvedAppLanguage language) {
  return text(language, "진단 · 저장소", "Diagnostics · Storage");
}

// Fills the sections from top to bottom: paths, widget sync, cloud sync, log. Each value that may
// be absent gets a worded substitute, so no row is dropped and the row counts of the two value
// tables stay fixed.
Model model(const Input& input) {
  const auto language = input.language;
  Model m;
  m.navigationTitle = navigationTitle(language);
  m.heading = text(language, "진단 · 공유 저장소", "Diagnostics · Shared Storage");

  m.pathsTitle = text(language, "데이터 폴더 및 도우미 경로", "Data folders and helper paths");
  m.pathsExplanation = text(
      language,
      "앱과 데스크톱 위젯은 위젯과 공유하는 폴더의 스냅숏 파일로 같은 값을 나눠 봅니다. 쓰기 상태가 거부됨이면 위젯이 "
      "새 값을 "
      "받지 못합니다. Tessgate는 CLI 상태 표시줄이 보낸 값을 앱에 전달하는 도우미입니다.",
      "The app and the desktop widgets share values through a snapshot file in the folder shared with the widget. If "
      "writing is denied, the widgets get no new values. Tessgate is the helper that passes values from the CLI status "
      "lines to the app.");
  const auto& loc = input.locations;
  // The write status row tests only whether an error is present; the error's own text is not
  // shown. The snapshot time is written in UTC, unlike the action result lines, which use the zone
  // passed to them.
  m.pathRows = {
      {text(language, "공유 폴더 이름", "Shared folder name"),
       loc.appGroupId.value_or(
           text(language, "미설정 (이 빌드에 공유 폴더 이름이 없음)", "Not set (this build names no shared folder)"))},
      {text(language, "위젯과 공유하는 폴더", "Folder shared with the widget"),
       loc.appGroupURL
           ? loc.appGroupURL->string()
           : text(language, "없음 (쓸 수 있는 공유 폴더 이름이 없음)", "None (no usable shared folder name)")},
      {text(language, "공유 폴더 쓰기 상태", "Shared folder write status"),
       input.lastAppGroupWriteError ? text(language, "쓰기 거부됨 (폴더의 소유자와 권한 확인 필요)",
                                           "Write denied (check the folder's owner and permissions)")
                                    : text(language, "정상 쓰기 가능", "Writable")},
      {text(language, "데이터 폴더", "Data folder"), input.appSupportDirectory.string()},
      {text(language, "Tessgate 도우미", "Tessgate helper"),
       loc.bridgeURL ? loc.bridgeURL->string() : text(language, "미발견", "Not found")},
      {text(language, "스냅샷 시각", "Snapshot time"), UsageDateCodec::encodeISO8601UTC(input.snapshotGeneratedAt)},
  };

  m.widgetTitle = text(language, "위젯 동기화", "Widget sync");
  m.widgetExplanation = text(
      language,
      "메뉴에는 새 값이 보이는데 데스크톱 위젯이 예전 값이면 사용합니다. 두 버튼 모두 서비스에 다시 묻지 않습니다. 새 "
      "값을 받으려면 "
      "통합 설정의 전체 새로고침을 누르세요.",
      "Use these when the menu shows new values but a desktop widget shows old ones. Neither button asks the services "
      "again; to get new values, press Refresh All in General Settings.");
  // The fields are set by position: title, description, prominent. The final true marks this
  // button as the prominent one, and the second action passes false.
  m.forceSync = {
      text(language, "지금 위젯 강제 동기화", "Force Widget Sync Now"),
      text(language,
           "앱이 가진 최신 값으로 위젯 저장소의 스냅숏 파일을 다시 쓰고, 모든 위젯에 다시 그리기를 요청합니다. 위젯 "
           "값이 메뉴와 다를 때 먼저 누릅니다.",
           "Rewrites the widget storage's snapshot file with the app's latest values and asks every widget to "
           "redraw. Press this first when a widget differs from the menu."),
      true};
  m.requestTimelines = {
      text(language, "위젯 타임라인 즉시 재요청", "Request Widget Timelines Now"),
      text(language,
           "파일은 그대로 두고 위젯에 지금 파일을 다시 읽어 그리라고만 요청합니다. 실행 중인 Omblet은 "
           "신호를 받는 즉시 다시 그립니다.",
           "Leaves the file as it is and only asks the widgets to read it again. Each running Omblet "
           "redraws as soon as it gets the signal."),
      false};

  m.cloudTitle = text(language, "다중 기기 동기화", "Multi-device sync");
  m.cloudExplanation = text(
      language,
      "동기화는 동기화 데이터베이스(설정된 PostgreSQL 서버, 없으면 이 기기의 내장 SQLite 데이터베이스)로 수행되며, "
      "기기마다 "
      "다른 로컬 지문 대신 공유 .sync-key의 동기화 지문(sync-v1)으로 계정을 매칭합니다.",
      "Sync goes through the sync database (the configured PostgreSQL server, else an embedded SQLite database on this "
      "machine) and matches profiles across devices with sync-v1 fingerprints derived from the shared .sync-key.");
  // An absent database file is read as a configured PostgreSQL server, so the caller must leave
  // syncDatabaseFile empty only in that case. The status summary is worded against input.now, not
  // against a clock read here.
  m.cloudRows = {
      {text(language, "동기화 데이터베이스", "Sync database"),
       input.syncDatabaseFile ? input.syncDatabaseFile->string()
                              : text(language, "PostgreSQL 서버 (BreltCloudDatabase에 설정됨)",
                                     "PostgreSQL server (set in BreltCloudDatabase)")},
      {text(language, "이 빌드의 동기화", "Sync in this build"),
       input.isCloudKitProvisioned ? text(language, "켜짐", "On")
                                   : text(language, "꺼짐 (bundle-info.json에서 BreltSyncEnabled를 true로 하면 켜짐)",
                                          "Off (set BreltSyncEnabled to true in bundle-info.json to switch it on)")},
      {text(language, "동기화 상태", "Sync status"), input.cloudSyncStatus.summary(input.now, language)},
      {text(language, "동기화 키 ID", "Sync key ID"), input.cloudSyncKeyID},
      {text(language, "기기 ID", "Device ID"), input.cloudSyncDeviceID},
      {text(language, "마지막 동기화", "Last synced"), input.lastCloudSyncAt
                                                           ? UsageDateCodec::encodeISO8601UTC(*input.lastCloudSyncAt)
                                                           : text(language, "기록 없음", "Never")},
  };

  m.logTitle = text(language, "최근 진단 로그 (계정 식별자·본문 미포함)",
                    "Recent diagnostic log (no account identifiers or content)");
  m.logExplanation =
      text(language, "조회 실패와 경고를 서비스 이름과 코드로만 남깁니다(UTC). 알려진 코드는 이유를 함께 표시합니다.",
           "Failed checks and warnings are logged by service name and code only (UTC). Known codes show "
           "their reason.");
  // Stays unset when there are entries, so either this text or the log rows are filled, never
  // both.
  if (input.diagnosticLogs.empty()) {
    m.emptyLogText = text(language, "기록된 오류나 경고가 없습니다.", "No errors or warnings logged.");
  }
  // Takes entries from the front and keeps their order. With 55 entries the first 40 are listed,
  // and these are the newest only because the input arrives newest first.
  for (std::size_t i = 0; i < input.diagnosticLogs.size() && i < kMaxLogRows; ++i) {
    const auto& entry = input.diagnosticLogs[i];
    // A problem met again is one row: first and last time, and how often.
    std::string time = UsageDateCodec::encodeISO8601UTC(entry.timestamp);
    // A single occurrence shows just its timestamp. An entry seen 3 times reads as first time,
    // dash, last time, then "(3 times)", with both times in UTC.
    if (entry.occurrences() > 1) {
      time += " – " + UsageDateCodec::encodeISO8601UTC(entry.lastOccurrence()) + " (" +
              text(language, formatInteger(entry.occurrences()) + "회", formatInteger(entry.occurrences()) + " times") +
              ")";
    }
    // The code is kept as it is beside its reason, so a row can be identified by code whatever the
    // language.
    m.logRows.push_back({entry.id, std::move(time), serviceName(entry.provider, language), entry.code,
                         RefreshNotificationText::failureMessage(entry.code, language)});
  }
  return m;
}

// Only the presence of writeError matters. A failure returns a fixed sentence without a time stamp
// that points to the write status row; success starts with the local time of day.
std::string forceSyncResult(ResolvedAppLanguage language, const std::optional<std::string>& writeError, Date now,
                            const TimeZone& timeZone) {
  if (writeError) {
    return text(language, "스냅숏을 쓰지 못했습니다. 위 공유 폴더 쓰기 상태를 확인하세요.",
                "Could not write the snapshot. Check the shared folder write status above.");
  }
  // The translated parts begin with a space that separates them from the time, so it has to stay
  // in both languages.
  return formatShortTimeOfDay(now, language, timeZone) + text(language,
                                                              " 스냅숏을 다시 쓰고 위젯 다시 그리기를 요청했습니다.",
                                                              " Rewrote the snapshot and asked the widgets to redraw.");
}

// Takes no error, so the line says only that the redraw was requested, not that a widget has
// redrawn.
std::string requestTimelinesResult(ResolvedAppLanguage language, Date now, const TimeZone& timeZone) {
  return formatShortTimeOfDay(now, language, timeZone) +
         text(language, " 위젯 다시 그리기를 요청했습니다.", " Asked the widgets to redraw.");
}

namespace {

// Without a clock callback this falls back to a default-constructed Date, not to the current time;
// the zone below falls back to the current one.
Date timeOf(const DiagnosticsPage::Actions& actions) { return actions.currentTime ? actions.currentTime() : Date(); }
TimeZone zoneOf(const DiagnosticsPage::Actions& actions) {
  return actions.currentTimeZone ? actions.currentTimeZone() : TimeZone::current();
}

}  // namespace

// The order matters: the sync runs first, then the error is read, so the result reflects this
// attempt and not an earlier one. The time is read last and therefore stamps the end of the call.
std::string forceSync(ResolvedAppLanguage language, const Actions& actions) {
  if (actions.forceSyncSnapshotToWidget) actions.forceSyncSnapshotToWidget();
  // An unset callback counts as no error, which selects the success line.
  const auto error = actions.lastAppGroupWriteError ? actions.lastAppGroupWriteError() : std::nullopt;
  return forceSyncResult(language, error, timeOf(actions), zoneOf(actions));
}

// Asks for the reload without writing the snapshot or reading the write error. An unset reload
// callback is skipped, and the result line is returned all the same.
std::string requestTimelines(ResolvedAppLanguage language, const Actions& actions) {
  if (actions.reloadAllTimelines) actions.reloadAllTimelines();
  return requestTimelinesResult(language, timeOf(actions), zoneOf(actions));
}

}  // namespace brelt::DiagnosticsPage
