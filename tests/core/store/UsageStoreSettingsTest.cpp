/*
 * Runs the store's setters and status calls against real files and compares the state in memory,
 * the state read back from disk and the published snapshot. To learn whether a call wrote a file,
 * a test marks that file first and asks afterwards, so a mark must be set anew once a write has
 * been seen. Failing writes are brought about by putting a plain file where the data folder
 * belongs. The tests also cover the limits on stored lists and on the size of the state file, and
 * what a failed write leaves in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "StoreTestSupport.h"

namespace brelt::testing {
namespace usage_store_settings_test {
namespace {

using UsageStoreSettingsTest = StoreTest;

// Differs from kT0, so a stamp taken from the clock at the time of a setter cannot be mistaken for
// one made at kT0.
const Date kStampTime = kT0.addingTimeInterval(42);

// Runs one table of setters through the same steps. A new setter needs a row with its call, the
// stored form and the stamp key it leaves.
TEST_F(UsageStoreSettingsTest, SettersStoreTheirFormAndStamp) {
  struct Case {
    const char* name;
    std::function<Result<Ok, UsageStoreError>(StoreSettings&)> set;
    // Applied twice, to the state in memory and to the one read back from disk, so it must depend
    // on nothing but its argument.
    std::function<void(const AppPrivateState&)> check;
    // Key expected in settingsUpdatedAt, or nullopt for a setting that leaves no stamp, as
    // language and cloud sync do.
    std::optional<std::string> stamp;
  };
  // The rows capture both alert settings by reference, so these must stay alive and unchanged
  // until the loop has ended.
  UnderuseAlertSettings underuse;
  underuse.google.enabled = true;
  OveruseAlertSettings overuse;
  overuse.openai.minUsedPercent = 90;
  const Case cases[] = {
      {"refresh interval", [](auto& s) { return s.setRefreshInterval(UsageRefreshInterval::thirtyMinutes); },
       [](const auto& st) { EXPECT_EQ(st.refreshIntervalMinutes, 30); }, "refreshInterval"},
      {"back-off", [](auto& s) { return s.setAdaptiveRefreshBackoffEnabled(true); },
       [](const auto& st) { EXPECT_EQ(st.adaptiveRefreshBackoffEnabled, true); }, "adaptiveRefreshBackoff"},
      {"colour style", [](auto& s) { return s.setProviderColorStyle(ProviderColorStyle::outline); },
       [](const auto& st) { EXPECT_EQ(st.providerColorStyleID, "outline"); }, "providerColorStyle"},
      {"language", [](auto& s) { return s.setAppLanguage(AppLanguage::en); },
       [](const auto& st) { EXPECT_EQ(st.appLanguageID, "en"); }, std::nullopt},
      {"cloud sync", [](auto& s) { return s.setICloudSyncEnabled(true); },
       [](const auto& st) { EXPECT_EQ(st.iCloudSyncEnabled, true); }, std::nullopt},
      {"appearance", [](auto& s) { return s.setAppAppearance(AppAppearance::light); },
       [](const auto& st) { EXPECT_EQ(st.appAppearanceID, "light"); }, "appAppearance"},
      {"order of only Google", [](auto& s) { return s.setProviderOrder({AIProvider::google}); },
       [](const auto& st) {
         // A partial order is completed: Google comes first as asked, and the providers not named
         // follow it.
         EXPECT_EQ(st.providerOrderIDs, (std::vector<std::string>{"google", "openai", "anthropic"}));
       },
       "providerOrder"},
      {"enabled set",
       [](auto& s) {
         // Given as Google, OpenAI but stored as OpenAI, Google: the stored list does not follow
         // the order of the argument.
         return s.setEnabledProviders({AIProvider::google, AIProvider::openai});
       },
       [](const auto& st) {
         EXPECT_EQ(st.enabledProviderIDs, (std::vector<std::string>{"openai", "google"}));
       },
       "enabledProviders"},
      {"display groups",
       [](auto& s) { return s.setAntigravityDisplayGroups(MenuBarAntigravityGroups::geminiAndClaudeGPT); },
       [](const auto& st) { EXPECT_EQ(st.antigravityDisplayGroupsID, "geminiAndClaudeGPT"); },
       "antigravityDisplayGroups"},
      {"value basis", [](auto& s) { return s.setUsageValueBasis(UsageValueBasis::used); },
       [](const auto& st) { EXPECT_EQ(st.usageValueBasisID, "used"); }, "usageValueBasis"},
      {"under-use alerts", [&](auto& s) { return s.setUnderuseAlertSettings(underuse); },
       [&](const auto& st) { EXPECT_EQ(st.underuseAlertSettings, underuse); }, "underuseAlerts"},
      {"over-use alerts", [&](auto& s) { return s.setOveruseAlertSettings(overuse); },
       [&](const auto& st) { EXPECT_EQ(st.overuseAlertSettings, overuse); }, "overuseAlerts"},
      {"hours stored as given", [](auto& s) { return s.setNotificationSchedule(true, -60, 1500); },
       [](const auto& st) {
         ASSERT_TRUE(st.notificationScheduleSettings);
         EXPECT_TRUE(st.notificationScheduleSettings->restrictToAllowedHours);
         // Both values lie outside the minutes of a day, 0 to 1439, and must come back without
         // being clamped or wrapped.
         EXPECT_EQ(st.notificationScheduleSettings->startMinutesFromMidnight, -60);
         EXPECT_EQ(st.notificationScheduleSettings->endMinutesFromMidnight, 1500);
       },
       "notificationSchedule"},
  };
  // The setters take no time argument, so the clock is what decides the stamp.
  clock_.set(kStampTime);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without a state file. Otherwise stamps of earlier rows would still be there
    // and the comparison with a map of one entry would fail.
    std::filesystem::remove_all(support());
    auto& store = open();
    // Marked after opening, so that a write is put down to the setter and not to the start.
    markWithSentinel(supportSnapshot());
    ASSERT_TRUE(c.set(store.settings()));
    c.check(store.state());
    const auto written = stateOnDisk();
    c.check(written);
    if (c.stamp) {
      // Compares the whole map, so a setter that also stamped some other setting would fail here.
      EXPECT_EQ(written.settingsUpdatedAt, (std::map<std::string, Date>{{*c.stamp, kStampTime}}));
    } else {
      EXPECT_FALSE(written.settingsUpdatedAt);
    }
    // Changing a setting saves the state but does not publish the snapshot in the data folder.
    EXPECT_FALSE(writtenSinceMark(supportSnapshot()));
  }
}

// A setter whose write fails must undo both the value and its stamp in memory, so that memory does
// not run ahead of the disk.
TEST_F(UsageStoreSettingsTest, FailedWriteRestoresValueAndStamps) {
  auto& store = open();
  clock_.set(kT0);
  // Gives the rollback something to return to: the value dark with a stamp of kT0, both already
  // saved.
  ASSERT_TRUE(store.settings().setAppAppearance(AppAppearance::dark));
  const auto before = store.state();

  // With a plain file in place of the folder, a path below it fails with ENOTDIR. This holds for
  // root too, which would ignore missing permissions.
  std::filesystem::rename(support(), home_.home() / "moved");
  writeFile(support(), "a file where the folder was");
  // The clock moves on so that a stamp left behind by the failed setter would differ from the one
  // in `before`.
  clock_.set(kStampTime);
  auto failed = store.settings().setAppAppearance(AppAppearance::light);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().fileError()->posixError, ENOTDIR);
  // Everything is as before but the log entry that tells of the failed write.
  auto withoutLog = [](AppPrivateState state) {
    // The failure entry is taken out of a copy, so the store's own log stays intact for the count
    // at the end.
    std::erase_if(state.diagnosticLogs,
                  [](const DiagnosticLogEntry& e) { return e.code == StateFile::stateWriteFailedCode; });
    return state;
  };
  EXPECT_EQ(withoutLog(store.state()), before);
  // This setting had no earlier value, so the rollback has to return it to unset and leave no new
  // stamp.
  EXPECT_FALSE(store.settings().setRefreshInterval(UsageRefreshInterval::oneHour));
  EXPECT_EQ(withoutLog(store.state()), before);
  // Two writes failed, yet the log grew by one entry: a failure that persists is not logged again.
  EXPECT_EQ(store.state().diagnosticLogs.size(), before.diagnosticLogs.size() + 1);
}

// An empty set counts as success but is ignored. No value or stamp is stored and no state file
// comes into being, so opening the store has not made one either.
TEST_F(UsageStoreSettingsTest, EmptyEnabledSetChangesNothing) {
  auto& store = open();
  ASSERT_TRUE(store.settings().setEnabledProviders({}));
  EXPECT_FALSE(store.state().enabledProviderIDs);
  EXPECT_FALSE(store.state().settingsUpdatedAt);
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
}

TEST_F(UsageStoreSettingsTest, LegacyAdoption) {
  auto& store = open();
  // The star reads the value of a successful result: false means nothing was adopted, which is
  // different from an error.
  EXPECT_FALSE(*store.settings().adoptLegacyAntigravityDisplayGroups(std::string("gemini")));
  EXPECT_FALSE(*store.settings().adoptLegacyAntigravityDisplayGroups(std::nullopt));
  EXPECT_FALSE(store.state().antigravityDisplayGroupsID);
  EXPECT_TRUE(*store.settings().adoptLegacyAntigravityDisplayGroups(std::string("claudeGPT")));
  EXPECT_EQ(stateOnDisk().antigravityDisplayGroupsID, "claudeGPT");
  EXPECT_TRUE(stateOnDisk().settingsUpdatedAt->contains("antigravityDisplayGroups"));
  // Once a value is stored, a legacy one no longer replaces it.
  EXPECT_FALSE(*store.settings().adoptLegacyAntigravityDisplayGroups(std::string("geminiAndClaudeGPT")));
  EXPECT_EQ(store.state().antigravityDisplayGroupsID, "claudeGPT");

  EXPECT_FALSE(*store.settings().adoptLegacyUsageValueBasis(std::string("remaining")));
  // The refused "remaining" left the field empty, so "used" can still be adopted. Offering it a
  // second time gives false, even though the value is the same.
  EXPECT_TRUE(*store.settings().adoptLegacyUsageValueBasis(std::string("used")));
  EXPECT_FALSE(*store.settings().adoptLegacyUsageValueBasis(std::string("used")));
  EXPECT_EQ(stateOnDisk().usageValueBasisID, "used");

  // A failed write adopts nothing.
  std::filesystem::remove_all(support());
  auto& fresh = open();
  writeFile(support(), "in the way");
  auto failed = fresh.settings().adoptLegacyUsageValueBasis(std::string("used"));
  // Here the result itself is an error, not a successful false as above, so a caller can tell a
  // failed write from nothing to adopt.
  EXPECT_FALSE(failed);
  EXPECT_FALSE(fresh.state().usageValueBasisID);
}

TEST_F(UsageStoreSettingsTest, NotifiedKeys) {
  auto& store = open();
  ASSERT_TRUE(store.status().markUnderuseCyclesNotified({"b"}));
  ASSERT_TRUE(store.status().markUnderuseCyclesNotified({"a", "a", "b"}));
  // Keys keep the order of their first arrival. After "b", the call with "a", "a", "b" adds a
  // single "a", giving "b", "a".
  EXPECT_EQ(stateOnDisk().notifiedUnderuseCycleKeys, (std::vector<std::string>{"b", "a"}));

  markWithSentinel(stateFile());
  // Keys already known and an empty list both succeed without touching the file.
  ASSERT_TRUE(store.status().markUnderuseCyclesNotified({"b"}));
  ASSERT_TRUE(store.status().markUnderuseCyclesNotified({}));
  EXPECT_FALSE(writtenSinceMark(stateFile()));

  std::vector<std::string> many;
  // One key more than the list holds: k0 to k200 are 201 keys, the oldest is dropped, and k1 to
  // k200 remain.
  for (int i = 0; i < 201; ++i) many.push_back("k" + std::to_string(i));
  ASSERT_TRUE(store.status().markOveruseCyclesNotified(many));
  const auto& keys = *store.state().notifiedOveruseCycleKeys;
  ASSERT_EQ(keys.size(), 200u);
  EXPECT_EQ(keys.front(), "k1");
  EXPECT_EQ(keys.back(), "k200");
  // The under-use and over-use keys are separate lists, so filling one pushes nothing out of the
  // other.
  EXPECT_EQ(store.state().notifiedUnderuseCycleKeys->size(), 2u);
}

TEST_F(UsageStoreSettingsTest, PendingEventsKeepTheNewest20AndLogEachOne) {
  auto& store = open();
  for (int i = 0; i < 21; ++i) {
    PendingUnlinkedEvent event;
    event.id = "event-" + std::to_string(i);
    event.envelope.eventId = event.id;
    // Even numbers go to Claude and odd ones to Antigravity: of 0 to 20, that is 11 and 10 events.
    event.envelope.provider = i % 2 == 0 ? BridgeProvider::claude : BridgeProvider::antigravity;
    event.reason = std::string(PendingUnlinkedEvent::noMatchingAccountReason);
    ASSERT_TRUE(store.status().addPendingUnlinkedEvent(event, kT0));
  }
  const auto written = stateOnDisk();
  ASSERT_EQ(written.pendingUnlinkedEvents.size(), 20u);
  // The 21st event pushed out the oldest, event-0.
  EXPECT_EQ(written.pendingUnlinkedEvents.front().id, "event-1");
  // Each event is logged; repeats of a provider's code are counted on its entry.
  ASSERT_EQ(written.diagnosticLogs.size(), 2u);
  EXPECT_EQ(written.diagnosticLogs[0].code, "pending_unlinked_event");
  EXPECT_EQ(written.diagnosticLogs[0].provider, AIProvider::anthropic);
  // The counts add up to 21 although 20 events are kept, because dropping an event does not lower
  // the count in the log.
  EXPECT_EQ(written.diagnosticLogs[0].occurrences(), 11);
  EXPECT_EQ(written.diagnosticLogs[1].provider, AIProvider::google);
  EXPECT_EQ(written.diagnosticLogs[1].occurrences(), 10);

  markWithSentinel(stateFile());
  // Removing an id that is not in the list is a success and causes no write.
  ASSERT_TRUE(store.status().removePendingUnlinkedEvent("event-0"));  // already pushed out
  EXPECT_FALSE(writtenSinceMark(stateFile()));
  ASSERT_TRUE(store.status().removePendingUnlinkedEvent("event-5"));
  EXPECT_EQ(stateOnDisk().pendingUnlinkedEvents.size(), 19u);
}

TEST_F(UsageStoreSettingsTest, LargeWaitingEventsNeverMakeAFileTheNextStartRefuses) {
  // Twenty events of about 515 KB each would make a 10 MB file; a start reads at most 4 MiB.
  auto& store = open();
  // One ordinary reading, used at the end to show that trimming gives up waiting events and not
  // observations.
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(35, kT0, kT0.addingTimeInterval(3600))}, kT0));
  for (int i = 0; i < 20; ++i) {
    PendingUnlinkedEvent event;
    event.id = "event-" + std::to_string(i);
    event.envelope.eventId = event.id;
    event.envelope.provider = BridgeProvider::claude;
    BridgeObservationItem item;
    item.bucketId = "plan-all-models";
    item.windowKey = "five_hour";
    // Eight such texts take 4,120,000 bytes and nine take 4,635,000, so no more than eight fit
    // into 4 MiB (4,194,304 bytes).
    item.providerStatus = std::string(515'000, 'x');
    event.envelope.items.push_back(item);
    event.reason = std::string(PendingUnlinkedEvent::noMatchingAccountReason);
    ASSERT_TRUE(store.status().addPendingUnlinkedEvent(event, kT0));
    // Checked after every event, since the store could be closed after any of them and the file
    // must be readable then too.
    ASSERT_LE(std::filesystem::file_size(stateFile()), static_cast<std::uintmax_t>(StateFile::kMaxBytes));
  }
  const AppPrivateState before = store.state();
  ASSERT_FALSE(before.pendingUnlinkedEvents.empty());
  EXPECT_LT(before.pendingUnlinkedEvents.size(), 20u);
  EXPECT_EQ(before.pendingUnlinkedEvents.back().id, "event-19") << "the newest are kept";
  // Dropping events to fit the limit leaves a diagnostic entry, so the loss can be seen.
  EXPECT_TRUE(std::any_of(before.diagnosticLogs.begin(), before.diagnosticLogs.end(),
                          [](const auto& d) { return d.code == StateFile::stateTrimmedCode; }));

  auto& reopened = open();
  // Equality shows that trimming was applied to the state in memory as well as to the file.
  EXPECT_EQ(reopened.state(), before);
  EXPECT_EQ(reopened.state().observations.size(), 1u);
}

// Failures and sign-in states follow two separate rules: a changed state republishes the snapshot,
// while a diagnostic code causes a log entry and a write of the state file. The two files are
// therefore marked and checked apart.
TEST_F(UsageStoreSettingsTest, FailuresAndSignInStates) {
  auto& store = open();
  ASSERT_TRUE(store.save(kT0));
  markWithSentinel(stateFile());
  markWithSentinel(supportSnapshot());

  // Nothing stored, nothing given: nothing happens.
  ASSERT_TRUE(store.status().setFailure(std::nullopt, AIProvider::anthropic, std::nullopt, kT0));
  EXPECT_FALSE(writtenSinceMark(supportSnapshot()));

  // A new failure without a code: republished, nothing logged or written.
  const ProviderFailureInfo failure{kT0, std::string("claude_usage_timeout")};
  ASSERT_TRUE(store.status().setFailure(failure, AIProvider::anthropic, std::nullopt, kT0));
  EXPECT_TRUE(writtenSinceMark(supportSnapshot()));
  // The snapshot lists OpenAI, Anthropic and Google in that order, so index 1 is Anthropic and
  // index 2 below is Google.
  EXPECT_EQ(snapshotOnDisk(supportSnapshot()).providers[1].rows[0].failureCode, "claude_usage_timeout");
  EXPECT_FALSE(writtenSinceMark(stateFile()));
  EXPECT_TRUE(store.state().diagnosticLogs.empty());

  // The same failure with a code: logged and written, not republished.
  markWithSentinel(supportSnapshot());
  ASSERT_TRUE(store.status().setFailure(failure, AIProvider::anthropic, std::string("claude_usage_timeout"), kT0));
  EXPECT_FALSE(writtenSinceMark(supportSnapshot()));
  ASSERT_EQ(stateOnDisk().diagnosticLogs.size(), 1u);
  EXPECT_EQ(stateOnDisk().diagnosticLogs[0].provider, AIProvider::anthropic);

  // Cleared: republished without the failure.
  ASSERT_TRUE(store.status().setFailure(std::nullopt, AIProvider::anthropic, std::nullopt, kT0));
  EXPECT_FALSE(store.status().failureMeta().contains(AIProvider::anthropic));
  EXPECT_FALSE(snapshotOnDisk(supportSnapshot()).providers[1].rows[0].failureCode);

  markWithSentinel(supportSnapshot());
  ASSERT_TRUE(store.status().setAuthState(ProviderAuthState::loggedOut(), AIProvider::google, kT0));
  // Nothing of the account was ever read: it is asked to sign in, not to sign in again.
  EXPECT_EQ(snapshotOnDisk(supportSnapshot()).providers[2].authNotice, "Not signed in");
  // The first call rewrote the snapshot, so it is marked again before the same state is set a
  // second time.
  markWithSentinel(supportSnapshot());
  ASSERT_TRUE(store.status().setAuthState(ProviderAuthState::loggedOut(), AIProvider::google, kT0));
  EXPECT_FALSE(writtenSinceMark(supportSnapshot()));
}

TEST_F(UsageStoreSettingsTest, ExecutablePaths) {
  auto& store = open();
  // Surrounding spaces and the line end are trimmed before the path is stored.
  ASSERT_TRUE(store.status().setExecutablePath(std::string("  /opt/codex/bin/codex\n"), AIProvider::openai));
  ASSERT_TRUE(store.status().setExecutablePath(std::string("/usr/local/bin/agy"), AIProvider::google));
  EXPECT_EQ(stateOnDisk().codexExecutablePath, "/opt/codex/bin/codex");
  EXPECT_EQ(stateOnDisk().antigravityExecutablePath, "/usr/local/bin/agy");
  // A path that is blank after trimming clears the stored one.
  ASSERT_TRUE(store.status().setExecutablePath(std::string("   "), AIProvider::openai));
  EXPECT_FALSE(stateOnDisk().codexExecutablePath);
  EXPECT_FALSE(stateOnDisk().claudeExecutablePath);

  std::filesystem::remove_all(support());
  writeFile(support(), "in the way");
  // Unlike the setters in FailedWriteRestoresValueAndStamps, this call reports the failure but
  // does not roll back the value.
  EXPECT_FALSE(store.status().setExecutablePath(std::string("/bin/claude"), AIProvider::anthropic));
  EXPECT_EQ(store.state().claudeExecutablePath, "/bin/claude");  // kept for the next write
}

TEST_F(UsageStoreSettingsTest, UnsavedChangesUntilTheStateIsWritten) {
  auto& store = open();
  EXPECT_FALSE(store.stateFile().hasUnsavedChanges());
  // A batch holds the write back until its body has returned, so the change counts as unsaved
  // inside and as saved afterwards.
  ASSERT_TRUE(store.performBatch(kT0, true, [&]() -> Result<Ok, UsageStoreError> {
    auto r = store.status().recordDiagnostic(std::nullopt, "x", kT0);
    EXPECT_TRUE(store.stateFile().hasUnsavedChanges());
    return r;
  }));
  EXPECT_FALSE(store.stateFile().hasUnsavedChanges());

  std::filesystem::rename(support(), home_.home() / "kept");
  writeFile(support(), "in the way");
  // Outside a batch the write is tried at once. When it fails, the change stays marked as unsaved.
  EXPECT_FALSE(store.status().recordDiagnostic(std::nullopt, "y", kT0));
  EXPECT_TRUE(store.stateFile().hasUnsavedChanges());
  std::filesystem::remove(support());
  // The old folder is still set aside under "kept", so this save has to create the data folder
  // anew and write the whole state from memory.
  ASSERT_TRUE(store.persistPrivateState());
  EXPECT_FALSE(store.stateFile().hasUnsavedChanges());
}

}  // namespace
}  // namespace usage_store_settings_test
}  // namespace brelt::testing
