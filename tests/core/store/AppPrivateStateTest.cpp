/*
 * Checks the app's private state document, from JSON decoding and its accessors to the part of it
 * that is shared through SyncState. Optional fields stay absent after decoding, and the accessors
 * supply defaults or replace unusable values when asked. The sync tests build a SyncState from a
 * private state, alter one side, then apply or compare it, which shows which fields travel and
 * which stay local. Settings travel with a time stamp looked up in settingsUpdatedAt. Taking a
 * record with takenFrom empties the lists of its source, so a copy for comparison has to be made
 * first.
 */
#include <gtest/gtest.h>

#include "core/store/AppPrivateState.h"
#include "core/store/SyncState.h"

namespace brelt {
namespace app_private_state_test {
namespace {

// The smallest document that decodes: six required keys, with everything else left out. Other
// tests add to it or remove from it.
constexpr std::string_view kRequiredOnly =
    R"({"schemaVersion":1,"accounts":[],"activeAccountKeys":{},"observations":[],"pendingUnlinkedEvents":[],"diagnosticLogs":[]})";

/// The required-only document with `keys` (the inside of an object) set over it.
AppPrivateState decodeWith(const std::string& keys) {
  auto doc = json::parse(kRequiredOnly).value();
  // A key already in the base document is replaced, which is how a case can supply its own
  // activeAccountKeys in place of the empty object.
  doc.update(json::parse("{" + keys + "}").value());
  return json::decodeFrom<AppPrivateState>(doc).value();
}

TEST(AppPrivateStateTest, RequiredKeysAloneGiveEveryDefault) {
  const auto s = json::decode<AppPrivateState>(kRequiredOnly).value();
  EXPECT_EQ(s.refreshInterval(), UsageRefreshInterval::fiveMinutes);
  EXPECT_FALSE(s.adaptiveRefreshBackoffEnabled.value_or(false));
  EXPECT_EQ(s.providerColorStyle(), ProviderColorStyle::background);
  EXPECT_EQ(s.appAppearance(), AppAppearance::system);
  EXPECT_EQ(s.appLanguage(), AppLanguage::system);
  EXPECT_FALSE(s.iCloudSyncEnabled.value_or(false));
  EXPECT_EQ(s.providerOrder(),
            (std::vector<AIProvider>{AIProvider::openai, AIProvider::anthropic, AIProvider::google}));
  EXPECT_EQ(s.enabledProviders().size(), 3u);
  EXPECT_EQ(s.antigravityDisplayGroups(), MenuBarAntigravityGroups::gemini);
  EXPECT_EQ(s.usageValueBasis(), UsageValueBasis::remaining);
  EXPECT_TRUE(s.completedCyclesOrEmpty().empty());
  EXPECT_TRUE(s.dailyUsageRecordsOrEmpty().empty());
  EXPECT_EQ(s.effectiveUnderuseAlertSettings(), UnderuseAlertSettings{});
  // The alert defaults are held for each provider separately, so the checks here and below sample
  // different providers.
  EXPECT_EQ(s.effectiveOveruseAlertSettings().anthropic.minUsedPercent, 70);
  EXPECT_EQ(s.effectiveOveruseAlertSettings().google.fiveHourMinRemainingMinutes, 180);
  EXPECT_EQ(s.effectiveUnderuseAlertSettings().openai.fiveHourLeadMinutes, 60);
  // Minutes counted from midnight: 540 is 9 * 60, or 09:00, and 1320 is 22 * 60, or 22:00.
  EXPECT_EQ(s.effectiveNotificationSchedule().startMinutesFromMidnight, 540);
  EXPECT_EQ(s.effectiveNotificationSchedule().endMinutesFromMidnight, 1320);
  // Nothing is filled in on reading.
  EXPECT_FALSE(s.refreshIntervalMinutes);
  EXPECT_FALSE(s.completedCycles);
}

TEST(AppPrivateStateTest, MissingOrMistypedRequiredKeyFailsTheDocument) {
  for (const char* key :
       {"schemaVersion", "accounts", "activeAccountKeys", "observations", "pendingUnlinkedEvents", "diagnosticLogs"}) {
    SCOPED_TRACE(key);
    auto value = json::parse(kRequiredOnly).value();
    value.erase(key);
    EXPECT_FALSE(json::decode<AppPrivateState>(json::dump(value).value()));
  }
  // Here accounts is an object where a list is required. The key is present, so this covers the
  // type check and not the missing-key check.
  EXPECT_FALSE(json::decode<AppPrivateState>(
      R"({"schemaVersion":1,"accounts":{},"activeAccountKeys":{},"observations":[],"pendingUnlinkedEvents":[],"diagnosticLogs":[]})"));
  // Position 1 is just after the opening brace, so the text stays valid JSON. An optional key of
  // the wrong type fails the whole document; it does not fall back to its default as an
  // unsupported number such as 7 does.
  EXPECT_FALSE(json::decode<AppPrivateState>(std::string(kRequiredOnly).insert(1, R"("refreshIntervalMinutes":"5",)")));
}

TEST(AppPrivateStateTest, Accessors) {
  struct Case {
    const char* name;
    std::string keys;
    std::function<void(const AppPrivateState&)> check;
  };
  // Values that decode but are not recognised fall back in the accessor. Ids are matched with
  // their case, so "Dark" gives the system appearance and "Outline" gives background. An enabled
  // list that is empty, or has only unknown ids, counts as all three providers.
  const Case cases[] = {
      {"interval 7 is five minutes", R"("refreshIntervalMinutes":7)",
       [](const auto& s) { EXPECT_EQ(s.refreshInterval(), UsageRefreshInterval::fiveMinutes); }},
      {"interval 60 is one hour", R"("refreshIntervalMinutes":60)",
       [](const auto& s) { EXPECT_EQ(s.refreshInterval(), UsageRefreshInterval::oneHour); }},
      {"appearance in the wrong case", R"("appAppearanceID":"Dark")",
       [](const auto& s) { EXPECT_EQ(s.appAppearance(), AppAppearance::system); }},
      {"outline", R"("providerColorStyleID":"outline")",
       [](const auto& s) { EXPECT_EQ(s.providerColorStyle(), ProviderColorStyle::outline); }},
      {"anything else is background", R"("providerColorStyleID":"Outline")",
       [](const auto& s) { EXPECT_EQ(s.providerColorStyle(), ProviderColorStyle::background); }},
      {"empty enabled list is all", R"("enabledProviderIDs":[])",
       [](const auto& s) { EXPECT_EQ(s.enabledProviders().size(), 3u); }},
      {"unknown enabled ids are all", R"("enabledProviderIDs":["x"])",
       [](const auto& s) { EXPECT_EQ(s.enabledProviders().size(), 3u); }},
      {"ordered enabled", R"("enabledProviderIDs":["google"],"providerOrderIDs":["google","openai"])",
       [](const auto& s) { EXPECT_EQ(s.orderedEnabledProviders(), std::vector<AIProvider>{AIProvider::google}); }},
      {"order with repeats and unknowns", R"("providerOrderIDs":["google","google","x"])",
       [](const auto& s) {
         // The repeated google is kept once and x is dropped, then the providers not named follow
         // in their default order: openai, anthropic.
         EXPECT_EQ(s.providerOrder(),
                   (std::vector<AIProvider>{AIProvider::google, AIProvider::openai, AIProvider::anthropic}));
       }},
      {"used basis", R"("usageValueBasisID":"used")",
       [](const auto& s) { EXPECT_EQ(s.usageValueBasis(), UsageValueBasis::used); }},
      {"groups", R"("antigravityDisplayGroupsID":"claudeGPT")",
       [](const auto& s) { EXPECT_EQ(s.antigravityDisplayGroups(), MenuBarAntigravityGroups::claudeGPT); }},
      {"active keys by provider skip unknown ids", R"("activeAccountKeys":{"openai":"a","nobody":"b"})",
       [](const auto& s) {
         EXPECT_EQ(s.activeAccountKeysByProvider(), (std::map<AIProvider, std::string>{{AIProvider::openai, "a"}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(decodeWith(c.keys));
  }
}

TEST(AppPrivateStateTest, EncodingLeavesAbsentFieldsOutAndRoundTrips) {
  auto state = AppPrivateState::defaultState();
  const auto bytes = json::encode(state).value();
  // "null" is in the list so that an absent field written as a null value would fail as well; the
  // search runs over the whole encoded text.
  for (const char* absent :
       {"refreshIntervalMinutes", "completedCycles", "settingsUpdatedAt", "codexExecutablePath", "null"}) {
    EXPECT_EQ(bytes.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(json::decode<AppPrivateState>(bytes).value(), state);

  state.refreshIntervalMinutes = 10;
  state.settingsUpdatedAt = std::map<std::string, Date>{{"refreshInterval", Date(1'767'000'000)}};
  // A list that is present but empty, unlike the absent one above, which must also survive the
  // round trip.
  state.completedCycles.emplace();
  state.notificationScheduleSettings = NotificationScheduleSettings{};
  state.notificationScheduleSettings->startMinutesFromMidnight = -60;  // stored as given
  EXPECT_EQ(json::decode<AppPrivateState>(json::encode(state).value()).value(), state);
}

TEST(AppPrivateStateTest, DefaultStateHasOneActiveProfilePerProvider) {
  const auto state = AppPrivateState::defaultState();
  ASSERT_EQ(state.accounts.size(), 3u);
  ASSERT_EQ(state.activeAccountKeys.size(), 3u);
  for (const auto& account : state.accounts) {
    // The active map is keyed by the provider's id string, not by the enum value.
    EXPECT_EQ(state.activeAccountKeys.at(id(account.provider)), account.accountKey);
    EXPECT_EQ(account.alias, "개인 계정");
    EXPECT_FALSE(account.hasCustomAlias);
  }
}

TEST(AppPrivateStateTest, NormalizeRepairs) {
  auto state = AppPrivateState::defaultState();
  AccountProfile work = AppPrivateState::defaultAccount(AIProvider::openai);
  work.accountKey = "openai-work";
  state.accounts = {work};
  // Three situations in one map: openai has no entry, anthropic names a profile that belongs to
  // openai, and "extra" is no provider's id. Normalizing must fill in the first, replace the
  // second and leave the third. The anthropic and google profiles are missing as well and get
  // appended after the existing one.
  state.activeAccountKeys = {{"anthropic", "openai-work"}, {"extra", "kept"}};
  state.normalize();
  ASSERT_EQ(state.accounts.size(), 3u);
  EXPECT_EQ(state.accounts[1].accountKey, "anthropic-local-1");
  EXPECT_EQ(state.accounts[2].accountKey, "google-local-1");
  // The active key is taken from the openai profile that exists, so no default openai profile is
  // added beside it.
  EXPECT_EQ(state.activeAccountKeys.at("openai"), "openai-work");
  EXPECT_EQ(state.activeAccountKeys.at("anthropic"), "anthropic-local-1");  // named another provider's profile
  EXPECT_EQ(state.activeAccountKeys.at("extra"), "kept");
}

TEST(SyncStateTest, SharedRecordOfAPrivateState) {
  auto state = AppPrivateState::defaultState();
  EXPECT_EQ(SyncState(state).settings, SyncSettings{});
  EXPECT_TRUE(SyncState(state).completedCycles.empty());

  state.appAppearanceID = "dark";
  state.refreshIntervalMinutes = 10;
  state.settingsUpdatedAt = std::map<std::string, Date>{{"refreshInterval", Date(100)}};
  const SyncState shared(state);
  ASSERT_TRUE(shared.settings.appAppearanceID);
  // The appearance has a value but no entry in settingsUpdatedAt, so it is shared with the
  // distant-past stamp.
  EXPECT_EQ(shared.settings.appAppearanceID->updatedAt, SyncState::kDistantPast);
  // The stamp is found under "refreshInterval", which is not the name of the field,
  // refreshIntervalMinutes. A mismatch between the two names would lose the stamp.
  EXPECT_EQ(shared.settings.refreshIntervalMinutes, (SyncStamped<std::int64_t>{10, Date(100)}));
  // A setting never chosen locally is absent from the record; its default is not shared.
  EXPECT_FALSE(shared.settings.usageValueBasisID);
}

TEST(SyncStateTest, ApplyingKeepsLocalFieldsAndNeverRemovesSettings) {
  auto state = AppPrivateState::defaultState();
  state.appLanguageID = "en";
  state.iCloudSyncEnabled = true;
  state.cloudSyncDeviceID = "brelt-1";
  state.codexExecutablePath = "/opt/codex";
  state.usageValueBasisID = "used";
  state.settingsUpdatedAt = std::map<std::string, Date>{{"usageValueBasis", Date(50)}, {"appAppearance", Date(70)}};

  // Starts as the state's own record, so the changes below are the only differences to apply.
  SyncState remote(state);
  // Profiles are taken from the record as they are, so one fewer there means one fewer after
  // applying. Settings work differently: the one reset on the next line keeps its local value
  // "used".
  remote.profiles.pop_back();
  remote.settings.usageValueBasisID.reset();
  remote.settings.appAppearanceID = SyncStamped<std::string>{"light", SyncState::kDistantPast};
  remote.settings.refreshIntervalMinutes = SyncStamped<std::int64_t>{30, Date(90)};

  const auto applied = state.applying(remote);
  EXPECT_EQ(applied.accounts.size(), 2u);
  EXPECT_EQ(applied.usageValueBasisID, "used");
  EXPECT_EQ(applied.appAppearanceID, "light");
  EXPECT_EQ(applied.refreshIntervalMinutes, 30);
  // The appearance value came with a distant-past stamp, and the local stamp of 70 stays. The
  // refresh interval came with 90 and gains an entry. The stamp for the setting missing from the
  // record is kept at 50.
  EXPECT_EQ(*applied.settingsUpdatedAt,
            (std::map<std::string, Date>{
                {"usageValueBasis", Date(50)}, {"appAppearance", Date(70)}, {"refreshInterval", Date(90)}}));
  EXPECT_EQ(applied.appLanguageID, "en");
  EXPECT_EQ(applied.iCloudSyncEnabled, true);
  EXPECT_EQ(applied.cloudSyncDeviceID, "brelt-1");
  EXPECT_EQ(applied.codexExecutablePath, "/opt/codex");
  EXPECT_EQ(applied.activeAccountKeys, state.activeAccountKeys);
  // The default state has no completedCycles, but applying a record sets the list even when it is
  // empty.
  EXPECT_TRUE(applied.completedCycles.has_value());

  auto empty = AppPrivateState::defaultState();
  // A stamp map that is present but empty, applied with a record without settings, comes out
  // absent.
  empty.settingsUpdatedAt.emplace();
  EXPECT_FALSE(empty.applying(SyncState(AppPrivateState::defaultState())).settingsUpdatedAt);

  auto reordered = SyncState(state);
  // The order of the profiles is part of what makes two records equal.
  std::swap(reordered.profiles[0], reordered.profiles[1]);
  EXPECT_NE(reordered, SyncState(state));
}

TEST(SyncStateTest, WhetherAPrivateStateHoldsARecordIsToldAsByItsCopy) {
  // `isHeldBy` stands for `SyncState(state) == record` and `takenFrom` for `SyncState(state)`: a
  // synced field either one leaves out would let a pass miss a change or lose a list.
  auto base = AppPrivateState::defaultState();
  // The base needs a cycle and a daily record because several cases change the front element of
  // those lists, and emptying the cycles must count as a loss.
  base.completedCycles = std::vector<CompletedUsageCycle>{CompletedUsageCycle(
      std::nullopt, "anthropic-local-1", AIProvider::anthropic, UsageScope::shared, "plan-all-models", std::nullopt,
      "five_hour", "5h", 300, 40, Date(1'000), Date(900), Date(1'000))};
  base.dailyUsageRecords = std::vector<DailyUsageRecord>{
      DailyUsageRecord("2026-01-01", "anthropic-local-1", AIProvider::anthropic, 40, 30, 2, Date(1'000))};
  base.refreshIntervalMinutes = 10;
  const struct {
    const char* name;
    void (*change)(AppPrivateState&);
    bool held;
  } cases[] = {
      {"nothing", [](AppPrivateState&) {}, true},
      {"a field that does not travel", [](AppPrivateState& s) { s.appLanguageID = "ko"; }, true},
      {"an absent list for an empty one", [](AppPrivateState& s) { s.notifiedOveruseCycleKeys = std::nullopt; }, true},
      {"a profile", [](AppPrivateState& s) { s.accounts[0].alias = "work"; }, false},
      {"a reading", [](AppPrivateState& s) { s.observations.emplace_back(); }, false},
      {"a cycle", [](AppPrivateState& s) { s.completedCycles->front().usedPercent = 41; }, false},
      {"a daily record", [](AppPrivateState& s) { s.dailyUsageRecords->front().observationCount = 3; }, false},
      {"the cycles gone", [](AppPrivateState& s) { s.completedCycles.reset(); }, false},
      {"an underuse key", [](AppPrivateState& s) { s.notifiedUnderuseCycleKeys = std::vector<std::string>{"k"}; },
       false},
      {"an overuse key", [](AppPrivateState& s) { s.notifiedOveruseCycleKeys = std::vector<std::string>{"k"}; }, false},
      {"a setting", [](AppPrivateState& s) { s.refreshIntervalMinutes = 30; }, false},
      {"a setting's stamp",
       [](AppPrivateState& s) {
         // The interval itself stays 10. In the base it has no stamp, so gaining one is enough for
         // the record to no longer be held.
         s.settingsUpdatedAt = std::map<std::string, Date>{{"refreshInterval", Date(5)}};
       },
       false},
      {"a deleted account",
       [](AppPrivateState& s) {
         s.deletedAccounts = std::vector<SyncAccountTombstone>{{AIProvider::openai, "fp", Date(1)}};
       },
       false},
      {"the history clear time", [](AppPrivateState& s) { s.completedCyclesClearedAt = Date(1); }, false},
      {"a deleted reading",
       [](AppPrivateState& s) {
         s.deletedObservations = std::vector<SyncObservationTombstone>{{AIProvider::openai, "fp", "b", "w", {}, {}}};
       },
       false},
      {"an account's cleared cycles",
       [](AppPrivateState& s) {
         s.accountCyclesCleared = std::vector<SyncAccountCyclesClear>{{AIProvider::openai, "fp", Date(1)}};
       },
       false},
  };
  const SyncState record(base);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own copy, since takenFrom below empties the state it is given.
    AppPrivateState changed = base;
    c.change(changed);
    EXPECT_EQ(record.isHeldBy(changed), c.held);
    // Compares the direct check with the full copy it stands for, so a wrong held value in the
    // table cannot hide a disagreement between them.
    EXPECT_EQ(record.isHeldBy(changed), record == SyncState(changed));

    // Must be made before takenFrom, which moves the lists out of the same state.
    const SyncState copied(changed);
    const SyncState taken = SyncState::takenFrom(changed);
    EXPECT_EQ(taken, copied);
    EXPECT_TRUE(changed.accounts.empty());
    EXPECT_TRUE(changed.observations.empty());
    // The optional lists must end up absent, not merely empty.
    EXPECT_FALSE(changed.completedCycles || changed.dailyUsageRecords || changed.deletedAccounts);
  }
}

}  // namespace
}  // namespace app_private_state_test
}  // namespace brelt
