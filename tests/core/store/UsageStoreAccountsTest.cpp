/*
 * Exercises the store's account operations: deleting, adding, renaming and activating profiles,
 * filling in their identity, applying a synced record and finding a profile by fingerprint. A test
 * that needs a special starting point writes the state file first and then opens the store over
 * it. Changes are checked in memory, in the files read back, or both; calls that should change
 * nothing are often checked by a sentinel that must still be in the file. Indexes into the
 * accounts rely on the default order of OpenAI, Claude and Google, with added profiles after them.
 */
#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "core/engine/StatusLineAttribution.h"

namespace brelt::testing {
namespace usage_store_accounts_test {
namespace {

class UsageStoreAccountsTest : public StoreTest {
 protected:
  /// A store whose Claude provider has a second profile, "anthropic-b", made active, with a reading,
  /// a cycle and a daily record for each of the two Claude profiles.
  UsageStore& openWithTwoClaudeProfiles() {
    // activeAccountKeys is left as the default state has it, so "anthropic-local-1" is the active
    // profile after opening. Tests that need "anthropic-b" active switch to it themselves.
    auto state = AppPrivateState::defaultState();
    AccountProfile b = AppPrivateState::defaultAccount(AIProvider::anthropic);
    b.accountKey = "anthropic-b";
    b.alias = "Work";
    b.hasCustomAlias = true;
    state.accounts.push_back(b);
    // The cycle's reset lies ten minutes before kT0, so it is already over, while the reading is
    // given a time an hour after kT0.
    const Date reset = kT0.addingTimeInterval(-600);
    for (const char* key : {"anthropic-local-1", "anthropic-b"}) {
      auto o = claudeFiveHour(40, kT0.addingTimeInterval(-60), kT0.addingTimeInterval(3600));
      o.accountKey = key;
      state.observations.push_back(o);
      // The list is optional and has to exist before anything is appended. The check keeps the
      // second pass from replacing the list that already holds the first profile's cycle; the
      // daily records below work the same way.
      if (!state.completedCycles) state.completedCycles.emplace();
      state.completedCycles->emplace_back(std::nullopt, key, AIProvider::anthropic, UsageScope::shared,
                                          "plan-all-models", std::nullopt, "five_hour", "5시간", 300, 30, reset,
                                          reset.addingTimeInterval(-60), reset);
      if (!state.dailyUsageRecords) state.dailyUsageRecords.emplace();
      state.dailyUsageRecords->emplace_back("2026-01-01", key, AIProvider::anthropic, 60, 60, 1, kT0);
    }
    writeState(state);
    // open() destroys the store of an earlier call, so a reference obtained before must not be
    // used after this.
    return open();
  }

  // Gives one word per entry in a fixed order: readings, cycles, days. Comparing the result with
  // kAllData therefore finds a duplicate as well as a missing entry.
  [[nodiscard]] std::vector<std::string> keysOf(const AppPrivateState& state, const std::string& accountKey) const {
    std::vector<std::string> out;
    for (const auto& o : state.observations) {
      if (o.accountKey == accountKey) out.push_back("observation");
    }
    for (const auto& c : state.completedCyclesOrEmpty()) {
      if (c.accountKey == accountKey) out.push_back("cycle");
    }
    for (const auto& r : state.dailyUsageRecordsOrEmpty()) {
      if (r.accountKey == accountKey) out.push_back("day");
    }
    return out;
  }
};

const std::vector<std::string> kAllData{"observation", "cycle", "day"};

TEST_F(UsageStoreAccountsTest, DeletingTheOnlyProfileIsRefusedSilently) {
  auto& store = open();
  // The save has to come before the marks; after them it could overwrite a sentinel and look like
  // a write made by deleteAccount.
  ASSERT_TRUE(store.save(kT0));
  markWithSentinel(stateFile());
  markWithSentinel(supportSnapshot());
  const auto before = store.state();
  // The refusal is reported as success, so the unchanged state and the untouched files are what
  // show it.
  ASSERT_TRUE(store.accounts().deleteAccount("anthropic-local-1", kT0));
  EXPECT_EQ(store.state(), before);
  EXPECT_FALSE(writtenSinceMark(stateFile()));
  EXPECT_FALSE(writtenSinceMark(supportSnapshot()));
  ASSERT_TRUE(store.accounts().deleteAccount("no-such-key", kT0));
  EXPECT_FALSE(writtenSinceMark(stateFile()));
}

TEST_F(UsageStoreAccountsTest, DeletingTakesTheProfilesDataOnly) {
  auto& store = openWithTwoClaudeProfiles();
  ASSERT_TRUE(store.accounts().setActiveAccount(AIProvider::anthropic, "anthropic-local-1", kT0));

  // Deleting the active profile activates the next.
  ASSERT_TRUE(store.accounts().deleteAccount("anthropic-local-1", kT0));
  EXPECT_EQ(store.state().activeAccountKeys.at("anthropic"), "anthropic-b");
  // The test calls no save() here: the deletion itself has to bring the state file and the
  // snapshot up to date.
  const auto written = stateOnDisk();
  EXPECT_TRUE(keysOf(written, "anthropic-local-1").empty());
  EXPECT_EQ(keysOf(written, "anthropic-b"), kAllData);
  EXPECT_EQ(snapshotOnDisk(supportSnapshot()).providers[1].accountKey, "anthropic-b");

  // Deleting an inactive profile leaves the active one.
  auto& again = openWithTwoClaudeProfiles();
  ASSERT_TRUE(again.accounts().setActiveAccount(AIProvider::anthropic, "anthropic-local-1", kT0));
  ASSERT_TRUE(again.accounts().deleteAccount("anthropic-b", kT0));
  EXPECT_EQ(again.state().activeAccountKeys.at("anthropic"), "anthropic-local-1");
  EXPECT_EQ(keysOf(again.state(), "anthropic-local-1"), kAllData);
}

TEST_F(UsageStoreAccountsTest, AddingNamesBlankAliasesByCount) {
  struct Case {
    const char* name;
    const char* language;
    std::string alias;
    std::string stored;
    bool custom;
  };
  // The state already has two Claude profiles, so a blank alias becomes number 3. Text is trimmed
  // first: "   \n" counts as blank and "  Work " becomes "Work", which is accepted although
  // "anthropic-b" has the same alias. A typed default such as "Personal" is stored but not marked
  // as custom.
  const Case cases[] = {
      {"blank alias in English", "en", "   \n", "Account 3", false},
      {"blank alias in Korean", "ko", "", "계정 3", false},
      {"an alias of the person's own", "en", "  Work ", "Work", true},
      {"a default alias typed in", "en", "Personal", "Personal", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& store = openWithTwoClaudeProfiles();
    // The language has to be set before the profile is added, because the generated name is stored
    // as finished text.
    ASSERT_TRUE(store.settings().setAppLanguage(*fromRawValue<AppLanguage>(c.language)));
    auto added = store.accounts().addAccount(AIProvider::anthropic, c.alias, kT0);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->alias, c.stored);
    EXPECT_EQ(added->hasCustomAlias, c.custom);
    EXPECT_TRUE(added->accountKey.starts_with("anthropic-"));
    // The key is the provider prefix plus eight characters, 18 in all for Claude, without ASCII
    // capitals.
    EXPECT_EQ(added->accountKey.size(), std::string("anthropic-").size() + 8);
    EXPECT_EQ(added->accountKey, asciiLowercased(added->accountKey));
    // Adding a profile also makes it the active one.
    EXPECT_EQ(store.state().activeAccountKeys.at("anthropic"), added->accountKey);
    EXPECT_EQ(stateOnDisk().accounts.back(), *added);
  }
}

TEST_F(UsageStoreAccountsTest, NumberingCountsProfilesNotNumbersInUse) {
  auto& store = open();
  ASSERT_TRUE(store.settings().setAppLanguage(AppLanguage::ko));
  // Google starts with one profile, so this one is the second. The blank alias that follows makes
  // the third and is also named "계정 3", which shows that aliases need not be unique.
  ASSERT_TRUE(store.accounts().addAccount(AIProvider::google, "계정 3", kT0));
  EXPECT_EQ(store.accounts().addAccount(AIProvider::google, "", kT0)->alias, "계정 3");
}

TEST_F(UsageStoreAccountsTest, RenameRules) {
  auto& store = open();
  // The same text as before still makes the alias the person's own.
  ASSERT_TRUE(store.accounts().renameAccount("openai-local-1", " 개인 계정 ", kT0));
  EXPECT_EQ(store.state().accounts[0].hasCustomAlias, true);
  EXPECT_EQ(stateOnDisk().accounts[0].hasCustomAlias, true);

  // The rename above already turned the custom flag on, so the same text now alters neither the
  // alias nor the flag. The three calls below succeed without writing the file.
  markWithSentinel(stateFile());
  ASSERT_TRUE(store.accounts().renameAccount("openai-local-1", "개인 계정", kT0));  // no change
  ASSERT_TRUE(store.accounts().renameAccount("openai-local-1", "  ", kT0));         // blank
  ASSERT_TRUE(store.accounts().renameAccount("nobody", "New", kT0));                // unknown
  EXPECT_FALSE(writtenSinceMark(stateFile()));

  // A text that looks like a generated name still counts as the person's own when it comes through
  // a rename.
  ASSERT_TRUE(store.accounts().renameAccount("google-local-1", "Account 2", kT0));
  EXPECT_EQ(store.state().accounts[2].alias, "Account 2");
  EXPECT_EQ(store.state().accounts[2].hasCustomAlias, true);
}

TEST_F(UsageStoreAccountsTest, ActiveProfileFallsBackToTheFirst) {
  auto& store = openWithTwoClaudeProfiles();
  EXPECT_EQ(store.accounts().activeAccount(AIProvider::anthropic).accountKey, "anthropic-local-1");
  ASSERT_TRUE(store.accounts().setActiveAccount(AIProvider::anthropic, "anthropic-b", kT0));
  EXPECT_EQ(store.accounts().activeAccount(AIProvider::anthropic).alias, "Work");

  markWithSentinel(stateFile());
  ASSERT_TRUE(store.accounts().setActiveAccount(AIProvider::anthropic, "anthropic-b", kT0));     // already active
  ASSERT_TRUE(store.accounts().setActiveAccount(AIProvider::anthropic, "openai-local-1", kT0));  // another provider's
  EXPECT_FALSE(writtenSinceMark(stateFile()));

  // A key naming a profile of another provider is not that provider's active profile.
  auto state = AppPrivateState::defaultState();
  // The mismatched key is put into the file directly, since setActiveAccount ignores a profile of
  // another provider, as shown above.
  state.activeAccountKeys["google"] = "openai-local-1";
  writeState(state);
  auto& reopened = open();
  EXPECT_EQ(reopened.accounts().activeAccount(AIProvider::google).accountKey, "google-local-1");
  // The fallback neither adds a profile nor counts the OpenAI one among Google's.
  EXPECT_EQ(reopened.accounts().accounts(AIProvider::google).size(), 1u);
}

TEST_F(UsageStoreAccountsTest, IdentityFillsInWithoutClearing) {
  auto& store = open();
  ASSERT_TRUE(store.accounts().updateAccountIdentity("anthropic-local-1", "hmac-v1:aa", "Max", "sync-v1:k:bb", kT0));
  auto profile = store.state().accounts[1];
  EXPECT_EQ(profile.externalFingerprint, "hmac-v1:aa");
  EXPECT_EQ(profile.planLabel, "Max");
  EXPECT_EQ(profile.syncFingerprint, "sync-v1:k:bb");

  markWithSentinel(stateFile());
  // An empty plan label and an absent sync fingerprint both leave the stored values alone. As the
  // other argument is unchanged too, there is nothing to write; the same holds for the next call,
  // which repeats all the values.
  ASSERT_TRUE(store.accounts().updateAccountIdentity("anthropic-local-1", "hmac-v1:aa", "", std::nullopt, kT0));
  ASSERT_TRUE(store.accounts().updateAccountIdentity("anthropic-local-1", "hmac-v1:aa", "Max", "sync-v1:k:bb", kT0));
  EXPECT_FALSE(writtenSinceMark(stateFile()));
  EXPECT_EQ(store.state().accounts[1].planLabel, "Max");

  // The new label is stored while the absent fingerprints leave the earlier ones in place.
  ASSERT_TRUE(store.accounts().updateAccountIdentity("anthropic-local-1", std::nullopt, "Pro", std::nullopt, kT0));
  EXPECT_EQ(stateOnDisk().accounts[1].planLabel, "Pro");
  EXPECT_EQ(stateOnDisk().accounts[1].externalFingerprint, "hmac-v1:aa");
}

TEST_F(UsageStoreAccountsTest, ANewSyncFingerprintKeepsTheOldOneKnown) {
  // The device took over the shared sync key: the account's fingerprint is made again, and what
  // still carries the old one (another device's record, an envelope in the inbox) finds it.
  auto& store = open();
  ASSERT_TRUE(
      store.accounts().updateAccountIdentity("anthropic-local-1", "hmac-v1:aa", std::nullopt, "sync-v1:own:bb", kT0));
  // The half second is deliberate: the profile read back holds the time in whole seconds, so the
  // expectation below is converted in the same way.
  const Date later = kT0.addingTimeInterval(30.5);
  ASSERT_TRUE(store.accounts().updateAccountIdentity("anthropic-local-1", std::nullopt, std::nullopt,
                                                     "sync-v1:shared:bb", later));
  const AccountProfile profile = stateOnDisk().accounts[1];
  EXPECT_EQ(profile.syncFingerprint, "sync-v1:shared:bb");
  EXPECT_EQ(profile.formerSyncFingerprints, std::vector<std::string>{"sync-v1:own:bb"});
  EXPECT_EQ(profile.identifiedAt, later.wholeSeconds());
  // The old value is passed as the sync fingerprint alone, so the match has to come from the list
  // of former ones.
  const auto found = store.accounts().account(AIProvider::anthropic, std::nullopt, std::nullopt, "sync-v1:own:bb");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->accountKey, "anthropic-local-1");
}

TEST_F(UsageStoreAccountsTest, AnActiveProfileFoldedBySyncLeavesItsAccountActive) {
  auto& store = openWithTwoClaudeProfiles();
  ASSERT_TRUE(store.accounts().updateAccountIdentity("anthropic-b", std::nullopt, std::nullopt, "sync-v1:own:bb", kT0));
  ASSERT_TRUE(store.accounts().setActiveAccount(AIProvider::anthropic, "anthropic-b", kT0));
  // The synced record holds the account once, under the other key, known by the old fingerprint.
  SyncState synced(store.state());
  // The key that is active here disappears from the record; what remains to link it to a profile
  // is the old fingerprint, listed below as a former one of "anthropic-local-1".
  std::erase_if(synced.profiles, [](const AccountProfile& p) { return p.accountKey == "anthropic-b"; });
  for (auto& p : synced.profiles) {
    if (p.accountKey == "anthropic-local-1") {
      p.syncFingerprint = "sync-v1:shared:bb";
      p.formerSyncFingerprints = {"sync-v1:own:bb"};
    }
  }
  AccountProfile other = AppPrivateState::defaultAccount(AIProvider::anthropic);
  other.accountKey = "anthropic-other";
  // The unrelated profile goes to the front, so a plain fallback to the provider's first profile
  // would activate "anthropic-other" and fail the test.
  synced.profiles.insert(synced.profiles.begin(), other);
  ASSERT_TRUE(store.applySyncedState(synced, std::nullopt, kT0));
  EXPECT_EQ(store.accounts().activeAccount(AIProvider::anthropic).accountKey, "anthropic-local-1");
}

TEST_F(UsageStoreAccountsTest, AnActiveProfileDeletedOnAnotherDeviceLeavesAnEmptyActiveProfileForItsCLI) {
  auto& store = openWithTwoClaudeProfiles();
  // The remaining profile gets the identity of a different account, so it cannot pass for the one
  // that is deleted.
  ASSERT_TRUE(store.accounts().updateAccountIdentity("anthropic-local-1", "hmac-v1:other", std::nullopt,
                                                     "sync-v1:k:other", kT0));
  ASSERT_TRUE(store.accounts().updateAccountIdentity("anthropic-b", "hmac-v1:b", std::nullopt, "sync-v1:k:b", kT0));
  ASSERT_TRUE(store.accounts().setActiveAccount(AIProvider::anthropic, "anthropic-b", kT0));
  // Another device deleted "anthropic-b"; its CLI here is still signed in to that account.
  SyncState synced(store.state());
  std::erase_if(synced.profiles, [](const AccountProfile& p) { return p.accountKey == "anthropic-b"; });
  std::erase_if(synced.observations, [](const UsageObservation& o) { return o.accountKey == "anthropic-b"; });
  // The tombstone names the account by its sync fingerprint. No remaining profile carries that
  // fingerprint, so this is a deletion and not a fold into another profile as in the previous
  // test.
  synced.deletedAccounts.push_back(SyncAccountTombstone{AIProvider::anthropic, "sync-v1:k:b", kT0});
  ASSERT_TRUE(store.applySyncedState(synced, std::nullopt, kT0.addingTimeInterval(1)));

  const AccountProfile active = store.accounts().activeAccount(AIProvider::anthropic);
  EXPECT_NE(active.accountKey, "anthropic-local-1") << "the other account's profile must not become active";
  EXPECT_NE(active.accountKey, "anthropic-b");
  // It keeps this device's own fingerprint of the account, so that a pass names it again while
  // the CLI stays signed in; nothing that travels.
  EXPECT_EQ(active.externalFingerprint, "hmac-v1:b");
  EXPECT_FALSE(active.syncFingerprint);
  EXPECT_TRUE(keysOf(store.state(), active.accountKey).empty());
  // The two are "anthropic-local-1" and the new empty profile, which takes the place of the
  // deleted one.
  EXPECT_EQ(store.accounts().accounts(AIProvider::anthropic).size(), 2u);
  // The CLI's next status-line reading belongs to that profile; it is not held as unlinked.
  BridgeInboxEnvelope reading;
  reading.provider = BridgeProvider::claude;
  reading.accountFingerprint = "hmac-v1:b";
  const auto attributed =
      StatusLineAttribution::resolveEnvelopeAccount(reading, store.accounts().accounts(AIProvider::anthropic), active);
  ASSERT_TRUE(attributed);
  EXPECT_EQ(attributed->accountKey, active.accountKey);

  // A pass that deletes nothing more leaves that profile as it is.
  ASSERT_TRUE(store.applySyncedState(SyncState(store.state()), std::nullopt, kT0.addingTimeInterval(2)));
  EXPECT_EQ(store.accounts().activeAccount(AIProvider::anthropic).accountKey, active.accountKey);
  EXPECT_EQ(store.accounts().accounts(AIProvider::anthropic).size(), 2u);
}

TEST_F(UsageStoreAccountsTest, SharedChatCodexReScopesItsBuckets) {
  auto& store = open();
  std::vector<UsageObservation> readings;
  for (const char* bucket : {"codex", "shared-default", "gpt-images", "team"}) {
    auto o = observation(AIProvider::openai, "openai-local-1", bucket, "five_hour", 300, 50, kT0,
                         kT0.addingTimeInterval(3600), ObservationSource::codexAppServer);
    // All four readings start as chat, so each later move to shared or code is visible.
    o.scope = UsageScope::chat;
    readings.push_back(o);
  }
  ASSERT_TRUE(store.history().ingest(readings, kT0));
  // Lists the scopes in the order of the stored readings; the expectations below match the bucket
  // names above by position.
  auto scopes = [&] {
    std::vector<UsageScope> out;
    for (const auto& o : store.state().observations) out.push_back(o.scope);
    return out;
  };

  // With sharing confirmed and no bucket named, "codex" and "shared-default" become shared, while
  // "gpt-images" and "team" stay chat.
  ASSERT_TRUE(store.accounts().setSharedChatCodex("openai-local-1", true, std::nullopt, kT0));
  EXPECT_EQ(scopes(), (std::vector{UsageScope::shared, UsageScope::shared, UsageScope::chat, UsageScope::chat}));
  EXPECT_TRUE(store.state().accounts[0].sharedChatCodexConfirmed);
  EXPECT_EQ(stateOnDisk().observations[0].scope, UsageScope::shared);

  // With sharing off and "team" named as the bucket, "shared-default" goes from shared to code and
  // "team" from chat to code. "codex" stays shared and "gpt-images" is still untouched.
  ASSERT_TRUE(store.accounts().setSharedChatCodex("openai-local-1", false, std::string("team"), kT0));
  EXPECT_EQ(scopes(), (std::vector{UsageScope::shared, UsageScope::code, UsageScope::chat, UsageScope::code}));
  EXPECT_EQ(store.state().accounts[0].sharedCodexBucketId, "team");

  // Here an absent bucket clears the stored one, unlike updateAccountIdentity, where an absent
  // value keeps what is there.
  ASSERT_TRUE(store.accounts().setSharedChatCodex("openai-local-1", true, std::nullopt, kT0));
  EXPECT_FALSE(store.state().accounts[0].sharedCodexBucketId);

  markWithSentinel(stateFile());
  // The setting applies to no Claude profile: the call succeeds, but neither the flag nor the file
  // changes.
  ASSERT_TRUE(store.accounts().setSharedChatCodex("anthropic-local-1", true, std::nullopt, kT0));
  EXPECT_FALSE(store.state().accounts[1].sharedChatCodexConfirmed);
  EXPECT_FALSE(writtenSinceMark(stateFile()));
}

TEST_F(UsageStoreAccountsTest, LookupByFingerprints) {
  auto state = AppPrivateState::defaultState();
  AccountProfile legacy = AppPrivateState::defaultAccount(AIProvider::anthropic);
  legacy.accountKey = "anthropic-legacy";
  legacy.externalFingerprint = std::string(64, 'a');
  AccountProfile keyed = AppPrivateState::defaultAccount(AIProvider::anthropic);
  keyed.accountKey = "anthropic-keyed";
  keyed.externalFingerprint = "hmac-v1:k";
  keyed.syncFingerprint = "sync-v1:s";
  state.accounts.push_back(legacy);
  state.accounts.push_back(keyed);
  writeState(state);
  auto& store = open();

  struct Case {
    const char* name;
    std::optional<std::string> fingerprint, legacyFingerprint, syncFingerprint;
    std::optional<std::string> found;
  };
  // The order of precedence is keyed, legacy, sync. In the first case the legacy text would match
  // the other profile, yet the keyed match wins; in the second the keyed text matches nothing, so
  // the legacy match is taken before the sync one.
  const Case cases[] = {
      {"keyed first", "hmac-v1:k", std::string(64, 'a'), std::nullopt, "anthropic-keyed"},
      {"legacy when the keyed one matches nothing", "hmac-v1:x", std::string(64, 'a'), "sync-v1:s", "anthropic-legacy"},
      {"sync last", std::nullopt, "", "sync-v1:s", "anthropic-keyed"},
      {"empty texts never match", "", "", "", std::nullopt},
      {"nothing matches", "hmac-v1:x", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found =
        store.accounts().account(AIProvider::anthropic, c.fingerprint, c.legacyFingerprint, c.syncFingerprint);
    EXPECT_EQ(found ? std::optional(found->accountKey) : std::nullopt, c.found);
  }
  // The fingerprint exists, but under Claude; the search stays within the provider asked for.
  EXPECT_FALSE(store.accounts().account(AIProvider::google, "hmac-v1:k", std::nullopt, std::nullopt));

  markWithSentinel(stateFile());
  // The result has two layers: the outer one tells whether the call succeeded, the inner one holds
  // the profile that was moved, if there is one. Equal old and new fingerprints give success with
  // nothing inside.
  auto none = store.accounts().migrateLegacyFingerprint(AIProvider::anthropic, "same", "same", std::nullopt, kT0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(writtenSinceMark(stateFile()));

  auto moved =
      store.accounts().migrateLegacyFingerprint(AIProvider::anthropic, "hmac-v1:new", std::string(64, 'a'), "Pro", kT0);
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->accountKey, "anthropic-legacy");
  EXPECT_EQ((*moved)->externalFingerprint, "hmac-v1:new");
  EXPECT_EQ((*moved)->planLabel, "Pro");
  // Index 3 is the legacy profile, the first one after the three defaults.
  EXPECT_EQ(stateOnDisk().accounts[3].externalFingerprint, "hmac-v1:new");
}

}  // namespace
}  // namespace usage_store_accounts_test
}  // namespace brelt::testing
