/*
 * Drives the controller's account operations against a store on disk and checks both what is
 * stored and which banner text appears. Tests that need a clean start per case build their own
 * ActionsHarness, while the others use the fixture's `h`. A pending event is first put into the
 * store and then linked or discarded through the controller, so its effect shows in the pending
 * list, the observations and the account profiles. Where a write has to fail, the accounts are set
 * up first and the store folder is broken afterwards.
 */
#include <gtest/gtest.h>

#include "ActionsHarness.h"

namespace brelt::testing {
namespace account_actions_test {
namespace {

class AccountActionsTest : public ::testing::Test {
 protected:
  // Banner texts are compared in English, so the language is fixed before each test. A harness
  // that a test builds for itself does not get this setting.
  void SetUp() override { h.useEnglish(); }

  // Builds an event with one five-hour item (300 minutes): 40 percent remaining, reset 3600
  // seconds after the current time of `h`. The ids are fixed, so two events made here share
  // `event-1` and `envelope-1`.
  PendingUnlinkedEvent pendingEvent(BridgeProvider provider, std::optional<std::string> fingerprint,
                                    std::optional<std::string> syncFingerprint) {
    BridgeObservationItem item;
    item.bucketId = "default";
    item.windowKey = "five_hour";
    item.windowDurationMinutes = 300;
    item.remaining = BridgeRemainingValue{BridgeRemainingKind::percent, 40, std::nullopt};
    item.resetsAt = h.executor.now().addingTimeInterval(3600);
    item.resetBasis = BridgeResetBasis::absolute;
    PendingUnlinkedEvent event;
    event.id = "event-1";
    event.envelope.eventId = "envelope-1";
    event.envelope.provider = provider;
    event.envelope.observedAt = h.executor.now();
    event.envelope.accountFingerprint = std::move(fingerprint);
    event.envelope.accountSyncFingerprint = std::move(syncFingerprint);
    event.envelope.planLabel = "Max";
    event.envelope.items = {item};
    event.receivedAt = h.executor.now();
    event.reason = std::string(PendingUnlinkedEvent::noMatchingAccountReason);
    return event;
  }

  // Returns a copy, so a profile taken before an operation does not follow later changes in the
  // store.
  std::optional<AccountProfile> profile(const std::string& key) const {
    for (const auto& p : h.store().state().accounts) {
      if (p.accountKey == key) return p;
    }
    return std::nullopt;
  }

  // Counts instead of searching, so an event ingested twice would show up as 2 where a test
  // expects 1.
  std::size_t observationsOf(const std::string& key) const {
    std::size_t count = 0;
    for (const auto& o : h.store().state().observations) count += o.accountKey == key ? 1 : 0;
    return count;
  }

  ActionsHarness h;
};

TEST_F(AccountActionsTest, LinkingAPendingEvent) {
  struct Case {
    const char* name;
    BridgeProvider provider;
    AIProvider owner;
    std::optional<std::string> fingerprint;
    std::optional<std::string> syncFingerprint;
  };
  const std::vector<Case> cases = {
      {"claude with fingerprints", BridgeProvider::claude, AIProvider::anthropic, "hmac-v1:abc", "sync-v1:def"},
      {"antigravity without fingerprints", BridgeProvider::antigravity, AIProvider::google, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness per case keeps the account, observation and failure records of the first case
    // out of the checks of the second.
    ActionsHarness fresh;
    const Date now = fresh.executor.now();
    auto account = fresh.store().accounts().addAccount(c.owner, "Work", now);
    ASSERT_TRUE(account);
    // Both harnesses' clocks start at the same moment.
    const auto event = pendingEvent(c.provider, c.fingerprint, c.syncFingerprint);
    ASSERT_TRUE(fresh.store().status().addPendingUnlinkedEvent(event, now));
    // Both providers get a failure first, so that the end of the test can tell clearing one from
    // clearing both.
    for (const AIProvider p : {AIProvider::anthropic, AIProvider::google}) {
      ASSERT_TRUE(
          fresh.store().status().setFailure(ProviderFailureInfo{now, "claude_usage_timeout"}, p, std::nullopt, now));
    }

    fresh.app->bindPendingEvent(event, account->accountKey);

    // A successful link is silent: the change shows in the store, not in the banner.
    EXPECT_FALSE(fresh.banner());
    EXPECT_TRUE(fresh.store().state().pendingUnlinkedEvents.empty());
    // `observationsOf` reads the fixture's `h`, so the observations of `fresh` have to be counted
    // here.
    std::size_t ingested = 0;
    for (const auto& o : fresh.store().state().observations) ingested += o.accountKey == account->accountKey ? 1 : 0;
    EXPECT_EQ(ingested, 1U);
    std::optional<AccountProfile> stored;
    for (const auto& p : fresh.store().state().accounts) {
      if (p.accountKey == account->accountKey) stored = p;
    }
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->externalFingerprint, c.fingerprint);
    EXPECT_EQ(stored->syncFingerprint, c.syncFingerprint);
    // The event carries the plan label `Max` in both cases, but the profile is expected to take it
    // over only together with a fingerprint: `Max` for the first case, none for the second.
    EXPECT_EQ(stored->planLabel, c.fingerprint ? std::optional<std::string>("Max") : std::nullopt);
    // Only the event's own provider loses its failure.
    const AIProvider other = c.owner == AIProvider::google ? AIProvider::anthropic : AIProvider::google;
    EXPECT_EQ(fresh.store().status().failureMeta().count(c.owner), 0U);
    EXPECT_EQ(fresh.store().status().failureMeta().count(other), 1U);
  }
}

TEST_F(AccountActionsTest, APendingEventLinksOnlyToAnAccountOfItsOwnProvider) {
  const Date now = h.executor.now();
  auto openai = h.store().accounts().addAccount(AIProvider::openai, "Chat", now);
  auto google = h.store().accounts().addAccount(AIProvider::google, "Gemini", now);
  ASSERT_TRUE(openai);
  ASSERT_TRUE(google);
  const auto event = pendingEvent(BridgeProvider::claude, "hmac-v1:claude-account", std::nullopt);
  ASSERT_TRUE(h.store().status().addPendingUnlinkedEvent(event, now));

  // Two accounts of other providers and a key that belongs to nobody must all be refused in the
  // same way. A refused link does not use the event up, which is why the same event can be offered
  // in each round and still be linked at the end.
  for (const std::string& key : {openai->accountKey, google->accountKey, std::string("no-such-account")}) {
    SCOPED_TRACE(key);
    h.app->bindPendingEvent(event, key);
    EXPECT_EQ(h.banner(), "Could not link the pending event");
    EXPECT_EQ(observationsOf(key), 0U);
    EXPECT_EQ(h.store().state().pendingUnlinkedEvents.size(), 1U) << "the event waits for a fitting account";
  }
  // A refused link must not leave the event's fingerprint on the profile it was offered to.
  EXPECT_EQ(profile(openai->accountKey)->externalFingerprint, openai->externalFingerprint);
  EXPECT_EQ(profile(google->accountKey)->externalFingerprint, google->externalFingerprint);

  // The provider's own account, also the stand-by one the page shows before any profile exists.
  const std::string standBy = h.store().accounts().activeAccount(AIProvider::anthropic).accountKey;
  h.app->bindPendingEvent(event, standBy);
  EXPECT_EQ(observationsOf(standBy), 1U);
  EXPECT_TRUE(h.store().state().pendingUnlinkedEvents.empty());
}

TEST_F(AccountActionsTest, StoreFailuresShowTheOperationsText) {
  struct Case {
    const char* name;
    // Receives the key of the second account, which is not the active one; operations that need no
    // key ignore it.
    std::function<void(AppState&, const std::string& key)> operation;
    std::string ko;
    std::string en;
  };
  const std::vector<Case> cases = {
      {"add", [](AppState& a, const std::string&) { a.addAccount(AIProvider::openai, "New"); }, "계정 추가 실패",
       "Could not add the account"},
      {"switch", [](AppState& a, const std::string& key) { a.switchActiveAccount(AIProvider::openai, key); },
       "계정 전환 실패", "Could not switch accounts"},
      {"rename", [](AppState& a, const std::string& key) { a.renameAccount(key, "Renamed"); }, "계정 이름 변경 실패",
       "Could not rename the account"},
      {"delete", [](AppState& a, const std::string& key) { a.deleteAccount(key); }, "계정 삭제 실패",
       "Could not delete the account"},
      {"shared limit", [](AppState& a, const std::string&) { a.setOpenAISharedConfirmation(true, "codex"); },
       "공유 설정 변경 실패", "Could not change the sharing setting"},
  };
  for (const auto& c : cases) {
    for (const bool korean : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (korean ? " ko" : " en"));
      ActionsHarness fresh;
      if (korean) {
        fresh.useKorean();
      } else {
        fresh.useEnglish();
      }
      const Date now = fresh.executor.now();
      ASSERT_TRUE(fresh.store().accounts().addAccount(AIProvider::openai, "One", now));
      auto second = fresh.store().accounts().addAccount(AIProvider::openai, "Two", now);
      ASSERT_TRUE(second);
      // Makes the first account active, so that switching to `second` is a real change and not a
      // request for the account already in use.
      ASSERT_TRUE(fresh.store().accounts().setActiveAccount(
          AIProvider::openai, fresh.store().accounts().accounts(AIProvider::openai)[0].accountKey, now));
      // Comes last in the setup, because the accounts above still have to be written.
      fresh.breakStoreFolder();
      c.operation(*fresh.app, second->accountKey);
      EXPECT_EQ(fresh.banner(), korean ? c.ko : c.en);
    }
  }
}

TEST_F(AccountActionsTest, ChangesWithoutEffectShowNothing) {
  const Date now = h.executor.now();
  auto account = h.store().accounts().addAccount(AIProvider::anthropic, "Mine", now);
  ASSERT_TRUE(account);
  // Clears any text left by the setup, so that an empty banner further down says something about
  // the calls in between.
  h.app->statusBannerMessage.set(std::nullopt);

  // Neither key fits the provider it is given with. The active account stays and no text appears,
  // unlike a refused link of a pending event, which does show one.
  h.app->switchActiveAccount(AIProvider::anthropic, "no-such-key");
  h.app->switchActiveAccount(AIProvider::openai, account->accountKey);  // a profile of another provider
  EXPECT_EQ(h.store().accounts().activeAccount(AIProvider::anthropic).accountKey, account->accountKey);
  EXPECT_FALSE(h.banner());

  h.app->renameAccount(account->accountKey, "Renamed");
  ASSERT_TRUE(profile(account->accountKey));
  EXPECT_EQ(profile(account->accountKey)->alias, "Renamed");
  EXPECT_FALSE(h.banner());
}

TEST_F(AccountActionsTest, DiscardAndDeleteIgnoreFailures) {
  const Date now = h.executor.now();
  auto account = h.store().accounts().addAccount(AIProvider::anthropic, "Mine", now);
  ASSERT_TRUE(account);
  const auto event = pendingEvent(BridgeProvider::claude, std::nullopt, std::nullopt);
  ASSERT_TRUE(h.store().status().addPendingUnlinkedEvent(event, now));
  // Linking is used here to produce the observation that is deleted further down.
  h.app->bindPendingEvent(event, account->accountKey);
  ASSERT_EQ(observationsOf(account->accountKey), 1U);
  // Puts an event with the same id into the pending list again, so that discarding has something
  // to remove.
  ASSERT_TRUE(h.store().status().addPendingUnlinkedEvent(
      pendingEvent(BridgeProvider::claude, std::nullopt, std::nullopt), now));

  // The pending entry was built separately from `event`, but both carry the id `event-1`, and
  // discarding through `event` must remove it.
  h.app->discardPendingEvent(event);
  EXPECT_TRUE(h.store().state().pendingUnlinkedEvents.empty());
  h.app->deleteObservation(h.store().state().observations.front());
  EXPECT_EQ(observationsOf(account->accountKey), 0U);

  // From here on writes fail. The calls below pass an event that is already gone and a
  // default-constructed observation; neither may raise a banner, and the profile must still be in
  // the store's state.
  h.breakStoreFolder();
  h.app->discardPendingEvent(event);
  h.app->deleteObservation(UsageObservation{});
  EXPECT_FALSE(h.banner());
  EXPECT_TRUE(profile(account->accountKey));
}

}  // namespace
}  // namespace account_actions_test
}  // namespace brelt::testing
