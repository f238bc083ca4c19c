#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <utility>

#include "StoreTestSupport.h"
#include "base/NumberFormat.h"
#include "core/engine/StatusLineAttribution.h"
#include "core/store/InboxConsumer.h"
#include "support/FakeFolderWatcher.h"
#include "support/HeapBytes.h"
#include "support/TestExecutor.h"

namespace brelt::testing {
namespace inbox_consumer_test {
namespace {

using SteadyClock = std::chrono::steady_clock;

BridgeInboxEnvelope envelope(std::string eventId, double remaining = 40) {
  BridgeInboxEnvelope e;
  e.eventId = std::move(eventId);
  e.provider = BridgeProvider::claude;
  e.observedAt = kT0;
  BridgeObservationItem item;
  item.bucketId = "plan-all-models";
  item.windowKey = "five_hour";
  item.windowDurationMinutes = 300;
  item.remaining = BridgeRemainingValue{BridgeRemainingKind::percent, remaining, std::string("%")};
  item.resetsAt = kT0.addingTimeInterval(3600);
  e.items.push_back(item);
  return e;
}

void drop(const std::filesystem::path& inbox, const std::string& name, const BridgeInboxEnvelope& e) {
  ASSERT_TRUE(AtomicFileIO::writeAtomically(json::encode(e).value(), inbox / name));
}

class InboxConsumerTest : public StoreTest {
 protected:
  [[nodiscard]] std::filesystem::path inbox() const { return support() / "inbox"; }

  void SetUp() override { std::filesystem::create_directories(inbox()); }

  [[nodiscard]] std::vector<std::string> filesLeft() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(inbox()))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TestExecutor executor_;
  /// Watches with the system's watcher.
  InboxConsumer consumer_{support() / "inbox"};
  FakeFolderWatcher watcher_;
  /// Watches with the fake watcher.
  InboxConsumer watched_{support() / "inbox", watcher_};
  std::vector<std::string> handled_;
  std::vector<std::string> codes_;
  InboxConsumer::Handler recordAll_ = [this](const BridgeInboxEnvelope& e) -> Result<Ok, UsageStoreError> {
    handled_.push_back(e.eventId);
    return Ok{};
  };
  InboxConsumer::ErrorHandler recordCodes_ = [this](const std::string& code) { codes_.push_back(code); };
};

TEST_F(InboxConsumerTest, DrainsInNameOrderAndLeavesOtherFilesAlone) {
  drop(inbox(), "12-b.json", envelope("12-b"));
  drop(inbox(), "12-a.json", envelope("12-a"));
  drop(inbox(), "11-z.json", envelope("11-z"));
  const std::string json = json::encode(envelope("ignored")).value();
  for (const char* name : {"x.JSON", "x.json.tmp", ".tmp-1-x.json", ".hidden.json"}) writeFile(inbox() / name, json);

  auto count = consumer_.drain(recordAll_, recordCodes_);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(handled_, (std::vector<std::string>{"11-z", "12-a", "12-b"}));
  EXPECT_TRUE(codes_.empty());
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{".hidden.json", ".tmp-1-x.json", "x.JSON", "x.json.tmp"}));
}

TEST_F(InboxConsumerTest, LimitedDrainsGoOnWithTheirListingAndReadNoHeldFileAgain) {
  // A backlog is taken in a few files a drain: each drain reads no more than its limit, the next
  // goes on where it stopped, and a file taken in once is never handed over again while it waits
  // for its save, whichever kind of drain comes next.
  for (const char* name : {"10", "11", "12", "13", "14", "15", "16"})
    drop(inbox(), std::string(name) + ".json", envelope(name));
  const auto limited = [&](std::size_t limit) {
    handled_.clear();
    auto result = consumer_.drainHoldingAppliedFiles(recordAll_, recordCodes_, limit);
    EXPECT_TRUE(result);
    return result ? *result : InboxDrainResult{};
  };
  struct Step {
    const char* name;
    std::size_t limit;
    std::vector<std::string> handed;
    bool more;
  };
  const Step steps[] = {
      {"the first three", 3, {"10", "11", "12"}, true},
      {"the next three of the same listing", 3, {"13", "14", "15"}, true},
      {"the listing's last", 3, {"16"}, false},
      {"a new listing: only the files that came meanwhile", 3, {"05", "20"}, false},
      {"nothing new", 3, {}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const InboxDrainResult result = limited(step.limit);
    EXPECT_EQ(handled_, step.handed);
    EXPECT_EQ(result.count, step.handed.size());
    EXPECT_EQ(result.more, step.more);
    if (std::string(step.name) == "the first three") {
      // Dropped while the listing is being gone through: read with the next listing.
      drop(inbox(), "05.json", envelope("05"));
      drop(inbox(), "20.json", envelope("20"));
    }
  }
  EXPECT_EQ(filesLeft().size(), 9u) << "a held file was deleted by the drain";

  // A drain without a limit, coming while a limited drain's listing is unfinished, lists afresh
  // and still leaves alone what that listing took in.
  drop(inbox(), "30.json", envelope("30"));
  drop(inbox(), "31.json", envelope("31"));
  EXPECT_EQ(limited(1).count, 1u);
  EXPECT_EQ(handled_, std::vector<std::string>{"30"});
  handled_.clear();
  auto all = consumer_.drainHoldingAppliedFiles(recordAll_, recordCodes_);
  ASSERT_TRUE(all);
  EXPECT_EQ(handled_, std::vector<std::string>{"31"});
  EXPECT_FALSE(all->more);
  EXPECT_TRUE(codes_.empty());
}

TEST_F(InboxConsumerTest, UnusableFilesAreReportedAndDeleted) {
  auto future = envelope("future");
  future.schemaVersion = 2;
  drop(inbox(), "1-future.json", future);
  writeFile(inbox() / "2-brace.json", "{");
  writeFile(inbox() / "3-large.json", std::string(524'289, ' '));
  std::filesystem::create_symlink(inbox() / "elsewhere.txt", inbox() / "4-link.json");
  writeFile(inbox() / "elsewhere.txt", json::encode(envelope("linked")).value());

  auto count = consumer_.drain(recordAll_, recordCodes_);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);
  EXPECT_TRUE(handled_.empty());
  EXPECT_EQ(codes_, (std::vector<std::string>{"inbox_unsupported_schema_2", "inbox_corrupted_json",
                                              "inbox_corrupted_json", "inbox_corrupted_json"}));
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"elsewhere.txt"});

  // Without an error handler they still go, silently.
  writeFile(inbox() / "5-brace.json", "{");
  ASSERT_TRUE(consumer_.drain(recordAll_));
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"elsewhere.txt"});
}

TEST_F(InboxConsumerTest, AnEntryThatIsNotAFileIsReportedOnce) {
  std::filesystem::create_directory(inbox() / "x.json");
  ASSERT_EQ(::mkfifo((inbox() / "y.json").c_str(), 0600), 0);
  drop(inbox(), "1.json", envelope("1"));

  for (int drain = 0; drain < 3; ++drain) ASSERT_TRUE(consumer_.drain(recordAll_, recordCodes_));
  EXPECT_EQ(handled_, std::vector<std::string>{"1"});
  EXPECT_EQ(codes_, (std::vector<std::string>{"inbox_not_a_file", "inbox_not_a_file"}));
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{"x.json", "y.json"}));

  // Once gone and back, it is news again.
  std::filesystem::remove(inbox() / "x.json");
  ASSERT_TRUE(consumer_.drain(recordAll_, recordCodes_));
  std::filesystem::create_directory(inbox() / "x.json");
  ASSERT_TRUE(consumer_.drain(recordAll_, recordCodes_));
  EXPECT_EQ(codes_.size(), 3u);
}

TEST_F(InboxConsumerTest, AFileThatCannotBeReadNowStaysForTheNextDrain) {
  // A file its reader may not open (EACCES) is kept, unreported, for a later drain. Root opens
  // anything, so as root the drain runs in a child that has become another user.
  drop(inbox(), "1.json", envelope("1"));
  const Path file = inbox() / "1.json";
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  if (::geteuid() != 0) {
    auto count = consumer_.drain(recordAll_, recordCodes_);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 0u);
    EXPECT_TRUE(codes_.empty());
  } else {
    constexpr uid_t kSpareUid = 65534;
    // The other user must be able to pass through the temporary folders above the inbox.
    for (Path folder = inbox().parent_path(); folder != home_.home().parent_path(); folder = folder.parent_path()) {
      std::filesystem::permissions(folder, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    }
    ASSERT_EQ(::chown(inbox().c_str(), kSpareUid, kSpareUid), 0);
    ASSERT_EQ(::chown(file.c_str(), kSpareUid, kSpareUid), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(kSpareUid) != 0 || ::setuid(kSpareUid) != 0) _exit(3);
      auto count = consumer_.drain(recordAll_, recordCodes_);
      _exit(count && *count == 0 && codes_.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"1.json"});

  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(consumer_.drain(recordAll_, recordCodes_));
  EXPECT_EQ(handled_, std::vector<std::string>{"1"});
  EXPECT_TRUE(filesLeft().empty());
}

TEST_F(InboxConsumerTest, RefusedEnvelopeKeepsItsFile) {
  struct Case {
    const char* name;
    bool throws;
  };
  for (const Case& c : {Case{"an error result", false}, Case{"an exception", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(inbox());
    std::filesystem::create_directories(inbox());
    handled_.clear();
    for (const char* name : {"1", "2", "3"}) drop(inbox(), std::string(name) + ".json", envelope(name));
    auto count = consumer_.drain([&](const BridgeInboxEnvelope& e) -> Result<Ok, UsageStoreError> {
      handled_.push_back(e.eventId);
      if (e.eventId != "2") return Ok{};
      if (c.throws) throw std::runtime_error("cannot apply now");
      return UsageStoreError::fileSystem(AtomicFileIOError::posix(EIO));
    });
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 2u);
    EXPECT_EQ(handled_, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(filesLeft(), std::vector<std::string>{"2.json"});
  }
}

TEST_F(InboxConsumerTest, MissingOrUnlistableFolder) {
  InboxConsumer missing(home_.home() / "nowhere" / "inbox");
  auto count = missing.drain(recordAll_);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);
  EXPECT_FALSE(std::filesystem::exists(home_.home() / "nowhere"));

  // The system's own folder is never read through a link.
  std::filesystem::create_directory_symlink(inbox(), home_.home() / "linked-inbox");
  drop(inbox(), "1.json", envelope("1"));
  InboxConsumer linked(home_.home() / "linked-inbox");
  EXPECT_FALSE(linked.drain(recordAll_));
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"1.json"});
}

TEST_F(InboxConsumerTest, AppliedFilesWaitUntilTheStateHoldingThemIsWritten) {
  // The controller's way: attribute and ingest each envelope inside one store batch, and delete
  // the applied files only once the batch's write reached the state file.
  auto& store = open();
  auto drainIntoStore = [&]() -> InboxDrainResult {
    InboxDrainResult drained;
    (void)store.performBatch(kT0, true, [&]() -> Result<Ok, UsageStoreError> {
      auto result =
          consumer_.drainKeepingAppliedFiles([&](const BridgeInboxEnvelope& e) -> Result<Ok, UsageStoreError> {
            const auto observations = StatusLineAttribution::envelopeObservations(e, "anthropic-local-1");
            auto ingested = store.history().ingest(observations, e.observedAt);
            if (!ingested) return ingested.error();
            return Ok{};
          });
      if (!result) return UsageStoreError::fileSystem(result.error());
      drained = std::move(*result);
      return Ok{};
    });
    if (!store.stateFile().hasUnsavedChanges()) InboxConsumer::removeAppliedFiles(drained);
    return drained;
  };

  drop(inbox(), "1.json", envelope("1", 40));
  ASSERT_TRUE(store.save(kT0));
  // Every write of the state now fails: the envelope is applied in memory but its file stays.
  std::filesystem::rename(stateFile(), support() / "state-v1.json.bak");
  std::filesystem::create_directory(stateFile());
  auto first = drainIntoStore();
  EXPECT_EQ(first.count, 1u);
  EXPECT_TRUE(store.stateFile().hasUnsavedChanges());
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"1.json"});

  // Seeing it again changes nothing, so nothing is written and the file still waits.
  std::filesystem::remove(stateFile());
  EXPECT_EQ(drainIntoStore().count, 1u);
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"1.json"});

  // The next write stores the state that holds it; then both files go.
  drop(inbox(), "2.json", envelope("2", 30));
  auto third = drainIntoStore();
  EXPECT_EQ(third.count, 2u);
  EXPECT_FALSE(store.stateFile().hasUnsavedChanges());
  EXPECT_TRUE(filesLeft().empty());
  ASSERT_EQ(stateOnDisk().observations.size(), 1u);
  EXPECT_EQ(stateOnDisk().observations[0].remaining->value, 30);
  EXPECT_EQ(stateOnDisk().dailyUsageRecordsOrEmpty().at(0).observationCount, 2);
}

TEST_F(InboxConsumerTest, APacedBurstIsSavedOnceAndItsFilesGoOnlyWithThatSave) {
  // The controller's way with paced saves: each drain's readings reach memory, the change notice
  // and the widget's files at once; the state file waits, and so do the envelopes' files.
  TestExecutor executor(kT0);
  UsageStore store(support(), group(), std::nullopt, FileManager::defaultManager(), kT0, executor);
  store.stateFile().paceSaves(executor, 30);
  ASSERT_TRUE(store.save(kT0));
  int notices = 0;
  store.setChangeHandler([&] { ++notices; });
  // Every write replaces the file: a new inode.
  const auto inode = [&] {
    struct stat st {};
    return ::stat(stateFile().c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const auto before = inode();
  std::vector<std::string> handled;
  auto drainIntoStore = [&] {
    (void)store.performBatch(
        executor.now(), true,
        [&]() -> Result<Ok, UsageStoreError> {
          auto result =
              consumer_.drainHoldingAppliedFiles([&](const BridgeInboxEnvelope& e) -> Result<Ok, UsageStoreError> {
                handled.push_back(e.eventId);
                const auto observations = StatusLineAttribution::envelopeObservations(e, "anthropic-local-1");
                auto ingested = store.history().ingest(observations, executor.now());
                if (!ingested) return ingested.error();
                return Ok{};
              });
          if (!result) return UsageStoreError::fileSystem(result.error());
          store.stateFile().removeOnceSaved(std::move(result->appliedFiles));
          return Ok{};
        },
        UsageStore::SaveTiming::paced);
  };
  auto widgetRemaining = [&] {
    for (const auto& section : snapshotOnDisk(supportSnapshot()).providers) {
      for (const auto& row : section.rows) {
        for (const auto& window : row.windows) {
          if (section.provider == AIProvider::anthropic && window.windowKey == "five_hour" && window.remaining) {
            return window.remaining->value;
          }
        }
      }
    }
    return -1.0;
  };

  // A burst of 20 readings, taken in over four drains a second apart.
  std::vector<std::string> dropped;
  for (int drainNumber = 0; drainNumber < 4; ++drainNumber) {
    for (int i = 0; i < 5; ++i) {
      const int n = drainNumber * 5 + i;
      dropped.push_back(formatInteger(100 + n) + ".json");
      drop(inbox(), dropped.back(), envelope(formatInteger(n), 80 - n));
    }
    executor.advance(1);
    drainIntoStore();
    SCOPED_TRACE(drainNumber);
    EXPECT_EQ(handled.size(), dropped.size()) << "a held file was read again";
    EXPECT_EQ(notices, drainNumber + 1);
    EXPECT_EQ(widgetRemaining(), 80.0 - (drainNumber * 5 + 4));
    EXPECT_EQ(inode(), before) << "the state was written before its time";
    EXPECT_TRUE(store.stateFile().hasUnsavedChanges());
    // Killed now, nothing is lost: the state file is the one before the burst and every envelope
    // of the burst is still in the inbox.
    EXPECT_EQ(filesLeft(), dropped);
    EXPECT_EQ(stateOnDisk().observations.size(), 0u);
  }

  // Thirty seconds after the first drain the state is written once, and then the files go.
  executor.advanceTo(kT0.addingTimeInterval(30.5));
  (void)executor.runUntilIdle();
  EXPECT_EQ(inode(), before) << "written before the period ended";
  executor.advanceTo(kT0.addingTimeInterval(31));
  (void)executor.runUntilIdle();
  EXPECT_EQ(store.stateFile().pacedSaveDue(), std::nullopt);
  const auto saved = inode();
  EXPECT_NE(saved, before);
  EXPECT_FALSE(store.stateFile().hasUnsavedChanges());
  EXPECT_TRUE(filesLeft().empty());
  ASSERT_EQ(stateOnDisk().observations.size(), 1u);
  EXPECT_EQ(stateOnDisk().observations[0].remaining->value, 61);
  EXPECT_EQ(stateOnDisk().dailyUsageRecordsOrEmpty().at(0).observationCount, 20);
  executor.advance(120);
  (void)executor.runUntilIdle();
  EXPECT_EQ(inode(), saved) << "written more than once";

  // The end of a run writes a paced save that is not due yet, with its files.
  drop(inbox(), "200.json", envelope("200", 50));
  drainIntoStore();
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"200.json"});
  ASSERT_TRUE(store.stateFile().persistDeferredChanges());
  EXPECT_TRUE(filesLeft().empty());
  EXPECT_EQ(stateOnDisk().observations.at(0).remaining->value, 50);
  const auto flushed = inode();
  EXPECT_NE(flushed, saved);
  // The paced write planned before finds nothing left to do.
  executor.advance(60);
  (void)executor.runUntilIdle();
  EXPECT_EQ(inode(), flushed);
}

TEST_F(InboxConsumerTest, ManyHeldFilesAreSavedWithoutWaitingForThePeriod) {
  // The inbox keeps at most kInboxFileBound files and the bridge removes none: a stream fast
  // enough to fill it within one period gets its state written, and its files deleted, as soon as
  // a quarter of that waits.
  static_assert(StateFile::kFilesHeldBeforeSaving * 2 <= InboxLimits::kFileBound);
  for (const std::size_t held : {StateFile::kFilesHeldBeforeSaving - 1, StateFile::kFilesHeldBeforeSaving}) {
    SCOPED_TRACE(held);
    std::filesystem::remove_all(support());
    std::filesystem::create_directories(inbox());
    TestExecutor executor(kT0);
    UsageStore store(support(), group(), std::nullopt, FileManager::defaultManager(), kT0, executor);
    store.stateFile().paceSaves(executor, StateFile::kSavePacingSeconds);
    ASSERT_TRUE(store.save(kT0));
    std::vector<Path> files;
    for (std::size_t i = 0; i < held; ++i)
      files.push_back(inbox() / (formatInteger(static_cast<std::int64_t>(i)) + ".json"));
    drop(inbox(), "0.json", envelope("0"));
    (void)store.performBatch(
        executor.now(), true,
        [&]() -> Result<Ok, UsageStoreError> { return store.status().recordDiagnostic(std::nullopt, "reading", kT0); },
        UsageStore::SaveTiming::paced);
    store.stateFile().removeOnceSaved(files);
    executor.advance(1);
    const bool saved = !store.stateFile().hasUnsavedChanges();
    EXPECT_EQ(saved, held >= StateFile::kFilesHeldBeforeSaving);
    EXPECT_EQ(std::filesystem::exists(inbox() / "0.json"), !saved);
    executor.advance(StateFile::kSavePacingSeconds);
    EXPECT_FALSE(store.stateFile().hasUnsavedChanges());
    EXPECT_FALSE(std::filesystem::exists(inbox() / "0.json"));
  }
}

TEST_F(InboxConsumerTest, FilesHeldForASaveTakeLittleMoreMemoryThanTheirPaths) {
  // Under a steady stream up to kFilesHeldBeforeSaving files wait for a written state at any time:
  // what is kept of each must stay near the length of its path, or a fast stream costs megabytes.
  TestExecutor executor(kT0);
  UsageStore store(support(), group(), std::nullopt, FileManager::defaultManager(), kT0, executor);
  store.stateFile().paceSaves(executor, StateFile::kSavePacingSeconds);
  ASSERT_TRUE(store.save(kT0));
  (void)store.performBatch(
      executor.now(), true,
      [&]() -> Result<Ok, UsageStoreError> { return store.status().recordDiagnostic(std::nullopt, "reading", kT0); },
      UsageStore::SaveTiming::paced);
  // Named as the bridge names them: "<ms>-<uuid>.json". Counted from before the paths are made:
  // what the store keeps of them is what stays after it has taken them.
  const std::size_t before = liveHeapBytes();
  std::vector<Path> files;
  const std::size_t held = StateFile::kFilesHeldBeforeSaving - 1;
  for (std::size_t i = 0; i < held; ++i) {
    files.push_back(inbox() / (formatInteger(1'766'018'000'000 + static_cast<std::int64_t>(i)) +
                               "-6a1e2f3c-0000-4a1b-9c2d-000000000000.json"));
  }
  const std::size_t pathBytes = files.front().native().size() + 1;
  // The heap's count of one path-sized block: the path's bytes under the sanitizer, a little more
  // (header and alignment) under glibc's malloc.
  const std::size_t pathBlock = heapBytesOfOneAllocation(pathBytes);
  store.stateFile().removeOnceSaved(std::move(files));
  const std::size_t after = liveHeapBytes();
  ASSERT_TRUE(store.stateFile().hasUnsavedChanges()) << "the files must still be held";
  EXPECT_LE((after - before) / held, pathBlock + 96)
      << "bytes kept per held file, for a path of " << pathBytes << " (" << pathBlock << " on the heap)";
}

TEST_F(InboxConsumerTest, EventsCloserThanTheQuietPeriodGiveOneSignal) {
  int signals = 0;
  watched_.startWatching(executor_, executor_, [&] { ++signals; });
  ASSERT_TRUE(watched_.isWatching());
  auto events = [&] {
    ASSERT_TRUE(watcher_.send(inbox()));
    executor_.runUntilIdle();
  };

  events();
  executor_.advance(0.1);
  events();
  executor_.advance(0.149);
  EXPECT_EQ(signals, 0) << "the second event postpones the signal";
  executor_.advance(0.002);
  EXPECT_EQ(signals, 1);
  executor_.advance(5);
  EXPECT_EQ(signals, 1) << "one signal per burst";

  // A later burst gives its own signal.
  events();
  executor_.advance(InboxConsumer::kDebounceSeconds);
  EXPECT_EQ(signals, 2);
}

TEST_F(InboxConsumerTest, AStreamFasterThanTheQuietPeriodSignalsWithinTheCeiling) {
  // Events every 0.1 s never leave a quiet period; what arrived is still signalled at most
  // kMaxSignalDelaySeconds after the first event of the stream, and again for what came after.
  int signals = 0;
  std::vector<double> signalledAt;
  const Date start = executor_.now();
  watched_.startWatching(executor_, executor_, [&] {
    ++signals;
    signalledAt.push_back(executor_.now().timeIntervalSince(start));
  });
  constexpr int kEvents = 35;
  const double lastEvent = (kEvents - 1) * 0.1;
  for (int i = 0; i < kEvents; ++i) {
    ASSERT_TRUE(watcher_.send(inbox()));
    executor_.runUntilIdle();
    executor_.advance(0.1);
  }
  ASSERT_GE(signals, 3) << "a stream of 3.5 s gave " << signals << " signals";
  EXPECT_LE(signalledAt.front(), InboxConsumer::kMaxSignalDelaySeconds + 1e-9);
  for (std::size_t i = 1; i < signalledAt.size(); ++i) {
    // The next stream starts at the first event after a signal, at most 0.1 s later.
    EXPECT_LE(signalledAt[i] - signalledAt[i - 1], InboxConsumer::kMaxSignalDelaySeconds + 0.1 + 1e-9) << i;
  }
  // The last event is signalled too, within one quiet period, and nothing follows.
  executor_.advance(5);
  const int after = signals;
  EXPECT_GE(signalledAt.back(), lastEvent - 1e-6);
  EXPECT_LE(signalledAt.back(), lastEvent + InboxConsumer::kDebounceSeconds + 1e-6);
  executor_.advance(5);
  EXPECT_EQ(signals, after);
}

TEST_F(InboxConsumerTest, AClockSetBackDoesNotHoldTheSignal) {
  // The executor's clock never goes back; a clock of the system's may. An event noted before the
  // clock was set back an hour still signals after one quiet period of the executor.
  struct SettableClock final : Clock {
    Date date;
    Date now() const override { return date; }
  } clock;
  clock.date = executor_.now();
  int signals = 0;
  watched_.startWatching(executor_, clock, [&] { ++signals; });
  ASSERT_TRUE(watcher_.send(inbox()));
  executor_.runUntilIdle();
  clock.date = clock.date.addingTimeInterval(-3600);
  executor_.advance(InboxConsumer::kDebounceSeconds);
  EXPECT_EQ(signals, 1);
}

TEST_F(InboxConsumerTest, StoppingDropsAPendingSignal) {
  int signals = 0;
  watched_.startWatching(executor_, executor_, [&] { ++signals; });
  ASSERT_TRUE(watcher_.send(inbox()));
  executor_.runUntilIdle();
  watched_.stopWatching();
  EXPECT_FALSE(watched_.isWatching());
  EXPECT_FALSE(watcher_.send(inbox())) << "no events after the watch stopped";
  executor_.advance(1);
  EXPECT_EQ(signals, 0);

  // Watching again works, also on a folder that does not exist yet (it is made, 0700).
  InboxConsumer fresh(home_.home() / "new-inbox", watcher_);
  fresh.startWatching(executor_, executor_, [&] { ++signals; });
  ASSERT_TRUE(fresh.isWatching());
  EXPECT_EQ(std::filesystem::status(home_.home() / "new-inbox").permissions(), std::filesystem::perms::owner_all);
  ASSERT_TRUE(watcher_.send(home_.home() / "new-inbox"));
  executor_.runUntilIdle();
  executor_.advance(InboxConsumer::kDebounceSeconds);
  EXPECT_EQ(signals, 1);
}

TEST_F(InboxConsumerTest, AFolderThatCannotBeWatchedIsNotWatched) {
  watcher_.refuse = true;
  watched_.startWatching(executor_, executor_, [] {});
  EXPECT_FALSE(watched_.isWatching());
  watched_.stopWatching();  // and stopping is harmless
}

TEST_F(InboxConsumerTest, ChangeSignalMayRestartOrStopTheWatch) {
  // A signal handler that restarts the watch it runs on must not lose the watch; one that stops
  // it just ends it.
  int signals = 0;
  std::function<void()> restartOnce;
  int restarts = 0;
  restartOnce = [&] {
    if (restarts++ == 0) watched_.startWatching(executor_, executor_, restartOnce);
    ++signals;
  };
  auto burst = [&] {
    ASSERT_TRUE(watcher_.send(inbox()));
    executor_.runUntilIdle();
    executor_.advance(InboxConsumer::kDebounceSeconds);
  };
  watched_.startWatching(executor_, executor_, restartOnce);
  burst();
  EXPECT_EQ(signals, 1);
  burst();
  EXPECT_EQ(signals, 2);
  EXPECT_TRUE(watched_.isWatching());

  watched_.startWatching(executor_, executor_, [&] {
    ++signals;
    watched_.stopWatching();
  });
  burst();
  EXPECT_EQ(signals, 3);
  EXPECT_FALSE(watched_.isWatching());
}

/// Runs the executor until the system watcher's events have arrived (in real time, at most five
/// seconds), then lets the quiet period pass on the virtual clock.
bool settleSystemEvents(TestExecutor& executor) {
  const bool arrived = executor.runUntil([&] { return executor.pendingCount() > 0; }, std::chrono::seconds(5));
  executor.advance(InboxConsumer::kDebounceSeconds);
  return arrived;
}

TEST_F(InboxConsumerTest, TheSystemWatcherSignalsAFileDroppedIntoTheFolder) {
  int signals = 0;
  consumer_.startWatching(executor_, executor_, [&] { ++signals; });
  ASSERT_TRUE(consumer_.isWatching());
  drop(inbox(), "1.json", envelope("1"));
  ASSERT_TRUE(settleSystemEvents(executor_));
  EXPECT_EQ(signals, 1);
  consumer_.stopWatching();
  drop(inbox(), "2.json", envelope("2"));
  EXPECT_FALSE(executor_.runUntil([&] { return executor_.pendingCount() > 0; }, std::chrono::milliseconds(200)));
  EXPECT_EQ(signals, 1);
}

TEST_F(InboxConsumerTest, ManyWritersEveryEnvelopeHandedOverOnce) {
  constexpr int kWriters = 32;
  constexpr int kEnvelopesEach = 100;

  // The writers are forked before the watch starts its thread (a fork while another thread holds a
  // lock can leave the child stuck), and wait on a pipe until the consumer is watching.
  int go[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char ready = 0;
      if (::read(go[0], &ready, 1) != 0) _exit(2);  // end of file: go
      // As the bridge names them: the time in milliseconds, a hyphen and a lower-case UUID.
      for (int i = 0; i < kEnvelopesEach; ++i) {
        const auto e = envelope(formatInteger(w) + "/" + formatInteger(i));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
        const std::string name = formatInteger(ms.count()) + "-" + asciiLowercased(makeUUIDString()) + ".json";
        if (!AtomicFileIO::writeAtomically(json::encode(e).value(), inbox() / name)) _exit(1);
      }
      _exit(0);
    }
    writers.push_back(pid);
  }
  ::close(go[0]);

  bool pending = false;
  int signals = 0;
  int drainsOnASignal = 0;
  consumer_.startWatching(executor_, executor_, [&] {
    pending = true;
    ++signals;
  });
  ::close(go[1]);

  std::map<std::string, int> seen;
  auto drainOnce = [&] {
    auto count = consumer_.drain(
        [&](const BridgeInboxEnvelope& e) -> Result<Ok, UsageStoreError> {
          ++seen[e.eventId];
          return Ok{};
        },
        recordCodes_);
    ASSERT_TRUE(count);
  };
  int running = kWriters;
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(120);
  while (running > 0 && SteadyClock::now() < giveUp) {
    // Drains follow the change signals; the time-out only notices writers that ended.
    (void)executor_.runUntil([&] { return executor_.pendingCount() > 0; }, std::chrono::milliseconds(200));
    executor_.advance(InboxConsumer::kDebounceSeconds);
    if (std::exchange(pending, false)) ++drainsOnASignal;
    drainOnce();
    for (auto& pid : writers) {
      int status = 0;
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = -1;
        --running;
      }
    }
  }
  for (pid_t pid : writers) {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  ASSERT_EQ(running, 0) << "writers still running";
  drainOnce();
  consumer_.stopWatching();

  EXPECT_TRUE(codes_.empty());
  EXPECT_GT(signals, 0);
  EXPECT_GT(drainsOnASignal, 0);
  RecordProperty("changeSignals", signals);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kEnvelopesEach));
  for (const auto& [id, times] : seen) ASSERT_EQ(times, 1) << id;
  EXPECT_TRUE(filesLeft().empty());
}

}  // namespace
}  // namespace inbox_consumer_test
}  // namespace brelt::testing
