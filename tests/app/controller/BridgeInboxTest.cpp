// The inbox between the real status-line bridge and the controller's real store: every reading
// Tessgate keeps reaches a state file Brelt wrote, whatever the clock and the file times say and
// whenever Brelt stops.

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "ControllerTestSupport.h"
#include "base/AccountHasher.h"
#include "base/AtomicFileIO.h"
#include "base/ContainerLocator.h"
#include "base/InboxLimits.h"
#include "base/NumberFormat.h"
#include "base/Text.h"
#include "support/MachineHome.h"
#include "tests/bridge/ChildRun.h"

namespace brelt::testing {
namespace bridge_inbox_test {
namespace {

namespace fs = std::filesystem;

const std::string kTessgate = TESSGATE_PATH;
constexpr std::string_view kEmail = "person@example.com";

/// The system clock, which Tessgate reads.
double systemNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

fs::file_time_type fromNow(double seconds) {
  return fs::file_time_type::clock::now() +
         std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double>(seconds));
}

class BridgeInboxTest : public ControllerTest {
 protected:
  /// Brelt's default folder, the only one Tessgate writes into.
  [[nodiscard]] Path brelt() const { return home_.home() / ".local" / "share" / "Brelt"; }
  [[nodiscard]] Path breltInbox() const { return ContainerLocator::inboxDirectoryURL(brelt()); }

  /// A person signed in to Claude Code, whose account Brelt knows, and nothing else yet.
  void freshHome() {
    releaseController(state_, executor_, [] {});
    fs::remove_all(brelt());
    AccountHasher::invalidateCachedKey(brelt());
    fs::create_directories(brelt());
    fs::permissions(brelt(), fs::perms::owner_all);
    MachineHome(home_.home()).signInToClaude(kEmail);
    AccountProfile profile;
    profile.accountKey = "anthropic-a";
    profile.provider = AIProvider::anthropic;
    profile.alias = "Claude";
    profile.externalFingerprint = AccountHasher::fingerprint("anthropic", kEmail, brelt());
    AppPrivateState state = AppPrivateState::defaultState();
    state.accounts = {profile};
    state.activeAccountKeys = {{"anthropic", profile.accountKey}};
    ASSERT_TRUE(AtomicFileIO::writeAtomically(json::encode(state).value(), brelt() / "state-v1.json", 0600, 0700));
    // The controller's clock starts where the system's is, in whole seconds.
    const Date now(std::floor(systemNow()));
    if (now > executor_.now()) executor_.advanceTo(now);
    resetsAt_ = now.addingTimeInterval(3 * 3600);
  }

  /// Brelt on `folder`, its readings saved at most every 30 s as the program does, started up.
  std::shared_ptr<AppState> startBrelt(const Path& folder) {
    AppStateServices s = services();
    s.appSupportDirectory = folder;
    s.appGroupDirectory = folder.parent_path() / (folder.filename().string() + "-group");
    s.readingSavePacingSeconds = StateFile::kSavePacingSeconds;
    auto state = AppState::make(std::move(s));
    EXPECT_TRUE(
        executor_.runUntil([&] { return AppStateTestPeer::startUpTaskFinished(*state); }, std::chrono::seconds(20)));
    executor_.runUntilIdle();
    return state;
  }

  /// One Claude Code status-line update through the real Tessgate: `used` percent of the five-hour
  /// window. Gives the envelope file it wrote.
  Path bridgeReading(double used) {
    const auto before = envelopeNames(breltInbox());
    const std::string document = R"({"hook_event_name": "Status",
  "session_id": "6a1e2f3c-0000-4a1b-9c2d-000000000001",
  "model": {"id": "claude-opus-4-1", "display_name": "Opus"},
  "workspace": {"current_dir": "/home/p/src", "project_dir": "/home/p/src"},
  "version": "2.1.348",
  "rate_limits": {"five_hour": {"used_percentage": )" +
                                 formatShortest(used) + R"(, "resets_at": )" +
                                 formatInteger(std::llround(resetsAt_.secondsSince1970)) + "}}}";
    const auto run = runChild(kTessgate, {"--provider", "claude"}, document);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError, "");
    for (const auto& name : envelopeNames(breltInbox())) {
      if (!before.contains(name)) return breltInbox() / name;
    }
    ADD_FAILURE() << "Tessgate kept no reading of " << used << " %";
    return {};
  }

  /// A reading that waited in the inbox, named to sort `after` milliseconds past the one of `file`
  /// and dated to the same whole second.
  void waitingReading(const Path& file, std::int64_t after, double remaining) {
    const std::int64_t milliseconds = std::stoll(file.filename().string());
    const Date observedAt(std::floor(static_cast<double>(milliseconds) / 1000));
    const BridgeInboxEnvelope envelope = claudeStatusLineReading(kEmail, brelt(), remaining, observedAt, resetsAt_);
    const Path name =
        breltInbox() / (formatInteger(milliseconds + after) + "-" + asciiLowercased(makeUUIDString()) + ".json");
    ASSERT_TRUE(AtomicFileIO::writeAtomically(json::encode(envelope).value(), name, 0600, 0700));
  }

  static std::set<std::string> envelopeNames(const Path& inbox) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(inbox, error)) {
      const std::string name = entry.path().filename().string();
      if (name.front() != '.' && entry.path().extension() == ".json") names.insert(name);
    }
    return names;
  }

  /// The Claude readings that the state file's daily records counted, and their highest use.
  static std::pair<std::int64_t, double> counted(const Path& folder) {
    const auto state = json::decode<AppPrivateState>(readFile(folder / "state-v1.json")).value();
    std::int64_t count = 0;
    double peak = 0;
    for (const auto& record : state.dailyUsageRecords.value_or(std::vector<DailyUsageRecord>{})) {
      if (record.provider != AIProvider::anthropic) continue;
      count += record.observationCount;
      peak = std::max(peak, record.peakUsedPercent);
    }
    return {count, peak};
  }

  Date resetsAt_;
};

// A reading whose file looks older than the state Brelt wrote, or comes after a time Brelt marked
// ahead of the clock, is still a reading Brelt never took in. The readings: one Brelt saved, the
// one that matters (99 % used), 200 that waited behind it and one more; Tessgate must remove none
// of them, and Brelt, closed or killed meanwhile, counts every one once it has saved.
TEST_F(BridgeInboxTest, NoReadingIsLostToAClockStepAPausedRunOrAKill) {
  enum class Brelt { closed, killed };
  struct Case {
    const char* name;
    /// The marker an earlier Brelt kept in the inbox, this far ahead of the clock.
    std::optional<double> markAhead;
    /// The reading's file appears with this time (a run paused between its write and its rename,
    /// or a clock stepped back since the write).
    std::optional<double> fileTime;
    Brelt brelt;
  };
  const Case cases[] = {
      {"a mark five minutes ahead of the clock, Brelt closed", 300, std::nullopt, Brelt::closed},
      {"a mark five minutes ahead of the clock, Brelt killed before its paced save", 300, std::nullopt, Brelt::killed},
      {"a rename an hour late, Brelt closed", std::nullopt, -3600, Brelt::closed},
      {"a rename an hour late, Brelt killed before its paced save", std::nullopt, -3600, Brelt::killed},
      {"a file five minutes ahead of the clock, Brelt killed", std::nullopt, 300, Brelt::killed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshHome();
    state_ = startBrelt(brelt());
    // A reading Brelt takes in and saves with its paced write.
    dropIntoInbox(claudeStatusLineReading(kEmail, brelt(), 90, executor_.now().addingTimeInterval(-600), resetsAt_),
                  brelt());
    state_->drainInbox(SnapshotWrite::atOnce);
    executor_.advance(StateFile::kSavePacingSeconds);
    executor_.runUntilIdle();
    ASSERT_TRUE(envelopeNames(breltInbox()).empty());
    if (c.brelt == Brelt::closed) releaseController(state_, executor_, [] {});

    if (c.markAhead) {
      const Path marker = breltInbox() / std::string(InboxLimits::kFormerStateWrittenMarkerName);
      writeFile(marker, "");
      fs::last_write_time(marker, fromNow(*c.markAhead));
    }
    const Path reading = bridgeReading(99);
    ASSERT_FALSE(reading.empty());
    if (c.fileTime) fs::last_write_time(reading, fromNow(*c.fileTime));
    for (int i = 0; i < 200; ++i) waitingReading(reading, 1 + i, 80 - i * 0.1);
    // A running Brelt takes them in; its paced write is not due yet.
    if (state_) state_->drainInbox(SnapshotWrite::atOnce);
    bridgeReading(50);
    EXPECT_EQ(envelopeNames(breltInbox()).size(), 202u) << "Tessgate removed a reading Brelt had not saved";

    Path folder = brelt();
    std::shared_ptr<AppState> next;
    if (c.brelt == Brelt::killed) {
      // What a kill leaves, the folder as it is on the disk, goes to the next start.
      folder = home_.home() / "after-kill" / "Brelt";
      fs::remove_all(folder.parent_path());
      fs::create_directories(folder.parent_path());
      fs::copy(brelt(), folder, fs::copy_options::recursive);
      AccountHasher::invalidateCachedKey(folder);
    }
    next = startBrelt(folder);
    next->drainInbox(SnapshotWrite::atOnce);
    releaseController(next, executor_, [] {});
    const auto [count, peak] = counted(folder);
    EXPECT_EQ(count, 203) << "readings in the state file";
    EXPECT_EQ(peak, 99) << "the reading that matters is not in the state file";
    EXPECT_TRUE(envelopeNames(ContainerLocator::inboxDirectoryURL(folder)).empty()) << "a saved reading's file stayed";
    EXPECT_FALSE(fs::exists(ContainerLocator::inboxDirectoryURL(folder) /
                            std::string(InboxLimits::kFormerStateWrittenMarkerName)));
    releaseController(state_, executor_, [] {});
  }
}

}  // namespace
}  // namespace bridge_inbox_test
}  // namespace brelt::testing
