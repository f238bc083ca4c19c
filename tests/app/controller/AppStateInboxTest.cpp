#include <sys/stat.h>

#include "ControllerTestSupport.h"
#include "base/Text.h"
#include "core/store/InboxConsumer.h"
#include "support/MachineHome.h"

namespace brelt::testing {
namespace app_state_inbox_test {
namespace {

const std::string kLegacyFingerprint(64, 'a');

AccountProfile claudeProfile(std::string key, std::optional<std::string> fingerprint,
                             std::optional<std::string> syncFingerprint = std::nullopt) {
  AccountProfile p;
  p.accountKey = std::move(key);
  p.provider = AIProvider::anthropic;
  p.alias = "Claude";
  p.externalFingerprint = std::move(fingerprint);
  p.syncFingerprint = std::move(syncFingerprint);
  return p;
}

BridgeInboxEnvelope claudeEnvelope(Date observedAt, double remaining, std::optional<std::string> fingerprint,
                                   std::optional<std::string> syncFingerprint = std::nullopt) {
  return testing::claudeFiveHourReading(std::move(fingerprint), std::move(syncFingerprint), remaining, observedAt,
                                        observedAt.addingTimeInterval(3600));
}

class InboxTest : public ControllerTest {
 protected:
  void storeAccounts(std::vector<AccountProfile> accounts) {
    AppPrivateState state = AppPrivateState::defaultState();
    state.activeAccountKeys = {{"anthropic", accounts.front().accountKey}};
    state.accounts = std::move(accounts);
    writeFile(stateFile(), json::encode(state).value());
  }

  Path drop(const BridgeInboxEnvelope& envelope) {
    std::filesystem::create_directories(inbox());
    const Path file = inbox() / (std::to_string(++fileNumber_) + "-" + envelope.eventId + ".json");
    writeFile(file, json::encode(envelope).value());
    return file;
  }

  /// The envelope files: hidden ones are not envelopes.
  [[nodiscard]] std::size_t inboxFileCount() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(inbox())) {
      if (entry.path().filename().string().front() != '.') ++count;
    }
    return count;
  }

  [[nodiscard]] AccountProfile storedProfile(AppState& state, const std::string& key) const {
    for (const auto& p : state.store().state().accounts) {
      if (p.accountKey == key) return p;
    }
    ADD_FAILURE() << "no profile " << key;
    return {};
  }

  int fileNumber_ = 1000;
};

TEST_F(InboxTest, AnEnvelopeUpdatesItsProfilesIdentityAndReadings) {
  struct Case {
    const char* name;
    AccountProfile stored;
    std::optional<std::string> envelopeFingerprint;
    std::optional<std::string> envelopeSync;
    std::optional<std::string> expectedFingerprint;
  };
  const Case cases[] = {
      {"no fingerprint yet", claudeProfile("anthropic-a", std::nullopt), "hmac-v1:new", std::nullopt, "hmac-v1:new"},
      {"a legacy one gives way", claudeProfile("anthropic-a", kLegacyFingerprint), "hmac-v1:new", std::nullopt,
       "hmac-v1:new"},
      {"a keyed one stays", claudeProfile("anthropic-a", "hmac-v1:old", "sync-v1:same"), "hmac-v1:other",
       "sync-v1:same", "hmac-v1:old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeAccounts({c.stored});
    AppState& state = create();
    drop(claudeEnvelope(executor_.now(), 40, c.envelopeFingerprint, c.envelopeSync));

    state.drainInbox(SnapshotWrite::atOnce);
    const AccountProfile after = storedProfile(state, "anthropic-a");
    EXPECT_EQ(after.externalFingerprint, c.expectedFingerprint);
    EXPECT_EQ(after.planLabel, "max");
    EXPECT_EQ(state.observationsByProvider.get().at(AIProvider::anthropic).size(), 1u);
    EXPECT_EQ(inboxFileCount(), 0u);
    state.shutdown();
    state_.reset();
    executor_.runUntilIdle();
  }
}

TEST_F(InboxTest, AnEnvelopeOfNoKnownAccountIsKeptAsAPendingEvent) {
  storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a"), claudeProfile("anthropic-b", "hmac-v1:b")});
  AppState& state = create();
  drop(claudeEnvelope(executor_.now(), 40, std::nullopt));

  state.drainInbox(SnapshotWrite::atOnce);
  ASSERT_EQ(state.pendingUnlinkedEvents.get().size(), 1u);
  EXPECT_EQ(state.pendingUnlinkedEvents.get()[0].reason, PendingUnlinkedEvent::noMatchingAccountReason);
  EXPECT_TRUE(state.observationsByProvider.get().at(AIProvider::anthropic).empty());
  EXPECT_EQ(inboxFileCount(), 0u);
}

TEST_F(InboxTest, AStaleEnvelopeChangesNothingAndIsStillConsumed) {
  storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a")});
  AppState& state = create();
  const Date now = executor_.now();
  drop(claudeEnvelope(now, 40, "hmac-v1:a"));
  state.drainInbox(SnapshotWrite::atOnce);
  drop(claudeEnvelope(now.addingTimeInterval(-60), 90, "hmac-v1:a"));
  state.drainInbox(SnapshotWrite::atOnce);

  const auto& shown = state.observationsByProvider.get().at(AIProvider::anthropic);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].remaining->value, 40);
  EXPECT_EQ(inboxFileCount(), 0u);
}

TEST_F(InboxTest, AStatusLineUpdateClearsTheProvidersFailure) {
  storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a")});
  AppState& state = create();
  ASSERT_TRUE(state.store()
                  .status()
                  .setFailure(ProviderFailureInfo{executor_.now(), "claude_usage_timeout"}, AIProvider::anthropic,
                              std::nullopt, executor_.now())
                  .ok());
  drop(claudeEnvelope(executor_.now(), 40, "hmac-v1:a"));
  state.drainInbox(SnapshotWrite::atOnce);
  EXPECT_EQ(state.store().status().failureMeta().count(AIProvider::anthropic), 0u);
}

TEST_F(InboxTest, AnUnreadableFileIsLoggedAndRemoved) {
  AppState& state = create();
  std::filesystem::create_directories(inbox());
  writeFile(inbox() / "1-broken.json", "{not json");
  state.drainInbox(SnapshotWrite::atOnce);
  const auto& log = state.store().state().diagnosticLogs;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().code, "inbox_corrupted_json");
  EXPECT_FALSE(log.back().provider);
  EXPECT_EQ(inboxFileCount(), 0u);
}

// A reading renews the activity hold; the refresh planned before stays where it was (a reading
// may bring it earlier, never later).
TEST_F(InboxTest, NewReadingsRenewTheHoldAndLeaveThePlannedRefresh) {
  struct Case {
    const char* name;
    bool publishSnapshot;
  };
  const Case cases[] = {{"change signal", true}, {"inside a refresh run", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a")});
    AppState& state = start();
    executor_.advance(60);
    const auto planBefore = state.nextRefreshPlan.get();
    drop(claudeEnvelope(executor_.now(), 40, "hmac-v1:a"));

    state.drainInbox(c.publishSnapshot ? SnapshotWrite::atOnce : SnapshotWrite::withRun);
    const auto& scheduler = AppStateTestPeer::scheduler(state);
    EXPECT_EQ(scheduler.unchangedCycles(), 0);
    EXPECT_EQ(scheduler.activeUntil(), executor_.now().addingTimeInterval(1800));
    EXPECT_EQ(state.nextRefreshPlan.get(), planBefore);
    state.shutdown();
    state_.reset();
    executor_.runUntilIdle();
  }
}

TEST_F(InboxTest, AStreamOfReadingsLeavesNoMorePendingWorkThanOneReading) {
  // Every piece of planned work (a timer, its closure) is held until it runs: a reading that plans
  // new work without the old being due would grow the memory with each reading of a stream.
  storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a")});
  AppState& state = start();
  executor_.advance(60);
  const auto reading = [&](int i) {
    drop(claudeEnvelope(executor_.now(), 40 - i % 30, "hmac-v1:a"));
    state.drainInbox(SnapshotWrite::atOnce);
    executor_.advance(0.25);
  };
  reading(0);
  const std::size_t afterOne = executor_.pendingCount();
  for (int i = 1; i < 200; ++i) reading(i);
  EXPECT_LE(executor_.pendingCount(), afterOne + 1) << "pending work after 200 readings, 0.25 s apart";
}

TEST_F(InboxTest, AnEnvelopeWhoseStateCannotBeSavedStaysInTheInbox) {
  storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a")});
  AppState& state = create();
  drop(claudeEnvelope(executor_.now(), 40, "hmac-v1:a"));
  // A folder where the state file goes makes every write of it fail.
  std::filesystem::remove(stateFile());
  std::filesystem::create_directories(stateFile() / "blocker");

  state.drainInbox(SnapshotWrite::atOnce);
  EXPECT_EQ(inboxFileCount(), 1u);

  std::filesystem::remove_all(stateFile());
  state.drainInbox(SnapshotWrite::atOnce);
  EXPECT_EQ(inboxFileCount(), 0u);
  EXPECT_EQ(state.observationsByProvider.get().at(AIProvider::anthropic).size(), 1u);
}

TEST_F(InboxTest, PacedReadingsAreSavedOncePerPeriodAndNothingIsLostBeforeThen) {
  storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a")});
  AppStateServices paced = services();
  paced.readingSavePacingSeconds = 30;
  state_ = AppState::make(std::move(paced));
  AppState& state = *state_;
  ASSERT_TRUE(
      executor_.runUntil([&] { return AppStateTestPeer::startUpTaskFinished(state); }, std::chrono::seconds(20)));
  executor_.runUntilIdle();
  const auto inode = [&] {
    struct stat st {};
    return ::stat(stateFile().c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const auto shown = [&] {
    const auto& readings = state.observationsByProvider.get().at(AIProvider::anthropic);
    return readings.empty() || !readings.front().remaining ? -1.0 : readings.front().remaining->value;
  };
  const auto before = inode();
  const Date first = executor_.now();

  // Ten readings, a second apart, as the change signal drains them: each shows at once.
  for (int i = 0; i < 10; ++i) {
    drop(claudeEnvelope(executor_.now(), 40 - i, "hmac-v1:a"));
    state.drainInbox(SnapshotWrite::atOnce);
    EXPECT_EQ(shown(), 40 - i);
    executor_.advance(1);
    executor_.runUntilIdle();
  }
  EXPECT_EQ(inode(), before);
  EXPECT_EQ(inboxFileCount(), 10u);

  // What a kill now leaves (the folder as it is on disk) gives every reading to the next start.
  const Path copy = home_.home() / "after-kill";
  std::filesystem::copy(support(), copy, std::filesystem::copy_options::recursive);
  {
    AppStateServices again = services();
    again.appSupportDirectory = copy;
    again.appGroupDirectory = home_.home() / "after-kill-group";
    std::shared_ptr<AppState> restarted = AppState::make(std::move(again));
    ASSERT_TRUE(executor_.runUntil([&] { return AppStateTestPeer::startUpTaskFinished(*restarted); },
                                   std::chrono::seconds(20)));
    executor_.runUntilIdle();
    const auto& readings = restarted->store().state().observations;
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings.front().remaining->value, 31);
    releaseController(restarted, executor_, [] {});
  }

  // The period after the first reading: one write holds all ten, and their files go with it.
  executor_.advanceTo(first.addingTimeInterval(30));
  executor_.runUntilIdle();
  const auto saved = inode();
  EXPECT_NE(saved, before);
  EXPECT_EQ(inboxFileCount(), 0u);
  auto onDisk = json::decode<AppPrivateState>(readFile(stateFile())).value();
  ASSERT_EQ(onDisk.observations.size(), 1u);
  EXPECT_EQ(onDisk.observations.front().remaining->value, 31);

  // Quitting writes a reading whose period has not ended.
  drop(claudeEnvelope(executor_.now(), 20, "hmac-v1:a"));
  state.drainInbox(SnapshotWrite::atOnce);
  EXPECT_EQ(inboxFileCount(), 1u);
  state.shutdown();
  EXPECT_EQ(inboxFileCount(), 0u);
  onDisk = json::decode<AppPrivateState>(readFile(stateFile())).value();
  EXPECT_EQ(onDisk.observations.front().remaining->value, 20);
}

// Brelt went down long ago; the readings that arrived meanwhile wait in the inbox. Its state is
// written at start-up before the inbox is read: once they are read and saved, none is missing from
// the state, and their files are gone.
TEST_F(InboxTest, ReadingsThatWaitedWhileNoBreltRanAllReachTheState) {
  namespace fs = std::filesystem;
  storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a")});
  fs::create_directories(inbox());
  // The last run's last write, then the readings of the hour after it.
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(stateFile(), now - std::chrono::hours(3));
  constexpr int kWaiting = 250;
  for (int i = 0; i < kWaiting; ++i) {
    const Path file = drop(claudeEnvelope(kStart.addingTimeInterval(i - kWaiting), 90 - i * 0.2, "hmac-v1:a"));
    fs::last_write_time(file, now - std::chrono::hours(2));
  }

  AppState& state = create();
  ASSERT_TRUE(state.store().status().recordDiagnostic(std::nullopt, "written_at_start_up", executor_.now()).ok());
  ASSERT_GT(fs::last_write_time(stateFile()), now - std::chrono::minutes(1)) << "the state was not written";
  EXPECT_EQ(inboxFileCount(), static_cast<std::size_t>(kWaiting));

  state.drainInbox(SnapshotWrite::atOnce);
  EXPECT_EQ(inboxFileCount(), 0u);
  const auto onDisk = json::decode<AppPrivateState>(readFile(stateFile())).value();
  std::int64_t counted = 0;
  for (const auto& record : onDisk.dailyUsageRecords.value_or(std::vector<DailyUsageRecord>{})) {
    counted += record.observationCount;
  }
  EXPECT_EQ(counted, kWaiting);
}

// Thousands of readings that waited while no Brelt ran are taken in a few hundred a turn, so that
// the readings arriving meanwhile, the paced save and the windows get their turns in between; the
// rest follow without any folder event, and the first paced save holds every one of them.
TEST_F(InboxTest, ABacklogIsTakenInOverSeveralTurnsAndTheFirstSaveHoldsAll) {
  storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a")});
  constexpr std::size_t kWaiting = InboxConsumer::kEnvelopesPerDrain * 2 + 100;
  for (std::size_t i = 0; i < kWaiting; ++i) {
    const double offset = static_cast<double>(i) - static_cast<double>(kWaiting);
    drop(claudeEnvelope(kStart.addingTimeInterval(offset), 90 - static_cast<double>(i) * 0.05, "hmac-v1:a"));
  }
  AppStateServices paced = services();
  paced.readingSavePacingSeconds = StateFile::kSavePacingSeconds;
  state_ = AppState::make(std::move(paced));
  AppState& state = *state_;
  const auto counted = [](const std::optional<std::vector<DailyUsageRecord>>& records) {
    std::int64_t count = 0;
    for (const auto& record : records.value_or(std::vector<DailyUsageRecord>{})) count += record.observationCount;
    return count;
  };
  const auto shown = [&] {
    const auto& readings = state.observationsByProvider.get().at(AIProvider::anthropic);
    return readings.empty() || !readings.front().remaining ? -1.0 : readings.front().remaining->value;
  };

  // One drain takes one share of the backlog in and shows it.
  state.drainInbox(SnapshotWrite::atOnce);
  EXPECT_EQ(counted(state.store().state().dailyUsageRecords),
            static_cast<std::int64_t>(InboxConsumer::kEnvelopesPerDrain));
  EXPECT_EQ(inboxFileCount(), kWaiting) << "a file went before a saved state held it";

  // A reading that arrives meanwhile follows the rest of the backlog, without a folder signal.
  drop(claudeEnvelope(kStart, 5, "hmac-v1:a"));
  executor_.runUntilIdle();
  EXPECT_EQ(counted(state.store().state().dailyUsageRecords), static_cast<std::int64_t>(kWaiting + 1));
  EXPECT_EQ(shown(), 5);

  // The first paced save holds them all; then every file goes.
  executor_.advance(StateFile::kSavePacingSeconds + 1);
  executor_.runUntilIdle();
  EXPECT_EQ(inboxFileCount(), 0u);
  const auto onDisk = json::decode<AppPrivateState>(readFile(stateFile())).value();
  EXPECT_EQ(counted(onDisk.dailyUsageRecords), static_cast<std::int64_t>(kWaiting + 1));
  ASSERT_EQ(onDisk.observations.size(), 1u);
  EXPECT_EQ(onDisk.observations.front().remaining->value, 5);
}

TEST_F(InboxTest, AStatusLineReadingReachesTheWidgetFilesInTheSameTurn) {
  // The drain's own nested work (the Google sign-in state) must not hold back the publish.
  storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a")});
  AppState& state = start();
  // The status-line windows the widget file shows for Claude.
  auto claudeRows = [&](const Path& file) -> std::size_t {
    auto snapshot = json::decode<WidgetSnapshotV1>(readFile(file));
    std::size_t windows = 0;
    if (!snapshot) return windows;
    for (const auto& section : snapshot->providers) {
      if (section.provider != AIProvider::anthropic) continue;
      for (const auto& row : section.rows) {
        for (const auto& window : row.windows) windows += window.source == ObservationSource::claudeCodeStatusLine;
      }
    }
    return windows;
  };
  drop(claudeEnvelope(executor_.now(), 40, "hmac-v1:a"));
  state.drainInbox(SnapshotWrite::atOnce);
  ASSERT_EQ(state.observationsByProvider.get().at(AIProvider::anthropic).size(), 1u);
  EXPECT_GT(claudeRows(support() / "snapshot-v1.json"), 0u);
  EXPECT_GT(claudeRows(group() / "snapshot-v1.json"), 0u);
}

TEST_F(InboxTest, AFileDroppedIntoTheWatchedInboxIsApplied) {
  storeAccounts({claudeProfile("anthropic-a", "hmac-v1:a")});
  AppState& state = start();
  drop(claudeEnvelope(executor_.now(), 40, "hmac-v1:a"));
  // The folder's events arrive in real time; the quiet period passes on the virtual clock.
  auto applied = [&] { return !state.observationsByProvider.get().at(AIProvider::anthropic).empty(); };
  for (int i = 0; i < 100 && !applied(); ++i) {
    (void)executor_.runUntil(applied, std::chrono::milliseconds(50));
    executor_.advance(InboxConsumer::kDebounceSeconds);
  }
  EXPECT_TRUE(applied());
}

}  // namespace
}  // namespace app_state_inbox_test
}  // namespace brelt::testing
