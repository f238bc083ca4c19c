/*
 * Covers the diagnostics page in two parts: model turns an Input into text rows for paths, cloud
 * sync and the log, while forceSync and requestTimelines run injected Actions and return a
 * message. Row checks go by index, so the order of the path and cloud rows is part of what is
 * tested. The clock and time zone reach the buttons through Actions, which keeps their messages
 * repeatable.
 */
#include <gtest/gtest.h>

#include "app/windows/DiagnosticsPage.h"
#include "app/windows/GeneralSettingsTimeFormat.h"

namespace brelt {
namespace diagnostics_page_test {
namespace {

using namespace DiagnosticsPage;
constexpr auto en = ResolvedAppLanguage::en;
constexpr auto ko = ResolvedAppLanguage::ko;

// Entries run from newest to oldest, one second apart: id-0 is at 22:13:20 UTC and id-1 at
// 22:13:19. Tests change single entries afterwards to reach other cases.
std::vector<DiagnosticLogEntry> logOf(std::size_t count) {
  std::vector<DiagnosticLogEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    DiagnosticLogEntry e;
    e.id = "id-" + std::to_string(i);
    e.timestamp = Date(1'700'000'000 - double(i));
    e.provider = AIProvider::openai;
    e.code = "codex_timeout";
    entries.push_back(e);
  }
  return entries;
}

TEST(DiagnosticsPageTest, MissingValuesAndLabels) {
  Input input;
  input.language = en;
  input.appSupportDirectory = "/home/u/.local/share/Brelt";
  // The fraction is cut off and not rounded: .75 still prints as second 20 in the row checked
  // below.
  input.snapshotGeneratedAt = Date(1'700'000'000.75);
  auto m = model(input);
  ASSERT_EQ(m.pathRows.size(), 6u);
  EXPECT_EQ(m.pathsTitle, "Data folders and helper paths");
  EXPECT_EQ(m.pathRows[0], (ValueRow{"Shared folder name", "Not set (this build names no shared folder)"}));
  EXPECT_EQ(m.pathRows[1], (ValueRow{"Folder shared with the widget", "None (no usable shared folder name)"}));
  EXPECT_EQ(m.pathRows[2], (ValueRow{"Shared folder write status", "Writable"}));
  EXPECT_EQ(m.pathRows[3], (ValueRow{"Data folder", "/home/u/.local/share/Brelt"}));
  EXPECT_EQ(m.pathRows[4].value, "Not found");
  EXPECT_EQ(m.pathRows[5].value, "2023-11-14T22:13:20Z");
  // No embedded file given: a server is configured in its place.
  EXPECT_EQ(m.cloudRows[0], (ValueRow{"Sync database", "PostgreSQL server (set in BreltCloudDatabase)"}));
  EXPECT_EQ(m.cloudRows[1],
            (ValueRow{"Sync in this build", "Off (set BreltSyncEnabled to true in bundle-info.json to switch it on)"}));
  EXPECT_EQ(m.cloudRows[5].value, "Never");

  input.language = ko;
  // Filled by position: the shared folder name, the shared folder itself, then the path that path
  // row 4 shows.
  input.locations = {"group.x", std::filesystem::path("/data/group.x"), std::filesystem::path("/opt/Tessgate")};
  input.lastAppGroupWriteError = "app_group_write_denied";
  input.isCloudKitProvisioned = true;
  // Zero is a real time and must print as the epoch. It must not be taken for a missing value,
  // which reads "Never".
  input.lastCloudSyncAt = Date(0);
  input.syncDatabaseFile = "/home/u/.local/share/Brelt/CloudSync/db.sqlite3";
  // The model is a plain result of its input, so it has to be built again after the input changes.
  m = model(input);
  EXPECT_EQ(m.pathsTitle, "데이터 폴더 및 도우미 경로");
  EXPECT_EQ(m.pathRows[0], (ValueRow{"공유 폴더 이름", "group.x"}));
  EXPECT_EQ(m.pathRows[1], (ValueRow{"위젯과 공유하는 폴더", "/data/group.x"}));
  EXPECT_EQ(m.pathRows[3].label, "데이터 폴더");
  EXPECT_EQ(m.pathRows[2], (ValueRow{"공유 폴더 쓰기 상태", "쓰기 거부됨 (폴더의 소유자와 권한 확인 필요)"}));
  EXPECT_EQ(m.pathRows[4].value, "/opt/Tessgate");
  EXPECT_EQ(m.cloudRows[0], (ValueRow{"동기화 데이터베이스", "/home/u/.local/share/Brelt/CloudSync/db.sqlite3"}));
  EXPECT_EQ(m.cloudRows[1], (ValueRow{"이 빌드의 동기화", "켜짐"}));
  EXPECT_EQ(m.cloudRows[5].value, "1970-01-01T00:00:00Z");
}

TEST(DiagnosticsPageTest, LogShowsTheFortyNewestWithServiceAndKnownReason) {
  struct Case {
    const char* name;
    std::size_t stored;
    std::size_t shown;
  };
  // 200 entries are cut to 40, 3 stay 3, and an empty log gives no rows but sets emptyLogText
  // instead.
  for (const auto& c : {Case{"full log", 200, 40}, Case{"three", 3, 3}, Case{"empty", 0, 0}}) {
    SCOPED_TRACE(c.name);
    Input input;
    input.language = en;
    input.diagnosticLogs = logOf(c.stored);
    const auto m = model(input);
    EXPECT_EQ(m.logRows.size(), c.shown);
    EXPECT_EQ(m.emptyLogText.has_value(), c.stored == 0);
    // Calling front() on an empty vector is undefined, so the empty case must skip this check.
    if (c.shown > 0) {
      EXPECT_EQ(m.logRows.front().id, "id-0");
    }
  }
  Input input;
  input.language = ko;
  input.diagnosticLogs = logOf(2);
  // Without a provider the row falls back to the system label. The unknown code set next leaves
  // the reason empty, while entry 0 keeps a known code and so has one.
  input.diagnosticLogs[1].provider.reset();
  input.diagnosticLogs[1].code = "something_new";
  const auto m = model(input);
  EXPECT_EQ(m.logRows[0].service, "ChatGPT");
  EXPECT_TRUE(m.logRows[0].reason.has_value());
  EXPECT_EQ(m.logRows[1].service, "시스템");
  EXPECT_FALSE(m.logRows[1].reason.has_value());
  EXPECT_EQ(m.logRows[1].time, "2023-11-14T22:13:19Z");

  // An entry an earlier version stored under its code shows today's code and reason.
  auto stored = json::decode<DiagnosticLogEntry>(
      R"({"code":"icloud_sync_failed","id":"0D0F6C9E-3B5A-4C1E-9A77-2F1B3C4D5E6F","timestamp":0})");
  // Has to pass before the result is dereferenced below. The JSON holds a code, an id and a
  // timestamp, so decoding must accept an entry with no provider and no repeat fields.
  ASSERT_TRUE(stored.ok());
  Input old;
  old.language = ko;
  old.diagnosticLogs = {*stored};
  EXPECT_EQ(model(old).logRows[0].code, "device_sync_failed");
  EXPECT_EQ(model(old).logRows[0].reason, "기기 간 동기화에 실패했습니다");

  // A problem met again shows its first and last time and how often.
  input.diagnosticLogs[0].repeatCount = 12;
  // 3600 seconds after the first time, hence 22:13:20 to 23:13:20 in the expected range.
  input.diagnosticLogs[0].lastTimestamp = Date(1'700'003'600);
  EXPECT_EQ(model(input).logRows[0].time, "2023-11-14T22:13:20Z \u2013 2023-11-14T23:13:20Z (12회)");
  input.language = en;
  EXPECT_EQ(model(input).logRows[0].time, "2023-11-14T22:13:20Z \u2013 2023-11-14T23:13:20Z (12 times)");
}

TEST(DiagnosticsPageTest, WidgetButtonsActThenReport) {
  // Both buttons append to this list, so the final comparison proves the order of steps across the
  // whole test.
  std::vector<std::string> calls;
  std::optional<std::string> writeError;
  Actions actions;
  actions.forceSyncSnapshotToWidget = [&] { calls.push_back("force"); };
  // Captures writeError by reference, so assigning it between two presses changes what the next
  // press reads.
  actions.lastAppGroupWriteError = [&] {
    calls.push_back("read error");
    return writeError;
  };
  actions.reloadAllTimelines = [&] { calls.push_back("reload"); };
  actions.currentTime = [] { return Date(1'700'000'000); };
  actions.currentTimeZone = [] { return TimeZone::utc(); };
  const std::string stamp = formatShortTimeOfDay(Date(1'700'000'000), en, TimeZone::utc());

  // The write comes first and the error is read after it. Reading it earlier would report the
  // outcome of a previous write.
  EXPECT_EQ(forceSync(en, actions), stamp + " Rewrote the snapshot and asked the widgets to redraw.");
  writeError = "app_group_write_denied";
  // A failed write gives a message without a time stamp.
  EXPECT_EQ(forceSync(en, actions), "Could not write the snapshot. Check the shared folder write status above.");
  // writeError is still set here, yet the request reports success: this button does not look at
  // the write error, as the single "reload" at the end of the call list confirms.
  EXPECT_EQ(requestTimelines(ko, actions),
            formatShortTimeOfDay(Date(1'700'000'000), ko, TimeZone::utc()) + " 위젯 다시 그리기를 요청했습니다.");
  EXPECT_EQ(calls, (std::vector<std::string>{"force", "read error", "force", "read error", "reload"}));
}

}  // namespace
}  // namespace diagnostics_page_test
}  // namespace brelt
