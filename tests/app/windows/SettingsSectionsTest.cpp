/*
 * Checks the view models of the sync settings and the notification settings, with clocks,
 * calendars and stored settings passed in through each section's Input. The tests change one Input
 * step by step or walk a table of cases, call model() and compare texts and flags. For
 * notification hours they also call the write functions and record what reaches the action, since
 * a write passes the switch, the start and the end together.
 */
#include <gtest/gtest.h>

#include "app/windows/NotificationSettingsSection.h"
#include "app/windows/SyncSettingsSection.h"

namespace brelt {
namespace settings_sections_test {
namespace {

constexpr auto en = ResolvedAppLanguage::en;
constexpr auto ko = ResolvedAppLanguage::ko;
constexpr double kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

TEST(SyncSettingsSectionTest, NextSyncRowBadgeSpinnersAndSyncNow) {
  using namespace SyncSettingsSection;
  Input input;
  input.language = en;
  input.now = Date(kNow);
  input.timeZone = TimeZone::utc();
  // Nothing but language, clock and zone is set, so these checks fix the defaults: easing and sync
  // are both off, and with sync off there is no button to sync now.
  auto m = model(input);
  EXPECT_FALSE(m.nextSyncTime.has_value()) << "no plan: the row is left out";
  EXPECT_FALSE(m.easingOn);
  EXPECT_FALSE(m.showsSyncNow);
  EXPECT_EQ(m.statusText, "Off");

  struct Case {
    const char* name;
    UsageRefreshScheduleReason reason;
    ResolvedAppLanguage language;
    std::optional<std::string> badge;
  };
  // The badge follows the reason, not the plan's interval: each plan below has an interval of 300
  // seconds, yet a backoff of 3600 reads "Eased to 1 hour". A regular plan has no badge.
  const Case cases[] = {
      {"regular", UsageRefreshScheduleReason::regular(), en, std::nullopt},
      {"eased to an hour", UsageRefreshScheduleReason::adaptiveBackoff(3600), en, "Eased to 1 hour"},
      {"eased, Korean", UsageRefreshScheduleReason::adaptiveBackoff(3600), ko, "완화 1시간"},
      {"moved up", UsageRefreshScheduleReason::resetPullForward(Date(kNow)), en, "Moved up after reset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input.language = c.language;
    // 300 seconds after 22:13:20 is 22:18:20, shown as "22:18" without the seconds.
    input.nextRefreshPlan = UsageRefreshPlan{Date(kNow + 300), 300, c.reason};
    m = model(input);
    // On the 24-hour clock of the popover and of "last checked", in either language.
    EXPECT_EQ(m.nextSyncTime, std::optional<std::string>("22:18"));
    EXPECT_EQ(m.nextSyncBadge, c.badge);
  }

  input.language = en;
  input.isRefreshingCodex = true;
  EXPECT_TRUE(model(input).listUpdatedSpinner);
  // The first flag is cleared before the provider set is filled, so each of the two sources has to
  // turn the spinner on by itself.
  input.isRefreshingCodex = false;
  input.refreshingProviders = {AIProvider::google};
  EXPECT_TRUE(model(input).listUpdatedSpinner);

  input.iCloudSyncEnabled = true;
  // While a sync runs the button stays visible but cannot be pressed, and the status has its own
  // spinner. Once the sync is idle the button can be pressed again.
  input.isSyncingCloud = true;
  input.cloudSyncStatus = CloudSyncStatus::syncing();
  m = model(input);
  EXPECT_TRUE(m.showsSyncNow);
  EXPECT_FALSE(m.syncNowEnabled);
  EXPECT_TRUE(m.statusSpinner);
  EXPECT_EQ(m.statusText, "Syncing…");
  input.isSyncingCloud = false;
  input.cloudSyncStatus = CloudSyncStatus::idle();
  input.adaptiveRefreshBackoffEnabled = true;
  m = model(input);
  EXPECT_TRUE(m.syncNowEnabled);
  EXPECT_EQ(m.statusText, "Ready to sync");
  EXPECT_TRUE(m.easingOn);
}

// The automatic limit checks and sync between machines share the section; their rows are named
// apart in both languages, so that a person can tell the one schedule from the other.
TEST(SyncSettingsSectionTest, LimitChecksAndDeviceSyncAreNamedApart) {
  using namespace SyncSettingsSection;
  struct Case {
    ResolvedAppLanguage language;
    const char* checkWord;
    const char* syncWord;
  };
  // The English words lack their first letter so that the case-sensitive find() matches both
  // "Check" and "check", and both "Sync" and "sync".
  for (const Case& c : {Case{en, "heck", "ync"}, Case{ko, "조회", "동기화"}}) {
    SCOPED_TRACE(c.checkWord);
    Input input;
    input.language = c.language;
    input.iCloudSyncEnabled = true;
    const Model m = model(input);
    // The test goes both ways: a label must hold its own word and must not hold the other one, so
    // a text that mentions both fails too.
    for (const std::string& check : {m.intervalLabel, m.nextSyncLabel}) {
      EXPECT_NE(check.find(c.checkWord), std::string::npos) << check;
      EXPECT_EQ(check.find(c.syncWord), std::string::npos) << check;
    }
    for (const std::string& sync : {m.iCloudTitle, m.statusLabel, m.syncNowTitle}) {
      EXPECT_NE(sync.find(c.syncWord), std::string::npos) << sync;
      EXPECT_EQ(sync.find(c.checkWord), std::string::npos) << sync;
    }
  }
}

// Without a server the embedded database carries nothing between computers: the footer must not
// promise a merge across them, and must say where the copy stays.
TEST(SyncSettingsSectionTest, TheFooterSaysWhereSyncKeepsItsCopy) {
  using namespace SyncSettingsSection;
  struct Case {
    const char* name;
    ResolvedAppLanguage language;
    bool serverConfigured;
    const char* says;
    const char* neverSays;
  };
  // The phrases are set against each other: "across your computers" is part of what the footer
  // says with a server and is forbidden without one, and "this computer only" is the reverse. A
  // footer that kept both statements would fail.
  const Case cases[] = {
      {"a server, English", en, true, "merges limits, cycle history, and alerts across your computers",
       "this computer only"},
      {"a server, Korean", ko, true, "여러 컴퓨터 간 한도·주기 이력·알림을 병합", "이 컴퓨터의 내장"},
      {"no server, English", en, false, "on this computer only", "across your computers"},
      {"no server, Korean", ko, false, "이 컴퓨터의 내장 SQLite 데이터베이스에만 보관", "병합하며"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input input;
    input.language = c.language;
    input.iCloudSyncEnabled = true;
    // The Input holds the opposite of the case's flag: no server means that the copy stays on this
    // computer.
    input.syncThisComputerOnly = !c.serverConfigured;
    const Model m = model(input);
    EXPECT_NE(m.footer.find(c.says), std::string::npos) << m.footer;
    EXPECT_EQ(m.footer.find(c.neverSays), std::string::npos) << m.footer;
  }
}

TEST(NotificationSettingsSectionTest, BadgeAndNextDayAcrossTheDay) {
  using namespace NotificationSettingsSection;
  const Calendar utc(TimeZone::utc());
  // Minutes and hours are added to this midnight as plain seconds. That gives the wanted time of
  // day because UTC has no clock changes; 23:00 is 82800 seconds later.
  const Date midnight = *utc.date(2024, 3, 1, 0, 0, 0);
  const auto at = [&](int hour, int minute) { return midnight.addingTimeInterval(hour * 3600.0 + minute * 60.0); };
  struct Case {
    const char* name;
    NotificationScheduleSettings schedule;
    Date now;
    std::optional<std::string> badge;
    bool nextDay;
  };
  // A schedule is the switch, then start and end in minutes after midnight: 540 is 9:00, 1320 is
  // 22:00. The start belongs to the span and the end does not, so 9:00 is allowed and 22:00 is
  // quiet. With 1320 to 540 the span passes midnight: 23:00 (1380) is inside, noon (720) outside.
  // Equal ends mean the whole day and no next-day text.
  const Case cases[] = {
      {"span across midnight, late evening", {true, 1320, 540}, at(23, 0), "Allowed now", true},
      {"span across midnight, noon", {true, 1320, 540}, at(12, 0), "Quiet now", true},
      {"equal ends allow every time", {true, 600, 600}, at(3, 0), "Allowed now", false},
      {"the end minute itself is quiet", {true, 540, 1320}, at(22, 0), "Quiet now", false},
      {"the start minute is allowed", {true, 540, 1320}, at(9, 0), "Allowed now", false},
      {"not restricted: no badge", {false, 1320, 540}, at(12, 0), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input input;
    input.language = en;
    input.calendar = utc;
    input.now = c.now;
    input.notificationScheduleSettings = c.schedule;
    const auto m = model(input);
    EXPECT_EQ(m.badge, c.badge);
    // The text depends on the schedule and not on the time of day: it is there at noon as well as
    // at 23:00 when the end lies before the start. With the restriction off it is left out, even
    // for 1320 to 540.
    EXPECT_EQ(m.nextDayText.has_value(), c.nextDay);
  }
}

TEST(NotificationSettingsSectionTest, WritesPassAllThreeValuesWithDefaultsWhenNothingIsStored) {
  using namespace NotificationSettingsSection;
  const Calendar utc(TimeZone::utc());
  Input input;
  input.calendar = utc;
  input.now = *utc.date(2024, 3, 1, 15, 0, 0);
  auto m = model(input);
  EXPECT_FALSE(m.restrictOn);
  EXPECT_FALSE(m.badge.has_value());
  // With nothing stored the pickers show 9:00 and 22:00 on the day of input.now, so the defaults
  // are 540 and 1320 minutes.
  EXPECT_EQ(m.startDate, *utc.date(2024, 3, 1, 9, 0, 0));
  EXPECT_EQ(m.endDate, *utc.date(2024, 3, 1, 22, 0, 0));

  std::vector<std::tuple<bool, std::int64_t, std::int64_t>> calls;
  Actions actions;
  actions.setNotificationHours = [&](bool r, std::int64_t s, std::int64_t e) { calls.emplace_back(r, s, e); };
  // No schedule is stored at this point, so the write has to fill in both default ends itself.
  setRestricted(input, actions, true);
  input.notificationScheduleSettings = NotificationScheduleSettings(true, 540, 1320);
  // 7:30:45 becomes 7 × 60 + 30 = 450; the seconds are dropped.
  pickStart(input, actions, *utc.date(2020, 7, 9, 7, 30, 45));  // the picked day is ignored
  // 23:15 becomes 1395. The start passed along is still 540, not the 450 just picked, because a
  // pick only calls the action and leaves the Input as it was; a new start counts once it comes
  // back in the stored settings.
  pickEnd(input, actions, *utc.date(2024, 3, 1, 23, 15, 0));
  EXPECT_EQ(calls, (std::vector<std::tuple<bool, std::int64_t, std::int64_t>>{
                       {true, 540, 1320}, {true, 450, 1320}, {true, 540, 1395}}));
}

TEST(NotificationSettingsSectionTest, PermissionRowOnlyWhenDenied) {
  using namespace NotificationSettingsSection;
  // Each status other than denied is tried on a new Input, so nothing carries over from one pass
  // to the next.
  for (auto status : {NotificationAuthorizationStatus::notDetermined, NotificationAuthorizationStatus::authorized,
                      NotificationAuthorizationStatus::provisional, NotificationAuthorizationStatus::ephemeral}) {
    Input input;
    input.notificationStatus = status;
    EXPECT_FALSE(model(input).showsPermissionRow);
  }
  Input input;
  EXPECT_FALSE(model(input).showsPermissionRow) << "not read yet";
  input.notificationStatus = NotificationAuthorizationStatus::denied;
  input.language = ko;
  const auto m = model(input);
  EXPECT_TRUE(m.showsPermissionRow);
  EXPECT_EQ(m.permissionText, "데스크톱 알림 서비스를 사용할 수 없음");
  EXPECT_EQ(m.openSettingsTitle, "데스크톱 설정 열기");
}

}  // namespace
}  // namespace settings_sections_test
}  // namespace brelt
