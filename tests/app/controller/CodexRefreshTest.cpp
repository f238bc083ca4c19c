/*
 * Runs the controller's Codex refresh against app server answers held in memory and checks what it
 * leaves in the store: readings, profiles, failure codes and sign-in states. The fixture registers
 * an executable and fills the harness's `codexAnswers`; a test then arranges the store, starts a
 * refresh and looks at the result. Answers are looked up when a request arrives, so a test can
 * change them up to that moment. Table tests that need an untouched controller for each case build
 * a second harness and copy the answers and the executable path into it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ControllerHarness.h"

namespace brelt {
namespace codex_refresh_test {
namespace {

using nlohmann::json;
using testing::ControllerHarness;

const json kSignedIn = {{"result",
                         {{"account", {{"type", "chatgpt"}, {"email", "me@example.invalid"}, {"planType", "plus"}}},
                          {"requiresOpenaiAuth", true}}}};
// A null account is how the app server's answer says that nobody is signed in; the failure test
// expects it to become "codex_logged_out".
const json kSignedOut = {{"result", {{"account", nullptr}, {"requiresOpenaiAuth", true}}}};

// Reset times are counted from `kNoon`, where the harness clock starts, so the primary window ends
// one hour ahead and the secondary one a day ahead. The two windows give two stored readings.
json limits() {
  const auto noon = static_cast<std::int64_t>(testing::kNoon.secondsSince1970);
  return {{"result",
           {{"rateLimits",
             {{"limitId", "codex"},
              {"primary", {{"usedPercent", 42}, {"windowDurationMins", 300}, {"resetsAt", noon + 3600}}},
              {"secondary", {{"usedPercent", 17}, {"windowDurationMins", 10080}, {"resetsAt", noon + 86400}}}}}}}};
}

class CodexRefreshTest : public ::testing::Test {
 protected:
  // The harness member is complete before this body runs, so its start-up refresh has already
  // ended without an executable or answers from here. Tests therefore begin with a configured CLI
  // but no Codex reading yet.
  CodexRefreshTest() {
    const auto codex = tools / "codex";
    testing::writeFile(codex, "#!/bin/sh\n");
    std::filesystem::permissions(codex, std::filesystem::perms::owner_all);
    EXPECT_TRUE(h.store().status().setExecutablePath(codex.string(), AIProvider::openai).ok());
    h.codexAnswers["account/read"] = kSignedIn;
    h.codexAnswers["account/rateLimits/read"] = limits();
  }

  AppState& state() { return *h.state; }
  UsageStore& store() { return h.store(); }
  std::string activeKey() { return store().accounts().activeAccount(AIProvider::openai).accountKey; }
  // Empty both when the provider has no failure entry and when its entry carries no code.
  std::optional<std::string> failure() {
    const auto it = store().status().failureMeta().find(AIProvider::openai);
    return it == store().status().failureMeta().end() ? std::nullopt : it->second.failureCode;
  }
  std::vector<UsageObservation> readings() {
    std::vector<UsageObservation> out;
    for (const auto& o : store().state().observations) {
      if (o.provider == AIProvider::openai) out.push_back(o);
    }
    return out;
  }
  // True means that the task ended within the harness's time limit, not that a reading was stored:
  // a refused or failed reading returns true as well. Check `failure()` or `readings()` for the
  // outcome.
  bool refresh(bool force = true, bool bind = false) {
    return h.await(state().refreshCodex(force ? CodexCache::bypassed : CodexCache::allowed,
                                        bind ? AccountBinding::bindSignedIn : AccountBinding::keepProfiles,
                                        SnapshotWrite::atOnce));
  }
  /// The fingerprint of the signed-in ChatGPT account, learned by a first reading.
  std::string signedInFingerprint() {
    EXPECT_TRUE(refresh());
    return store().accounts().activeAccount(AIProvider::openai).externalFingerprint.value_or("");
  }

  // Declared before the harness so that it is destroyed after it, and the controller is gone
  // before the folder that holds its executable.
  testing::TempDir tools;
  ControllerHarness h;
};

TEST_F(CodexRefreshTest, AReadingIsStoredUnderTheActiveProfileAndClearsItsFailure) {
  ASSERT_TRUE(store()
                  .status()
                  .setFailure(ProviderFailureInfo{h.executor.now(), "codex_timeout"}, AIProvider::openai, std::nullopt,
                              h.executor.now())
                  .ok());
  ASSERT_TRUE(refresh());
  EXPECT_FALSE(state().isRefreshingCodex.get());
  EXPECT_FALSE(failure().has_value());
  EXPECT_EQ(store().status().authStates().at(AIProvider::openai).kind(),
            ProviderAuthState::Case::connectedSubscription);
  const auto profile = store().accounts().activeAccount(AIProvider::openai);
  EXPECT_TRUE(profile.externalFingerprint.has_value());
  EXPECT_EQ(profile.planLabel, "plus");
  const auto stored = readings();
  // One reading for the primary window (42 percent) and one for the secondary (17 percent).
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& o : stored) {
    EXPECT_EQ(o.accountKey, profile.accountKey);
    EXPECT_EQ(o.scope, UsageScope::code);
  }
}

TEST_F(CodexRefreshTest, TheConfirmedSharedBucketIsScopedShared) {
  struct Case {
    const char* name;
    bool confirmed;
    std::optional<std::string> bucket;
    UsageScope expected;
  };
  // The answer's bucket is "codex". Confirming without a bucket covers it, while confirming
  // "other" does not match and leaves the scope at `code`.
  const Case cases[] = {
      {"not confirmed", false, std::nullopt, UsageScope::code},
      {"confirmed, no bucket chosen", true, std::nullopt, UsageScope::shared},
      {"confirmed for another bucket", true, std::string("other"), UsageScope::code},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store().accounts().setSharedChatCodex(activeKey(), c.confirmed, c.bucket, h.executor.now()).ok());
    h.executor.advance(60);
    ASSERT_TRUE(refresh());
    ASSERT_FALSE(readings().empty());
    // The cases share one store and every reading is checked, so none from the case before may
    // still show its former scope.
    for (const auto& o : readings()) {
      EXPECT_EQ(o.bucketId, "codex");
      EXPECT_EQ(o.scope, c.expected);
    }
  }
}

TEST_F(CodexRefreshTest, ARoutineReadingGoesToTheProfileOfTheSignedInAccount) {
  const std::string owner = activeKey();
  // Called for its effect: the first reading ties the signed-in account to the owner's profile. It
  // has to come before `addAccount`, which makes the new profile the active one.
  signedInFingerprint();
  auto other = store().accounts().addAccount(AIProvider::openai, "work", h.executor.now());  // active, no identity
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(store()
                  .status()
                  .setFailure(ProviderFailureInfo{h.executor.now(), "codex_timeout"}, AIProvider::openai, std::nullopt,
                              h.executor.now())
                  .ok());
  ASSERT_TRUE(store().status().setAuthState(ProviderAuthState::loggedOut(), AIProvider::openai, h.executor.now()).ok());
  h.executor.advance(60);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(activeKey(), other->accountKey);
  for (const auto& o : readings()) EXPECT_EQ(o.accountKey, owner);
  // The failure stays because the reading went to another profile than the active one; in the
  // first test the same code is cleared, as there the reading belongs to the active profile.
  EXPECT_EQ(failure(), "codex_timeout");
  // The request was the active profile's, so its sign-in state is the CLI's.
  EXPECT_EQ(store().status().authStates().at(AIProvider::openai).kind(),
            ProviderAuthState::Case::connectedSubscription);
}

TEST_F(CodexRefreshTest, AnotherAccountThanTheProfilesIsRefused) {
  // Gives the active profile a fingerprint that the signed-in account does not have. With
  // `keepProfiles` the refresh may not rebind it, so it records a mismatch instead of readings.
  ASSERT_TRUE(
      store()
          .accounts()
          .updateAccountIdentity(activeKey(), "hmac-v1:someone-else", std::nullopt, std::nullopt, h.executor.now())
          .ok());
  ASSERT_TRUE(refresh());
  EXPECT_EQ(failure(), "codex_account_mismatch");
  EXPECT_TRUE(readings().empty());
  const auto& logs = store().state().diagnosticLogs;
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const auto& e) { return e.code == "codex_account_mismatch"; }));
}

TEST_F(CodexRefreshTest, ASignInWithANewAccountAddsANumberedProfile) {
  struct Case {
    const char* name;
    AppLanguage language;
    const char* alias;
  };
  const Case cases[] = {{"English", AppLanguage::en, "Account 2"}, {"Korean", AppLanguage::ko, "계정 2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness per case starts again with a single profile, so the added one is number 2 in
    // both languages.
    ControllerHarness local;
    local.codexAnswers = h.codexAnswers;
    ASSERT_TRUE(local.store().status().setExecutablePath(store().state().codexExecutablePath, AIProvider::openai).ok());
    local.state->setLanguage(c.language);
    const auto first = local.store().accounts().activeAccount(AIProvider::openai).accountKey;
    ASSERT_TRUE(
        local.store()
            .accounts()
            .updateAccountIdentity(first, "hmac-v1:someone-else", std::nullopt, std::nullopt, local.executor.now())
            .ok());
    // `bindSignedIn` makes the difference from the refused reading above: the same mismatch now
    // adds a profile and makes it active, and the first one keeps its identity.
    ASSERT_TRUE(local.await(
        local.state->refreshCodex(CodexCache::bypassed, AccountBinding::bindSignedIn, SnapshotWrite::atOnce)));
    const auto accounts = local.store().accounts().accounts(AIProvider::openai);
    ASSERT_EQ(accounts.size(), 2u);
    const auto active = local.store().accounts().activeAccount(AIProvider::openai);
    EXPECT_NE(active.accountKey, first);
    EXPECT_EQ(active.alias, c.alias);
    EXPECT_TRUE(active.externalFingerprint.has_value());
    EXPECT_NE(active.externalFingerprint, "hmac-v1:someone-else");
    for (const auto& o : local.store().state().observations) {
      if (o.provider == AIProvider::openai) {
        EXPECT_EQ(o.accountKey, active.accountKey);
      }
    }
  }
}

TEST_F(CodexRefreshTest, AFailureDuringASignInIsStoredAndTheSignInStateKept) {
  h.codexAnswers["account/read"] = kSignedOut;
  ASSERT_TRUE(
      store().status().setAuthState(ProviderAuthState::oauthInProgress(), AIProvider::openai, h.executor.now()).ok());
  // Marks the sign-in as under way. The logged-out answer is then still recorded as a failure, but
  // must not overwrite `oauthInProgress`.
  state().activeOAuthProvider.set(AIProvider::openai);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(failure(), "codex_logged_out");
  EXPECT_EQ(store().status().authStates().at(AIProvider::openai), ProviderAuthState::oauthInProgress());
}

TEST_F(CodexRefreshTest, AForcedReadingBesideARunningOneAndACancelledOneStoreNothing) {
  // Starts without the failure the start-up refresh left (it ran before the CLI was configured).
  ASSERT_TRUE(store().status().setFailure(std::nullopt, AIProvider::openai, std::nullopt, h.executor.now()).ok());
  // Stands in for a running refresh. Even a forced one must then end without opening a transport;
  // the flag is cleared again below, or the second half would stop at the same check.
  state().isRefreshingCodex.set(true);
  ASSERT_TRUE(refresh(true));
  EXPECT_TRUE(h.codexTransports.empty());
  state().isRefreshingCodex.set(false);

  // The app server does not answer until the refresh is cancelled.
  h.codexAnswers.erase("account/read");
  std::stop_source stop;
  bool done = false;
  // `await` would block until its time limit, so the task is started by hand. The lambda takes
  // parameters rather than captures because they live in the coroutine's frame, while the lambda
  // object itself is gone after this statement.
  auto task = [](Task<void> t, bool& flag) -> Task<void> {
    co_await std::move(t);
    flag = true;
  }(state().refreshCodex(CodexCache::allowed, AccountBinding::keepProfiles, SnapshotWrite::atOnce, stop.get_token()),
                                           done);
  task.start();
  // Waits until "account/read" is the last method sent, so that the stop arrives in the middle of
  // a request and not before the work begins.
  ASSERT_TRUE(h.executor.runUntil([&] {
    return !h.codexTransports.empty() && !h.codexTransports[0]->methods.empty() &&
           h.codexTransports[0]->methods.back() == "account/read";
  }));
  EXPECT_TRUE(state().isRefreshingCodex.get());
  stop.request_stop();
  ASSERT_TRUE(h.executor.runUntil([&] { return done; }));
  EXPECT_FALSE(state().isRefreshingCodex.get());
  // A cancelled refresh is not a failure: the code cleared at the start of the test stays absent.
  EXPECT_FALSE(failure().has_value());
  EXPECT_TRUE(readings().empty());
}

TEST_F(CodexRefreshTest, ARateLimitPushReadsOnlyWhenNothingElseIsUnderWay) {
  struct Case {
    const char* name;
    std::function<void(ControllerHarness&)> prepare;
    bool reads;
  };
  const Case cases[] = {
      {"OpenAI turned off",
       [](ControllerHarness& l) {
         ASSERT_TRUE(l.store().settings().setEnabledProviders({AIProvider::anthropic}).ok());
       },
       false},
      {"sign-in under way", [](ControllerHarness& l) { l.state->activeOAuthProvider.set(AIProvider::openai); }, false},
      {"a reading runs", [](ControllerHarness& l) { l.state->isRefreshingCodex.set(true); }, false},
      {"nothing else", [](ControllerHarness&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHarness local;
    local.codexAnswers = h.codexAnswers;
    ASSERT_TRUE(local.store().status().setExecutablePath(store().state().codexExecutablePath, AIProvider::openai).ok());
    c.prepare(local);
    local.state->handleCodexRateLimitsPush();
    // The push handler returns nothing to await, so the store is polled. A case that reads ends at
    // the first observation, within 10 seconds; for the others only waiting can show that nothing
    // comes, and 300 ms keeps that short.
    local.executor.runUntil([&] { return !local.store().state().observations.empty(); },
                            std::chrono::milliseconds(c.reads ? 10'000 : 300));
    // Checked apart from the stored readings: a push that is turned away must not even open a
    // transport.
    EXPECT_EQ(!local.codexTransports.empty(), c.reads);
    bool stored = false;
    for (const auto& o : local.store().state().observations) stored = stored || o.provider == AIProvider::openai;
    EXPECT_EQ(stored, c.reads);
  }
}

}  // namespace
}  // namespace codex_refresh_test
}  // namespace brelt
