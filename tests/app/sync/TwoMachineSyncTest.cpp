// Two machines of one person, each a whole controller with its own store, folders, home and
// stand-in `claude`, synced through a PostgreSQL server that the test starts itself. Both run on
// one test executor (one virtual clock); the server, the notice connections and the database work
// on the pool take real time. Code that reads the environment (the default folders, the key files
// of the sign-in check) runs while the machine it belongs to has its environment in place: the
// test drives one machine at a time and lets both settle.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/controller/CloudSyncController.h"
#include "app/controller/ControllerTestSupport.h"
#include "app/controller/ReadingFixtures.h"
#include "app/windows/SyncSettingsSection.h"
#include "base/AccountHasher.h"
#include "base/AntigravityStatusLineIdentity.h"
#include "base/BundleInfo.h"
#include "base/FileUserDefaults.h"
#include "base/StatusLinePayloads.h"
#include "base/Text.h"
#include "base/WorkerPool.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/PostgresCloudDatabase.h"
#include "core/sync/SQLiteCloudDatabase.h"
#include "support/MachineHome.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "support/platform/RecordingNotificationCenter.h"
#include "support/platform/RecordingWidgetCenter.h"
#include "support/providers/ScriptedCodexTransport.h"
#include "tests/core/sync/PostgresTestServer.h"

namespace brelt {
namespace two_machine_sync_test {
namespace {

using namespace std::chrono_literals;
using synctest::PostgresTestServer;

/// Monday 5 January 2026, 12:00 UTC.
constexpr Date kNoon{1'767'614'400};
constexpr const char* kEmail = "person@example.com";
constexpr const char* kSignedIn =
    R"({"loggedIn":true,"authMethod":"claude.ai","email":"person@example.com","subscriptionType":"max"})";

/// What `claude -p /usage` answers for the person's account: the session's share left and, when
/// known, when it resets ("Jan 5 at 12:02pm (UTC)", the CLI's minute-exact form).
std::string claudeReport(double sessionRemaining = 88, std::optional<Date> resetsAt = std::nullopt) {
  std::string session = "Current session: " + std::to_string(static_cast<int>(100 - sessionRemaining)) + "% used";
  if (resetsAt) {
    const std::time_t at = static_cast<std::time_t>(resetsAt->secondsSince1970);
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    std::array<char, 64> text{};
    (void)std::strftime(text.data(), text.size(), "%b %-d at %-I:%M%p (UTC)", &utc);
    session += std::string(" \u00B7 resets ") + text.data();
  }
  json::Value doc = {{"type", "result"},
                     {"subtype", "success"},
                     {"is_error", false},
                     {"num_turns", 0},
                     {"local_command", "usage"},
                     {"total_cost_usd", 0},
                     {"result", session + "\nCurrent week (all models): 40% used\n"}};
  return *json::dump(doc);
}

constexpr const char* kOtherServicesEmail = "person@example.org";

/// A refresh of one provider alone, as the timer starts it; sets `done` at its end.
Task<void> refreshOnce(AppState& state, AIProvider provider, std::shared_ptr<bool> done) {
  std::set<AIProvider> scope;
  scope.insert(provider);
  co_await state.refresh(std::move(scope), false, RefreshTrigger::automatic);
  *done = true;
}

/// What the Codex app server answers; with `signedIn`, for the person's ChatGPT account.
std::vector<std::string> answerCodex(const nlohmann::json& message, bool signedIn) {
  if (!message.contains("id")) return {};
  const std::string method = message.value("method", "");
  nlohmann::json result;
  if (method == "initialize") {
    result = nlohmann::json::object();
  } else if (signedIn && method == "account/read") {
    result = {{"account", {{"type", "chatgpt"}, {"email", kOtherServicesEmail}, {"planType", "plus"}}},
              {"requiresOpenaiAuth", true}};
  } else if (signedIn && method == "account/rateLimits/read") {
    const auto resetsAt = static_cast<std::int64_t>(kNoon.secondsSince1970) + 5 * 3600;
    result = {{"rateLimits",
               {{"limitId", "codex"},
                {"primary", {{"usedPercent", 42}, {"windowDurationMins", 300}, {"resetsAt", resetsAt}}}}}};
  } else {
    return {};
  }
  return {nlohmann::json{{"id", message["id"]}, {"result", result}}.dump()};
}

/// One machine: a folder that is its home (with its XDG folders), its preferences naming the
/// shared server, a stand-in `claude` signed in to the person's account, and a controller made the
/// way the program makes it, over the real sync transport.
class Machine {
 public:
  /// With `database`, the machine syncs through the database it opens instead of the server.
  Machine(std::string name, TestExecutor& executor, WorkerPool& pool, const std::string& server,
          CloudKitSyncTransport::DatabaseFactory database = {})
      : name_(std::move(name)),
        executor_(executor),
        pool_(pool),
        home_(root_.path()),
        bundle_(json::Value::object({{std::string(BundleInfo::cloudKitEnabledKey), true}})),
        database_(std::move(database)) {
    for (const char* sub : {"tools", "records"}) {
      std::filesystem::create_directories(root_.path() / sub);
      std::filesystem::permissions(root_.path() / sub, std::filesystem::perms::owner_all);
    }
    testing::writeFile(root_.path() / "records" / "status", kSignedIn);
    home_.signInToClaude(kEmail);
    testing::writeFile(root_.path() / "records" / "usage", claudeReport());
    claude_ = (root_.path() / "tools" / "claude").string();
    const std::string records = (root_.path() / "records").string();
    testing::writeFile(claude_, "#!/bin/sh\ncase \"$1\" in auth) cat '" + records + "/status'; exit 0;; esac\ncat '" +
                                    records + "/usage'\nexit $(cat '" + records + "/exit' 2>/dev/null || echo 0)\n");
    std::filesystem::permissions(claude_, std::filesystem::perms::owner_all);
    defaults_.emplace(home_.defaultsFile());
    EXPECT_TRUE(defaults_->setString(PostgresCloudDatabase::configurationKey, server));
  }

  ~Machine() { stop(); }

  /// Puts this machine's home and XDG folders in place.
  void activate() const { home_.activate(); }

  /// Signs this machine in to the person's Codex account too (a stand-in `codex` whose app server
  /// the test answers); before the first start.
  void signInToCodex() {
    codex_ = (root_.path() / "tools" / "codex").string();
    testing::writeFile(*codex_, "#!/bin/sh\n");
    std::filesystem::permissions(*codex_, std::filesystem::perms::owner_all);
  }

  /// Starts the controller (as the program starts) and waits for its start-up to end; the first
  /// start also switches sync on, as the person does in the settings, after `beforeSyncOn`.
  void start(const std::function<void()>& beforeSyncOn = {}) {
    activate();
    AppStateServices services;
    services.executor = &executor_;
    services.workerPool = &pool_;
    services.clock = &executor_;
    services.notificationCenter = &notifications;
    services.userDefaults = &*defaults_;
    services.widgetCenter = &widgets_;
    services.bundle = &bundle_;
    services.cloudDatabaseFactory = database_;
    services.codexTransportFactory = [signedIn = codex_.has_value()] {
      return std::shared_ptr<CodexTransport>(std::make_shared<testing::ScriptedCodexTransport>(
          [signedIn](const nlohmann::json& message) { return answerCodex(message, signedIn); }));
    };
    state = AppState::make(std::move(services));
    EXPECT_TRUE(executor_.runUntil([this] { return AppStateTestPeer::startUpTaskFinished(*state); }, 20s));
    executor_.runUntilIdle();
    if (!started_) {
      started_ = true;
      state->setExecutablePath(claude_, AIProvider::anthropic);
      refreshClaude();  // the profile meets its signed-in account
      if (codex_) {
        state->setExecutablePath(*codex_, AIProvider::openai);
        refresh(AIProvider::openai);
      }
      if (beforeSyncOn) beforeSyncOn();
      activate();
      state->setICloudSyncEnabled(true);
    }
  }

  void stop() {
    if (!state) return;
    activate();
    testing::releaseController(state, executor_, [] {});
  }

  UsageStore& store() const { return state->store(); }
  [[nodiscard]] const Path& appSupport() const { return store().appSupportDirectory(); }

  /// A status-line reading of the person's Claude account, as the bridge leaves it in the inbox,
  /// taken in as the inbox watch would.
  void read(double remaining, Date observedAt, Date resetsAt) {
    activate();
    testing::dropIntoInbox(testing::claudeStatusLineReading(kEmail, appSupport(), remaining, observedAt, resetsAt),
                           appSupport());
    state->drainInbox(SnapshotWrite::atOnce);
  }

  /// A refresh of Claude through the stand-in CLI, as the timer starts it.
  void refreshClaude() { refresh(AIProvider::anthropic); }

  void refresh(AIProvider provider) {
    activate();
    auto done = std::make_shared<bool>(false);
    spawn(executor_, refreshOnce(*state, provider, done));
    EXPECT_TRUE(executor_.runUntil([&] { return *done; }, 20s));
  }

  /// An Antigravity status-line reading of the person's Google account (its weekly share left) as
  /// the bridge leaves it: in the inbox, and the account's address kept beside the keys; taken in
  /// as the inbox watch would.
  void readAntigravity(double remainingFraction) {
    activate();
    std::map<std::string, StatusLinePayloads::AntigravityQuotaEntry> quota;
    quota["gemini-weekly"].remainingFraction = remainingFraction;
    quota["gemini-weekly"].resetInSeconds = 3 * 86'400;
    const auto envelope = StatusLinePayloads::antigravityEnvelope(quota, std::string(kOtherServicesEmail),
                                                                  "g1-pro-tier", now(), std::nullopt, appSupport());
    ASSERT_TRUE(envelope);
    AntigravityStatusLineIdentity::rememberAccount(kOtherServicesEmail, appSupport());
    testing::dropIntoInbox(*envelope, appSupport());
    state->drainInbox(SnapshotWrite::atOnce);
  }

  /// A second Claude account of the person that this machine's profiles know, as after signing in
  /// to it once; the profile of the account signed in now stays active.
  void addSignedInBefore(const std::string& email) {
    activate();
    const std::string active = store().accounts().activeAccount(AIProvider::anthropic).accountKey;
    auto added = store().accounts().addAccount(AIProvider::anthropic, "Other", now());
    ASSERT_TRUE(added);
    ASSERT_TRUE(store().accounts().updateAccountIdentity(
        added->accountKey, AccountHasher::fingerprint("anthropic", email, appSupport()), "pro",
        AccountHasher::syncFingerprint("anthropic", email, appSupport()), now()));
    ASSERT_TRUE(store().accounts().setActiveAccount(AIProvider::anthropic, active, now()));
  }

  void answer(const std::string& name, const std::string& content) const {
    testing::writeFile(root_.path() / "records" / name, content);
  }
  void setDefault(std::string_view key, bool value) { EXPECT_TRUE(defaults_->setBoolean(key, value)); }
  [[nodiscard]] Date now() const { return executor_.now(); }

  [[nodiscard]] bool syncing() const { return state && state->isSyncingCloud.get(); }
  /// Whether this machine has work under way that takes real time: a pass (its database requests)
  /// or a refresh (its CLI).
  [[nodiscard]] bool working() const {
    return state && (state->isSyncingCloud.get() || !state->refreshingProviders.get().empty());
  }
  /// Whether this machine has a refresh or sync work under way, or a pass waiting.
  [[nodiscard]] bool busy() const {
    return state && (state->isSyncingCloud.get() || AppStateTestPeer::cloudSync(*state).hasWaitingPass() ||
                     !state->refreshingProviders.get().empty());
  }

  [[nodiscard]] std::vector<AccountProfile> claudeProfiles() const {
    return store().accounts().accounts(AIProvider::anthropic);
  }
  [[nodiscard]] std::vector<std::string> cloudAlertIDs() const {
    std::vector<std::string> ids;
    for (const auto& request : notifications.requests()) {
      if (request.identifier.starts_with("cloud-alert-")) ids.push_back(request.identifier);
    }
    return ids;
  }

  std::shared_ptr<AppState> state;
  RecordingNotificationCenter notifications;

 private:
  std::string name_;
  TestExecutor& executor_;
  WorkerPool& pool_;
  testing::TempDir root_;
  testing::MachineHome home_;
  std::optional<FileUserDefaults> defaults_;
  RecordingWidgetCenter widgets_;
  BundleInfo bundle_;
  CloudKitSyncTransport::DatabaseFactory database_;
  std::string claude_;
  std::optional<std::string> codex_;
  bool started_ = false;
};

std::set<std::string> asSet(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

/// The readings of a state, without the order they are kept in.
std::vector<UsageObservation> sortedReadings(std::vector<UsageObservation> readings) {
  std::sort(readings.begin(), readings.end(), [](const UsageObservation& a, const UsageObservation& b) {
    return std::make_pair(a.id(), a.observedAt) < std::make_pair(b.id(), b.observedAt);
  });
  return readings;
}

class TwoMachineSyncTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(server_.error().empty()) << server_.error();
    const std::string database = server_.createDatabase();
    connection = PostgresTestServer::serviceString(PostgresTestServer::roleA, database);
    a.emplace("A", executor, *pool, connection);
    b.emplace("B", executor, *pool, connection);
    a->start();
    b->start();
    ASSERT_TRUE(settle()) << describe();
  }

  void TearDown() override {
    if (a) a->stop();
    if (b) b->stop();
    executor.runUntilIdle();
    pool.reset();
    a.reset();
    b.reset();
  }

  /// Lets both machines work until neither has sync work under way or waiting for a while: the
  /// virtual clock moves a quarter second at a time, while the pool, the server and the notice
  /// connections get real time. False when they are still busy after `limit`.
  bool settle(std::chrono::seconds limit = 25s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int quiet = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      step();
      quiet = a->busy() || b->busy() ? 0 : quiet + 1;
      if (quiet >= 12) return true;
    }
    return false;
  }

  /// The person uses Claude on `machine`: the service's figures for the account change (both
  /// machines' CLIs answer them from now on, as one account has one set of limits whichever
  /// machine asks) and that machine's status line reports them. The window resets `resetIn`
  /// seconds later, on a whole minute as the CLI tells it.
  void use(Machine& machine, double remaining, double resetIn = 3600) {
    const Date now = executor.now();
    const Date resetsAt(std::ceil(now.addingTimeInterval(resetIn).secondsSince1970 / 60) * 60);
    for (Machine* m : {&*a, &*b}) m->answer("usage", claudeReport(remaining, resetsAt));
    machine.read(remaining, now, resetsAt);
  }

  /// 50 ms of real time for the pool, the server and the notices; then, unless a pass runs (its
  /// database work takes real time), a quarter second on the virtual clock.
  void step() {
    (void)executor.runUntil([] { return false; }, 50ms);
    if (!a->syncing() && !b->syncing()) executor.advance(0.25);
  }

  /// Runs both machines through `seconds` of the virtual clock while the server is down, when no
  /// notice can come: the clock goes straight to the time of the next work waiting for its time
  /// (a retry, a refresh), each time once the passes and refreshes under way have ended (waited
  /// for in real time, at most 30 s each). False when one did not end.
  bool runWhileTheServerIsDown(double seconds) {
    const Date until = executor.now().addingTimeInterval(seconds);
    for (;;) {
      if (!executor.runUntil([&] { return !a->working() && !b->working(); }, 30s)) return false;
      if (executor.now() >= until) return true;
      const auto pending = executor.pending();
      executor.advanceTo(pending.empty() ? until : std::clamp(pending.front().at, executor.now(), until));
    }
  }

  std::string describe() const {
    std::string out;
    for (const Machine* m : {&*a, &*b}) {
      const auto& st = m->store().state();
      out += "\n machine: readings " + std::to_string(st.observations.size()) + ", pending " +
             std::to_string(st.pendingUnlinkedEvents.size()) + ", claude profiles " +
             std::to_string(m->claudeProfiles().size()) + ", status " +
             std::to_string(static_cast<int>(m->state->cloudSyncStatus.get().kind)) + ", last sync " +
             (m->state->lastCloudSyncAt.get() ? std::to_string(m->state->lastCloudSyncAt.get()->secondsSince1970)
                                              : "none");
      for (const auto& p : m->claudeProfiles()) {
        out += "\n   " + p.accountKey + " ext " + p.externalFingerprint.value_or("-") + " sync " +
               p.syncFingerprint.value_or("-");
      }
      for (const auto& o : st.observations) {
        out += "\n   obs " + o.accountKey + " " + std::string(rawValue(o.provider)) + " " + o.windowKey + " " +
               (o.remaining ? std::to_string(o.remaining->value) : "-") + " at " +
               std::to_string(o.observedAt.secondsSince1970);
      }
    }
    for (const Machine* m : {&*a, &*b}) {
      for (const auto& d : m->store().state().diagnosticLogs) out += "\n diag " + d.code;
    }
    out += "\n now " + std::to_string(executor.now().secondsSince1970);
    return out;
  }

  /// What every scenario ends with: one account per identity on both machines (the same one), no
  /// pending event, equal readings, cycles and daily records, and each alert delivered once.
  void expectInStep(const std::string& what) {
    SCOPED_TRACE(what);
    const AppPrivateState& stateA = a->store().state();
    const AppPrivateState& stateB = b->store().state();
    for (const Machine* machine : {&*a, &*b}) {
      const auto profiles = machine->claudeProfiles();
      std::map<std::string, int> perIdentity;
      for (const auto& p : profiles) {
        if (p.syncFingerprint) ++perIdentity[*p.syncFingerprint];
      }
      for (const auto& [identity, count] : perIdentity) EXPECT_EQ(count, 1) << identity;
      EXPECT_TRUE(machine->store().state().pendingUnlinkedEvents.empty());
    }
    std::set<std::string> keysA;
    std::set<std::string> keysB;
    for (const auto& p : a->claudeProfiles()) keysA.insert(p.accountKey);
    for (const auto& p : b->claudeProfiles()) keysB.insert(p.accountKey);
    EXPECT_EQ(keysA, keysB);
    EXPECT_EQ(sortedReadings(stateA.observations), sortedReadings(stateB.observations));
    EXPECT_EQ(stateA.completedCyclesOrEmpty(), stateB.completedCyclesOrEmpty());
    EXPECT_EQ(stateA.dailyUsageRecordsOrEmpty(), stateB.dailyUsageRecordsOrEmpty());
    for (const Machine* machine : {&*a, &*b}) {
      const auto ids = machine->cloudAlertIDs();
      EXPECT_EQ(ids.size(), asSet(ids).size()) << "an alert was delivered twice";
    }
  }

  PostgresTestServer& server_ = PostgresTestServer::shared();
  testing::ScopedEnvironmentVariable timeZone_{"TZ", "UTC"};
  testing::ScopedHome home_;
  TestExecutor executor{kNoon};
  std::optional<WorkerPool> pool{std::in_place, 4};
  std::string connection;
  std::optional<Machine> a;
  std::optional<Machine> b;
};

/// Whether the machine's active Claude profile, the one its rows show, holds a reading with that
/// remaining share.
bool showsReading(const Machine& machine, double remaining) {
  const std::string active = machine.store().accounts().activeAccount(AIProvider::anthropic).accountKey;
  for (const auto& o : machine.store().state().observations) {
    if (o.accountKey == active && o.remaining && o.remaining->value == remaining) return true;
  }
  return false;
}

/// Whether the machine holds a Claude reading with that remaining share.
bool holdsReading(const Machine& machine, double remaining) {
  for (const auto& o : machine.store().state().observations) {
    if (o.provider == AIProvider::anthropic && o.remaining && o.remaining->value == remaining) return true;
  }
  return false;
}

class TwoMachineScenarioTest;

struct Scenario {
  const char* name;
  std::function<void(TwoMachineScenarioTest&)> run;
};

class TwoMachineScenarioTest : public TwoMachineSyncTest, public ::testing::WithParamInterface<Scenario> {
 public:
  /// Runs both machines (as `settle` does) until `done` holds; false once `limit` seconds passed
  /// on the virtual clock (far less than any refresh interval: what is not sent within seconds
  /// is not sent by the change itself) or 30 s in real time.
  bool waitFor(const std::function<bool()>& done, double limit = 10) {
    const Date until = executor.now().addingTimeInterval(limit);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (executor.now() >= until || std::chrono::steady_clock::now() >= deadline) return false;
      step();
    }
    return true;
  }

  /// A reading on A reaches B within seconds, by A's own pass and B's pass on A's notice.
  void readOnA(double remaining, double resetIn = 3600) {
    use(*a, remaining, resetIn);
    EXPECT_TRUE(waitFor([&] { return holdsReading(*b, remaining); }))
        << "B did not show the reading within seconds" << describe();
  }

  /// One more pass on each machine changes nothing: the scenario settled.
  void expectSettled() {
    const SyncState beforeA(a->store().state());
    const SyncState beforeB(b->store().state());
    for (Machine* machine : {&*a, &*b}) {
      machine->activate();
      spawn(executor, machine->state->syncCloudNow(RefreshTrigger::automatic));
      ASSERT_TRUE(settle());
    }
    EXPECT_TRUE(CloudSyncCoordinator::isContentEqual(SyncState(a->store().state()), beforeA)) << "A changed again";
    EXPECT_TRUE(CloudSyncCoordinator::isContentEqual(SyncState(b->store().state()), beforeB)) << "B changed again";
  }

  [[nodiscard]] std::string activeClaude(const Machine& machine) const {
    return machine.store().accounts().activeAccount(AIProvider::anthropic).accountKey;
  }
};

const Scenario kScenarios[] = {
    {"BothStartFresh",
     [](TwoMachineScenarioTest& s) {
       EXPECT_EQ(AccountHasher::syncKeyID(s.a->appSupport()), AccountHasher::syncKeyID(s.b->appSupport()));
       EXPECT_EQ(s.a->state->cloudSyncStatus.get().kind, CloudSyncStatus::Case::synced);
       EXPECT_EQ(s.b->state->cloudSyncStatus.get().kind, CloudSyncStatus::Case::synced);
     }},
    {"AReads",
     [](TwoMachineScenarioTest& s) {
       s.readOnA(40);
       s.readOnA(38);
       EXPECT_TRUE(s.settle());
     }},
    {"ACompletesACycle",
     [](TwoMachineScenarioTest& s) {
       s.readOnA(40, 60);
       s.executor.advance(120);  // the window resets; both machines refresh just after it
       ASSERT_TRUE(s.settle());
       s.readOnA(90);
       EXPECT_TRUE(s.waitFor([&] { return !s.b->store().state().completedCyclesOrEmpty().empty(); }));
       EXPECT_TRUE(s.settle());
       EXPECT_FALSE(s.a->store().state().completedCyclesOrEmpty().empty());
     }},
    {"ADeletesAProfileWhoseCLIStaysSignedIn",
     [](TwoMachineScenarioTest& s) {
       s.a->refreshClaude();
       s.b->refreshClaude();
       ASSERT_TRUE(s.settle());
       // B also knows a second account of the person, signed in to once; it travels to A, so that
       // A may delete the profile of the account both CLIs stay signed in to.
       s.b->addSignedInBefore("other@example.com");
       ASSERT_TRUE(s.settle());
       ASSERT_EQ(s.a->claudeProfiles().size(), 2u) << s.describe();
       s.a->activate();
       s.a->state->deleteAccount(s.activeClaude(*s.a));
       ASSERT_TRUE(s.settle());
       // B's next status-line reading is not held as unlinked, and reaches A as the account's new start.
       s.use(*s.b, 50);
       EXPECT_TRUE(s.b->store().state().pendingUnlinkedEvents.empty());
       EXPECT_TRUE(s.waitFor([&] { return holdsReading(*s.a, 50); })) << "A did not show B's reading" << s.describe();
       // Both CLIs are still signed in: their refreshes must not bring the account back and forth.
       s.a->refreshClaude();
       s.b->refreshClaude();
       ASSERT_TRUE(s.settle());
       s.expectSettled();
       s.a->refreshClaude();
       s.b->refreshClaude();
       ASSERT_TRUE(s.settle());
       s.expectSettled();
     }},
    {"ADeletesASavedReading",
     [](TwoMachineScenarioTest& s) {
       s.readOnA(40);
       ASSERT_TRUE(s.settle());
       std::optional<UsageObservation> reading;
       for (const auto& o : s.a->store().state().observations) {
         if (o.remaining && o.remaining->value == 40) reading = o;
       }
       ASSERT_TRUE(reading);
       s.a->activate();
       s.a->state->deleteObservation(*reading);
       EXPECT_TRUE(s.waitFor([&] { return !holdsReading(*s.b, 40); })) << "B kept the deleted reading";
       ASSERT_TRUE(s.settle());
       s.expectSettled();
       EXPECT_FALSE(holdsReading(*s.a, 40));
       EXPECT_FALSE(holdsReading(*s.b, 40));
     }},
    {"AClearsOneAccountsCycles",
     [](TwoMachineScenarioTest& s) {
       s.readOnA(40, 60);
       s.executor.advance(120);
       ASSERT_TRUE(s.settle());
       s.readOnA(90);
       ASSERT_TRUE(s.waitFor([&] { return !s.b->store().state().completedCyclesOrEmpty().empty(); }));
       ASSERT_TRUE(s.settle());
       s.a->activate();
       ASSERT_TRUE(s.a->store().history().clearCompletedCycles(s.activeClaude(*s.a)).ok());
       EXPECT_TRUE(s.waitFor([&] { return s.b->store().state().completedCyclesOrEmpty().empty(); }));
       ASSERT_TRUE(s.settle());
       s.expectSettled();
       EXPECT_TRUE(s.a->store().state().completedCyclesOrEmpty().empty());
     }},
    {"AnAlertOnA",
     [](TwoMachineScenarioTest& s) {
       s.a->setDefault("notifySyncFailure", true);
       s.a->answer("exit", "1");  // the usage read fails from now on
       s.a->refreshClaude();
       EXPECT_TRUE(s.waitFor([&] { return s.b->cloudAlertIDs().size() == 1; })) << "B was not told of A's alert";
       ASSERT_TRUE(s.settle());
       s.expectSettled();
       EXPECT_EQ(s.b->cloudAlertIDs().size(), 1u);
       EXPECT_TRUE(s.a->cloudAlertIDs().empty());
     }},
    {"TheServerIsDownForAWhileAndBack",
     [](TwoMachineScenarioTest& s) {
       s.readOnA(40);
       ASSERT_TRUE(s.settle());
       ASSERT_TRUE(s.server_.stop()) << s.server_.error();
       s.use(*s.a, 35);
       ASSERT_TRUE(s.runWhileTheServerIsDown(15));  // the passes fail meanwhile
       EXPECT_FALSE(holdsReading(*s.b, 35));
       ASSERT_TRUE(s.server_.start()) << s.server_.error();
       // The notice connections are made again and each machine runs a pass of its own.
       EXPECT_TRUE(s.waitFor([&] { return holdsReading(*s.b, 35); }, 120)) << "B never heard of A's reading";
       ASSERT_TRUE(s.settle());
       EXPECT_EQ(s.a->state->cloudSyncStatus.get().kind, CloudSyncStatus::Case::synced);
       EXPECT_EQ(s.b->state->cloudSyncStatus.get().kind, CloudSyncStatus::Case::synced);
     }},
    {"BRestarts",
     [](TwoMachineScenarioTest& s) {
       s.a->setDefault("notifySyncFailure", true);
       s.a->answer("exit", "1");
       s.a->refreshClaude();
       ASSERT_TRUE(s.waitFor([&] { return s.b->cloudAlertIDs().size() == 1; }));
       ASSERT_TRUE(s.settle());
       s.b->stop();
       // While B is stopped, A completes a cycle: what B's own CLI cannot tell it at its start.
       s.use(*s.a, 40, 60);
       ASSERT_TRUE(s.settle());
       s.executor.advance(120);
       ASSERT_TRUE(s.settle());
       s.use(*s.a, 90);
       ASSERT_TRUE(s.settle());
       const auto cycles = s.a->store().state().completedCyclesOrEmpty();
       ASSERT_FALSE(cycles.empty());
       s.b->start();
       EXPECT_TRUE(s.waitFor([&] { return s.b->store().state().completedCyclesOrEmpty() == cycles; }))
           << "B did not show within seconds what A recorded while it was stopped" << s.describe();
       EXPECT_TRUE(holdsReading(*s.b, 90));
       ASSERT_TRUE(s.settle());
       EXPECT_EQ(s.b->cloudAlertIDs().size(), 1u) << "the restart delivered A's alert again";
     }},
};

// A machine started while the server is down keeps trying and catches up as soon as the server
// is back: the notices of other machines' saves cannot tell it what it missed.
TEST_F(TwoMachineScenarioTest, AMachineStartedWhileTheServerIsDownCatchesUpOnceItIsBack) {
  readOnA(40);
  ASSERT_TRUE(settle());
  b->stop();
  // While B is stopped, A completes a cycle: what B's own CLI cannot tell it at its start.
  use(*a, 40, 60);
  ASSERT_TRUE(settle());
  executor.advance(120);
  ASSERT_TRUE(settle());
  use(*a, 90);
  ASSERT_TRUE(settle());
  const auto cycles = a->store().state().completedCyclesOrEmpty();
  ASSERT_FALSE(cycles.empty());
  ASSERT_TRUE(server_.stop()) << server_.error();
  b->start();
  // A minute of the server being down: B's passes fail meanwhile.
  ASSERT_TRUE(runWhileTheServerIsDown(60));
  EXPECT_NE(b->store().state().completedCyclesOrEmpty(), cycles);
  EXPECT_NE(b->state->cloudSyncStatus.get().kind, CloudSyncStatus::Case::synced);
  ASSERT_TRUE(server_.start()) << server_.error();
  EXPECT_TRUE(waitFor([&] { return b->store().state().completedCyclesOrEmpty() == cycles; }, 10))
      << "B did not catch up within 10 s of the server's return" << describe();
  // A hears of B's readings once its notice connection, lost with the server, is made again.
  EXPECT_TRUE(waitFor(
      [&] {
        return sortedReadings(a->store().state().observations) == sortedReadings(b->store().state().observations);
      },
      120));
  ASSERT_TRUE(settle());
  EXPECT_EQ(b->state->cloudSyncStatus.get().kind, CloudSyncStatus::Case::synced);
  expectInStep("after the server came back");
}

// A machine started while the server is down reaches it again by a pass of its own; a save another
// machine makes right after that, before this machine's notice connection listens again, is seen
// within seconds all the same: the connection runs a pass once it listens.
TEST_F(TwoMachineScenarioTest, AMachineStartedDuringAnOutageSeesASaveMadeRightAfterTheReturn) {
  readOnA(40);
  ASSERT_TRUE(settle());
  b->stop();
  ASSERT_TRUE(server_.stop()) << server_.error();
  b->start();
  // A minute of the server being down: B's passes fail, and its notice connection waits longer
  // between its tries. Stepped in real time: those waits are real time, and this test wants one
  // of the longer ones under way when the server comes back.
  const Date downUntil = executor.now().addingTimeInterval(60);
  while (executor.now() < downUntil) step();
  ASSERT_TRUE(server_.start()) << server_.error();
  ASSERT_TRUE(waitFor([&] { return b->state->cloudSyncStatus.get().kind == CloudSyncStatus::Case::synced; }, 120))
      << describe();
  const auto saved = std::chrono::steady_clock::now();
  use(*a, 35);
  // Far less than a refresh interval on the virtual clock; within 10 s in real time.
  EXPECT_TRUE(waitFor([&] { return holdsReading(*b, 35); }, 60)) << "B never heard of A's save" << describe();
  EXPECT_LT(std::chrono::steady_clock::now() - saved, 10s);
}

// Three machines share one account; A deletes its profile while every CLI stays signed in to it.
// The account returns through B's next reading, and C, whose active profile the deletion took,
// shows it on its active profile again rather than beside an empty one.
TEST_F(TwoMachineScenarioTest, ADeletedProfileThatReturnsIsShownOnTheOtherMachines) {
  Machine c("C", executor, *pool, connection);
  c.start();
  const auto settleAll = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    for (int quiet = 0; quiet < 12 && std::chrono::steady_clock::now() < deadline;) {
      step();
      quiet = a->busy() || b->busy() || c.busy() ? 0 : quiet + 1;
    }
    return !a->busy() && !b->busy() && !c.busy();
  };
  ASSERT_TRUE(settleAll()) << describe();
  for (Machine* machine : {&*a, &*b, &c}) machine->refreshClaude();
  ASSERT_TRUE(settleAll()) << describe();
  b->addSignedInBefore("other@example.com");
  ASSERT_TRUE(settleAll()) << describe();
  ASSERT_EQ(a->claudeProfiles().size(), 2u) << describe();
  ASSERT_EQ(c.claudeProfiles().size(), 2u) << describe();

  a->activate();
  a->state->deleteAccount(activeClaude(*a));
  ASSERT_TRUE(settleAll()) << describe();
  use(*b, 50);
  const Date until = executor.now().addingTimeInterval(10);
  while (!showsReading(c, 50) && executor.now() < until) step();
  EXPECT_TRUE(showsReading(c, 50)) << "C's active profile did not show B's reading" << describe();
  ASSERT_TRUE(settleAll()) << describe();
  for (const Machine* machine : {&*b, &c}) {
    EXPECT_TRUE(showsReading(*machine, 50)) << describe();
    std::map<std::string, int> perIdentity;
    for (const auto& p : machine->claudeProfiles()) {
      if (p.syncFingerprint) ++perIdentity[*p.syncFingerprint];
    }
    for (const auto& [identity, count] : perIdentity) EXPECT_EQ(count, 1) << identity;
  }
  c.stop();
}

/// Whether the machine holds the Antigravity reading with that remaining share (in percent) on the
/// profile `accountKey`.
bool holdsAntigravityReading(const Machine& machine, const std::string& accountKey, double remaining) {
  const auto& readings = machine.store().state().observations;
  return std::any_of(readings.begin(), readings.end(), [&](const UsageObservation& o) {
    return o.provider == AIProvider::google && o.accountKey == accountKey && o.remaining &&
           std::abs(o.remaining->value - remaining) < 0.01;
  });
}

enum class SharedStore { server, embedded };

// A machine that joins holds the person's Codex and Antigravity accounts under a key of its own.
// The pass that takes the shared key over names both under it before it merges or sends anything:
// Codex is asked again who is signed in, and the Antigravity account is the one its status line
// last named. Neither stands twice on it at any moment, and its readings of both reach the machine
// that joined before with that pass, not with the next status line. Through a server the other
// machine reads them on the notice of the save; through the embedded database, which sends no
// notices, with its next pass.
void joinHoldingCodexAndAntigravity(TwoMachineScenarioTest& s, SharedStore store) {
  testing::TempDir embedded;
  CloudKitSyncTransport::DatabaseFactory database;
  if (store == SharedStore::embedded) {
    database = [file = embedded.path() / "sync.sqlite3", &s]() -> Result<std::shared_ptr<CloudDatabase>, std::string> {
      auto opened = SQLiteCloudDatabase::open(file, s.executor, *s.pool, [&s] { return s.executor.now(); });
      if (!opened) return opened.error().description;
      return std::shared_ptr<CloudDatabase>(std::move(opened).value());
    };
  }
  const std::string server = store == SharedStore::server ? s.connection : "";
  std::optional<Machine> x(std::in_place, "X", s.executor, *s.pool, server, database);
  std::optional<Machine> y(std::in_place, "Y", s.executor, *s.pool, server, database);
  const auto quiet = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    for (int still = 0; still < 12 && std::chrono::steady_clock::now() < deadline;) {
      s.step();
      const bool busy = s.a->busy() || s.b->busy() || x->busy() || y->busy();
      still = busy ? 0 : still + 1;
    }
  };
  // What the other machine learns of a save: through a server, a pass of its own on the notice;
  // through the embedded database, one pass.
  const auto xReads = [&] {
    if (store == SharedStore::embedded) {
      x->activate();
      spawn(s.executor, x->state->syncCloudNow(RefreshTrigger::automatic));
    }
    quiet();
  };
  const auto describe = [&] {
    std::string out = s.describe();
    for (const Machine* m : {&*x, &*y}) {
      out += "\n machine " + std::string(m == &*x ? "X" : "Y");
      for (const auto& p : m->store().accounts().accounts(AIProvider::google)) {
        out += "\n   google " + p.accountKey + " sync " + p.syncFingerprint.value_or("-");
      }
      for (const auto& o : m->store().state().observations) {
        if (o.provider != AIProvider::google) continue;
        out += "\n   obs " + o.accountKey + " " + (o.remaining ? std::to_string(o.remaining->value) : "-");
      }
    }
    return out;
  };
  // X joined first, with an Antigravity reading of its own.
  x->signInToCodex();
  x->start();
  quiet();
  x->readAntigravity(0.6);
  // A Codex reading of X of a window that Y never reads itself.
  x->activate();
  testing::storeReading(x->store(), AIProvider::openai, "seven_day", 10080, 77, 3 * 86'400, x->now());
  quiet();
  ASSERT_EQ(x->state->cloudSyncStatus.get().kind, CloudSyncStatus::Case::synced) << describe();

  std::map<AIProvider, std::size_t> most;
  std::optional<ChangeHandlers::Subscription> watch;
  const auto count = [&] {
    for (const AIProvider provider : {AIProvider::openai, AIProvider::google}) {
      most[provider] = std::max(most[provider], y->store().accounts().accounts(provider).size());
    }
  };
  // X's Codex history is on Y as soon as Y's first pass ends: the pass asks Codex again who is
  // signed in as it takes the shared key over, rather than holding X's profile of the account back
  // until the next reading names it under that key.
  std::optional<bool> firstPassBroughtX;
  std::optional<ChangeHandlers::Subscription> passes;
  y->signInToCodex();
  y->start([&] {
    y->readAntigravity(0.55);
    watch = y->state->accountsByProvider.subscribe(count);
    passes = y->state->isSyncingCloud.subscribe([&] {
      // Told before the change: a pass that runs is about to end.
      if (!y->state->isSyncingCloud.get() || firstPassBroughtX) return;
      const auto& observations = y->store().state().observations;
      firstPassBroughtX = std::any_of(observations.begin(), observations.end(), [](const UsageObservation& o) {
        return o.provider == AIProvider::openai && o.windowKey == "seven_day" && o.remaining &&
               std::abs(o.remaining->value - 77) < 0.01;
      });
    });
  });
  for (int i = 0; i < 200 && (i < 40 || y->busy()); ++i) {
    s.step();
    count();
  }
  quiet();
  count();
  EXPECT_EQ(most[AIProvider::openai], 1u) << "Y held its Codex account twice" << describe();
  EXPECT_EQ(most[AIProvider::google], 1u) << "Y held its Antigravity account twice" << describe();
  const auto codexOf = [](const Machine& m) { return m.store().accounts().activeAccount(AIProvider::openai); };
  EXPECT_EQ(codexOf(*y).syncFingerprint, codexOf(*x).syncFingerprint);
  EXPECT_EQ(firstPassBroughtX, true) << "X's Codex reading reached Y after its first pass" << describe();

  // One Antigravity account on both machines, showing Y's reading (the account's latest) before Y's
  // status line says anything again; then Y's next reading lands on that one account too.
  xReads();
  const auto expectOneAccountShowing = [&](double latest) {
    const auto ofY = y->store().accounts().accounts(AIProvider::google);
    ASSERT_EQ(ofY.size(), 1u) << describe();
    for (const Machine* m : {&*x, &*y}) {
      const auto google = m->store().accounts().accounts(AIProvider::google);
      ASSERT_EQ(google.size(), 1u) << describe();
      EXPECT_EQ(google.front().syncFingerprint, ofY.front().syncFingerprint) << describe();
      EXPECT_TRUE(holdsAntigravityReading(*m, google.front().accountKey, latest))
          << (m == &*x ? "X" : "Y") << " lacks " << latest << describe();
    }
  };
  expectOneAccountShowing(55);
  y->readAntigravity(0.5);
  quiet();
  xReads();
  count();
  EXPECT_EQ(most[AIProvider::google], 1u) << describe();
  expectOneAccountShowing(50);
  watch.reset();
  passes.reset();
  y.reset();
  x.reset();
}

TEST_F(TwoMachineScenarioTest, AJoiningMachineSendsItsAccountsAtOnceAndNeverTwiceThroughAServer) {
  joinHoldingCodexAndAntigravity(*this, SharedStore::server);
}

TEST_F(TwoMachineScenarioTest, AJoiningMachineSendsItsAccountsAtOnceAndNeverTwiceThroughTheEmbeddedDatabase) {
  joinHoldingCodexAndAntigravity(*this, SharedStore::embedded);
}

// What the settings and the status say about where sync keeps its copy: across the computers
// through a server, on this computer alone through the embedded database.
TEST_F(TwoMachineScenarioTest, TheTextsSayWhereSyncKeepsItsCopy) {
  Machine alone("C", executor, *pool, "");
  alone.start();
  ASSERT_TRUE(
      executor.runUntil([&] { return alone.state->cloudSyncStatus.get().kind == CloudSyncStatus::Case::synced; }, 20s));
  struct Case {
    const char* name;
    const Machine* machine;
    ResolvedAppLanguage language;
    std::string status;
    std::string footer;
  };
  const Case cases[] = {
      {"a server, English", &*a, ResolvedAppLanguage::en, "Synced ", "across your computers"},
      {"a server, Korean", &*a, ResolvedAppLanguage::ko, " 동기화됨", "여러 컴퓨터 간"},
      {"no server, English", &alone, ResolvedAppLanguage::en, "Saved a copy on this computer only at ",
       "on this computer only"},
      {"no server, Korean", &alone, ResolvedAppLanguage::ko, " 이 컴퓨터에만 사본 저장됨", "이 컴퓨터의 내장"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncSettingsSection::Input input;
    input.language = c.language;
    input.now = executor.now();
    input.iCloudSyncEnabled = c.machine->state->iCloudSyncEnabled.get();
    input.cloudSyncStatus = c.machine->state->cloudSyncStatus.get();
    input.syncThisComputerOnly = c.machine->state->cloudSyncThisComputerOnly.get();
    const SyncSettingsSection::Model shown = SyncSettingsSection::model(input);
    EXPECT_NE(shown.statusText.find(c.status), std::string::npos) << shown.statusText;
    EXPECT_NE(shown.footer.find(c.footer), std::string::npos) << shown.footer;
  }
  alone.stop();
}

TEST_P(TwoMachineScenarioTest, EndsInStep) {
  GetParam().run(*this);
  ASSERT_TRUE(settle());
  expectInStep(GetParam().name);
}

std::string scenarioName(const ::testing::TestParamInfo<Scenario>& scenario) { return scenario.param.name; }

INSTANTIATE_TEST_SUITE_P(Scenarios, TwoMachineScenarioTest, ::testing::ValuesIn(kScenarios), scenarioName);

}  // namespace
}  // namespace two_machine_sync_test
}  // namespace brelt
