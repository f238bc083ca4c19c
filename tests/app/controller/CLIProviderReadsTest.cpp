/*
 * Runs the controller's CLI usage reads against real shell scripts and checks what they leave in
 * the store: readings, failure codes, sign-in states and diagnostics. A test writes the scripts'
 * answers into a records folder, awaits `readCLIUsage` and inspects the store. The scripts open
 * those files on each run, so an answer can change between reads or while a run sleeps. Counting
 * the `/usage` runs separates a read refused beforehand from one whose output was rejected. A
 * Claude profile must be bound to an account before the read, because that account is compared
 * with the signed-in one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ControllerHarness.h"
#include "base/Json.h"
#include "providers/ClaudeAuthChecker.h"

namespace brelt {
namespace cli_provider_reads_test {
namespace {

using testing::ControllerHarness;

constexpr const char* kSubscription =
    R"({"loggedIn":true,"authMethod":"claude.ai","email":"a@example.com","subscriptionType":"max"})";
constexpr const char* kOtherSubscription =
    R"({"loggedIn":true,"authMethod":"claude.ai","email":"b@example.com","subscriptionType":"pro"})";
constexpr const char* kApiKey = R"({"loggedIn":true,"authMethod":"api_key","apiProvider":"firstParty"})";
constexpr const char* kAgyReport =
    R"({"status":"SUCCESS","num_turns":0,"command":{"name":"usage","data":{"groups":[{"buckets":[)"
    R"({"id":"gemini-5h","remaining_fraction":0.5,"window":"5h"}]}]}}})";

// `turns` becomes `num_turns`, the one value the tests vary: 0 is a report that can be stored,
// while 1 makes the read end in "claude_usage_spent_tokens".
std::string claudeReport(int turns = 0) {
  json::Value doc = {{"type", "result"},
                     {"subtype", "success"},
                     {"is_error", false},
                     {"num_turns", turns},
                     {"local_command", "usage"},
                     {"total_cost_usd", 0},
                     {"result", "Current session: 12% used\nCurrent week (all models): 40% used\n"}};
  return *json::dump(doc);
}

/// Stand-in `claude` and `agy` executables whose answers are files of a records folder: the
/// sign-in status, the `/usage` output, its exit status and an optional delay; each `/usage` run
/// adds a line to "usage-runs".
class CLIProviderReadsTest : public ::testing::Test {
 protected:
  // The scripts embed paths of `tools` and `records`, which exist by now because members are
  // constructed before this body runs. The defaults describe a signed-in subscription and a valid
  // report, so a test only writes the answers it wants to differ.
  CLIProviderReadsTest() {
    // The `auth` branch exits before the usage part, so sign-in checks are neither counted in
    // "usage-runs" nor affected by "delay" and "exit".
    claude = script("claude", "case \"$1\" in auth) cat '" + record("status") + "'; exit 0;; esac\n" + usageBody());
    agy = script("agy", usageBody());
    answer("status", kSubscription);
    answer("usage", claudeReport());
    EXPECT_TRUE(h.store().status().setExecutablePath(claude, AIProvider::anthropic).ok());
    EXPECT_TRUE(h.store().status().setExecutablePath(agy, AIProvider::google).ok());
  }

  std::string record(const std::string& name) const { return (records.path() / name).string(); }
  void answer(const std::string& name, const std::string& content) {
    testing::writeFile(records.path() / name, content);
  }
  // A missing file means that no run has started since the last removal, and gives 0. Otherwise
  // each run has appended one line, so two runs leave "run\nrun\n" and the newline count is 2.
  int usageRuns() const {
    if (!std::filesystem::exists(records.path() / "usage-runs")) return 0;
    const auto text = testing::readFile(records.path() / "usage-runs");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  std::string usageBody() const {
    // The order matters: the run is recorded before the sleep, so a test can wait for the count
    // and then act while the script is still running. "usage" and "exit" are read after the sleep.
    // Without an "exit" file `cat` fails, and `echo 0` supplies the status.
    return "echo run >> '" + record("usage-runs") + "'\n" + "if [ -f '" + record("delay") + "' ]; then sleep $(cat '" +
           record("delay") + "'); fi\n" + "cat '" + record("usage") + "'\n" + "exit $(cat '" + record("exit") +
           "' 2>/dev/null || echo 0)\n";
  }

  std::string script(const std::string& name, const std::string& body) {
    const auto path = tools.path() / name;
    testing::writeFile(path, "#!/bin/sh\n" + body);
    // A newly written file is normally not executable, and the controller has to start this one as
    // a program.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  /// A Claude profile bound to the account of `status` (made active).
  std::string addClaudeProfile(const std::string& alias, const char* status) {
    // The checks here are EXPECT because gtest's ASSERT macros return without a value, which a
    // function returning a string cannot do.
    auto added = h.store().accounts().addAccount(AIProvider::anthropic, alias, h.executor.now());
    EXPECT_TRUE(added.ok());
    // The fingerprint comes from the parser for sign-in status, applied to the same JSON the
    // script can print. Binding with `kSubscription` therefore matches a script that answers
    // `kSubscription`, and differs from one that answers `kOtherSubscription`.
    const auto fingerprint = ClaudeAuthChecker::parseStatus(status).accountFingerprint;
    EXPECT_TRUE(h.store()
                    .accounts()
                    .updateAccountIdentity(added->accountKey, fingerprint, std::nullopt, std::nullopt, h.executor.now())
                    .ok());
    return added->accountKey;
  }

  // No entry for the provider and an entry without a code both give nullopt, so callers cannot
  // tell the two apart.
  std::optional<std::string> failure(AIProvider provider) {
    const auto& meta = h.store().status().failureMeta();
    const auto it = meta.find(provider);
    return it == meta.end() ? std::nullopt : it->second.failureCode;
  }
  int diagnostics(const std::string& code) {
    // Repeats of a code are counted on one entry.
    std::int64_t count = 0;
    for (const auto& e : h.store().state().diagnosticLogs) {
      if (e.code == code) count += e.occurrences();
    }
    return static_cast<int>(count);
  }
  std::vector<UsageObservation> readings(AIProvider provider) {
    std::vector<UsageObservation> out;
    for (const auto& o : h.store().state().observations) {
      if (o.provider == provider) out.push_back(o);
    }
    return out;
  }
  // True means that the read came to its end, not that it succeeded: a CLI that exits with an
  // error still gives true. The outcome has to be taken from `failure` and `readings`.
  bool read(BridgeProvider cli) { return h.await(h.state->readCLIUsage(cli, SnapshotWrite::withRun)); }

  // Declared before the folders, so it is destroyed after them.
  ControllerHarness h;
  testing::TempDir tools;
  testing::TempDir records;
  std::string claude;
  std::string agy;
};

// Walks through the decisions of a Claude read: an API key or a foreign account stops it before
// `/usage` starts (0 runs), a matching account lets it run once, and a failing exit status stores
// nothing even though the output itself is a valid report.
TEST_F(CLIProviderReadsTest, ClaudeIsReadOnlyForTheConfirmedSubscriptionAccount) {
  struct Case {
    const char* name;
    const char* status;          // what `claude auth status` says
    const char* profileAccount;  // whose account the active profile is bound to
    std::optional<std::string> exitStatus;
    int runs;
    // nullopt means that the read sets no code of its own. What is then expected depends on
    // `stored`: the earlier code is gone after a stored reading and still there otherwise.
    std::optional<std::string> failure;
    bool stored;
    ProviderAuthState::Case authState;
  };
  const Case cases[] = {
      {"API key", kApiKey, kSubscription, std::nullopt, 0, std::nullopt, false,
       ProviderAuthState::Case::nonSubscription},
      {"another subscription account", kOtherSubscription, kSubscription, std::nullopt, 0, "claude_account_mismatch",
       false, ProviderAuthState::Case::connectedSubscription},
      {"the profile's account", kSubscription, kSubscription, std::nullopt, 1, std::nullopt, true,
       ProviderAuthState::Case::connectedSubscription},
      {"the CLI fails", kSubscription, kSubscription, "3", 1, "claude_usage_exit", false,
       ProviderAuthState::Case::connectedSubscription},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each row keeps profiles, failures and readings of one row out of the
    // next. The script and its records folder are shared by all rows, so the run count and the
    // exit status are removed by hand below.
    ControllerHarness local;
    auto& store = local.store();
    const Date now = local.executor.now();
    // The constructor registered the script with the fixture's own controller only; this one has a
    // separate store.
    ASSERT_TRUE(store.status().setExecutablePath(claude, AIProvider::anthropic).ok());
    std::filesystem::remove(records.path() / "usage-runs");
    std::filesystem::remove(records.path() / "exit");
    if (c.exitStatus) answer("exit", *c.exitStatus);
    answer("status", c.status);
    // Each row starts from a failure left by an earlier refresh.
    ASSERT_TRUE(
        store.status().setFailure(ProviderFailureInfo{now, "earlier"}, AIProvider::anthropic, std::nullopt, now).ok());
    auto added = store.accounts().addAccount(AIProvider::anthropic, "mine", now);
    ASSERT_TRUE(added.ok());
    const auto fingerprint = ClaudeAuthChecker::parseStatus(c.profileAccount).accountFingerprint;
    ASSERT_TRUE(
        store.accounts().updateAccountIdentity(added->accountKey, fingerprint, std::nullopt, std::nullopt, now).ok());

    ASSERT_TRUE(local.await(local.state->readCLIUsage(BridgeProvider::claude, SnapshotWrite::withRun)));
    EXPECT_EQ(usageRuns(), c.runs);
    // The sign-in state is updated even when the usage read is refused: the API-key row ends as
    // nonSubscription with 0 runs.
    EXPECT_EQ(store.status().authStates().at(AIProvider::anthropic).kind(), c.authState);
    const auto& meta = store.status().failureMeta();
    const auto it = meta.find(AIProvider::anthropic);
    const auto code = it == meta.end() ? std::nullopt : it->second.failureCode;
    std::vector<UsageObservation> stored;
    for (const auto& o : store.state().observations) {
      if (o.provider == AIProvider::anthropic) stored.push_back(o);
    }
    EXPECT_EQ(!stored.empty(), c.stored);
    // A stored reading must also clear the "earlier" failure, and must belong to the bound
    // profile.
    if (c.stored) {
      EXPECT_FALSE(code.has_value());
      for (const auto& o : stored) {
        EXPECT_EQ(o.accountKey, added->accountKey);
        EXPECT_EQ(o.source, ObservationSource::claudeUsageCommand);
      }
    } else {
      // For the API-key row `failure` is nullopt, so "earlier" must have survived: the read
      // neither adds a failure nor clears the old one. For the foreign account the expected code
      // is "claude_account_mismatch", which has replaced "earlier".
      EXPECT_EQ(code, c.failure.value_or("earlier"));
    }
  }
}

// `diagnostics` adds up occurrences, so the expected 1 after two failing reads means that the
// second neither made an entry nor raised the count of the first.
TEST_F(CLIProviderReadsTest, ARepeatedFailureIsLoggedOnceAndANewCodeAgain) {
  addClaudeProfile("mine", kSubscription);
  answer("exit", "2");
  ASSERT_TRUE(read(BridgeProvider::claude));
  ASSERT_TRUE(read(BridgeProvider::claude));
  EXPECT_EQ(diagnostics("claude_usage_exit"), 1);
  // With a successful exit status the output is what gets judged, so the same profile now fails
  // with a different code, and that code is logged.
  answer("exit", "0");
  answer("usage", "not a report");
  ASSERT_TRUE(read(BridgeProvider::claude));
  EXPECT_EQ(failure(AIProvider::anthropic), "claude_usage_format");
  EXPECT_EQ(diagnostics("claude_usage_format"), 1);
}

TEST_F(CLIProviderReadsTest, ARunThatSpentTokensStopsTheCLIUntilThePersonAllowsItAgain) {
  addClaudeProfile("mine", kSubscription);
  answer("usage", claudeReport(1));
  ASSERT_TRUE(read(BridgeProvider::claude));
  EXPECT_EQ(failure(AIProvider::anthropic), "claude_usage_spent_tokens");
  EXPECT_EQ(h.state->latchedCLIProviders.get(), std::set<AIProvider>{AIProvider::anthropic});

  // Later refreshes do not start the CLI and log nothing new.
  answer("usage", claudeReport());
  // The report on file is now harmless, so the run count staying at 1 shows that the latch holds
  // the CLI back, not the content of the report.
  h.executor.advance(60);
  ASSERT_TRUE(read(BridgeProvider::claude));
  EXPECT_EQ(usageRuns(), 1);
  EXPECT_EQ(failure(AIProvider::anthropic), "claude_usage_spent_tokens");
  EXPECT_EQ(diagnostics("claude_usage_spent_tokens"), 1);

  // Lifting the latch also removes the stored failure and sets the banner. The next read starts
  // the CLI without any further time passing.
  h.state->clearCLISafetyLatch(AIProvider::anthropic);
  EXPECT_TRUE(h.state->latchedCLIProviders.get().empty());
  EXPECT_FALSE(failure(AIProvider::anthropic).has_value());
  EXPECT_EQ(h.state->statusBannerMessage.get(), "Lifted the Claude CLI safety block.");
  ASSERT_TRUE(read(BridgeProvider::claude));
  EXPECT_EQ(usageRuns(), 2);
  EXPECT_FALSE(readings(AIProvider::anthropic).empty());
}

TEST_F(CLIProviderReadsTest, AReportIsDroppedWhenTheActiveProfileChangedDuringTheRun) {
  addClaudeProfile("first", kSubscription);
  // Keeps the script running for a second after it has recorded its run, which leaves time to
  // switch profiles.
  answer("delay", "1");
  bool done = false;
  // The task and the flag are passed as parameters, not captured: the lambda object is gone after
  // this statement, while the coroutine frame, which holds its parameters, lives on. `done` is
  // held by reference and must outlive the task.
  auto task = [](Task<void> t, bool& flag) -> Task<void> {
    co_await std::move(t);
    flag = true;
  }(h.state->readCLIUsage(BridgeProvider::claude, SnapshotWrite::withRun), done);
  task.start();
  // Waits for the recorded run, not just for the start of the read, so the new profile arrives
  // after the sign-in check and before the report.
  ASSERT_TRUE(h.executor.runUntil([&] { return usageRuns() == 1; }));
  ASSERT_TRUE(h.store().accounts().addAccount(AIProvider::anthropic, "second", h.executor.now()).ok());  // now active
  ASSERT_TRUE(h.executor.runUntil([&] { return done; }));
  EXPECT_TRUE(readings(AIProvider::anthropic).empty());
  // A changed profile is no fault of the CLI, so the report disappears without a failure code.
  EXPECT_FALSE(failure(AIProvider::anthropic).has_value());
}

TEST_F(CLIProviderReadsTest, WithSeveralProfilesTheSignInIsCheckedAgainBeforeStoring) {
  // The second profile is bound to the account signed in; the first one to another account.
  addClaudeProfile("other", kOtherSubscription);
  // Added last, so this is the active profile and the one the reading must be stored under.
  const auto key = addClaudeProfile("mine", kSubscription);
  ASSERT_TRUE(read(BridgeProvider::claude));
  ASSERT_FALSE(readings(AIProvider::anthropic).empty());
  EXPECT_EQ(readings(AIProvider::anthropic).front().accountKey, key);

  // The account changes while `/usage` runs: the second check no longer confirms it.
  answer("delay", "1");
  answer("usage", claudeReport());
  bool done = false;
  auto task = [](Task<void> t, bool& flag) -> Task<void> {
    co_await std::move(t);
    flag = true;
  }(h.state->readCLIUsage(BridgeProvider::claude, SnapshotWrite::withRun), done);
  task.start();
  // The count is 2 because the first read of this test already left one line.
  ASSERT_TRUE(h.executor.runUntil([&] { return usageRuns() == 2; }));
  // The script prints "status" only when asked, so the check made after the run sees the new
  // account. It fits the profile "other", but the active one is "mine", and the result is a
  // mismatch.
  answer("status", kOtherSubscription);
  ASSERT_TRUE(h.executor.runUntil([&] { return done; }));
  EXPECT_EQ(failure(AIProvider::anthropic), "claude_account_mismatch");
}

TEST_F(CLIProviderReadsTest, AntigravityIsReadOnlyForOneProfileOutsideApiKeyMode) {
  struct Case {
    const char* name;
    int profiles;
    bool apiKeyMode;
    int runs;
    std::optional<std::string> failure;
    bool stored;
  };
  const Case cases[] = {
      {"two profiles", 2, false, 0, "antigravity_profile_ambiguous", false},
      {"Gemini API-key mode", 1, true, 0, std::nullopt, false},
      {"one profile", 1, false, 1, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHarness local;
    ASSERT_TRUE(local.store().status().setExecutablePath(agy, AIProvider::google).ok());
    std::filesystem::remove(records.path() / "usage-runs");
    answer("usage", kAgyReport);
    // Tops up to the wanted number whatever a new store starts with, so the rows do not depend on
    // whether it already holds a profile.
    while (static_cast<int>(local.store().accounts().accounts(AIProvider::google).size()) < c.profiles) {
      ASSERT_TRUE(local.store().accounts().addAccount(AIProvider::google, "", local.executor.now()).ok());
    }
    const std::string key = local.store().accounts().activeAccount(AIProvider::google).accountKey;
    // Gives the active profile the plan "Pro", which must reappear in the connected state after a
    // successful read.
    ASSERT_TRUE(local.store()
                    .accounts()
                    .updateAccountIdentity(key, std::nullopt, "Pro", std::nullopt, local.executor.now())
                    .ok());
    // The mode is taken from a settings file below the harness's own home folder, so it has to be
    // written before the read. An empty object stands for a setup without API-key mode.
    const auto settings = local.home.home() / ".gemini" / "antigravity-cli" / "settings.json";
    std::filesystem::create_directories(settings.parent_path());
    testing::writeFile(settings, c.apiKeyMode ? R"({"modelProvider":"gemini"})" : "{}");
    ASSERT_TRUE(local.await(local.state->readCLIUsage(BridgeProvider::antigravity, SnapshotWrite::withRun)));
    EXPECT_EQ(usageRuns(), c.runs);
    const auto& meta = local.store().status().failureMeta();
    const auto it = meta.find(AIProvider::google);
    EXPECT_EQ(it == meta.end() ? std::nullopt : it->second.failureCode, c.failure);
    std::vector<UsageObservation> stored;
    for (const auto& o : local.store().state().observations) {
      if (o.provider == AIProvider::google) stored.push_back(o);
    }
    EXPECT_EQ(!stored.empty(), c.stored);
    // The EXPECT above does not stop the test, so the second condition keeps `front()` from being
    // called on an empty vector.
    if (c.stored && !stored.empty()) {
      EXPECT_EQ(stored.front().accountKey, key);
      EXPECT_EQ(stored.front().source, ObservationSource::antigravityUsageCommand);
      EXPECT_EQ(local.store().status().authStates().at(AIProvider::google),
                ProviderAuthState::connectedSubscription("Pro"));
    }
    // API-key mode is reported through the sign-in state alone; the row expects no failure code.
    if (c.apiKeyMode) {
      EXPECT_EQ(local.store().status().authStates().at(AIProvider::google).kind(),
                ProviderAuthState::Case::nonSubscription);
    }
  }
}

}  // namespace
}  // namespace cli_provider_reads_test
}  // namespace brelt
