#include "core/store/InboxConsumer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "StoreTestSupport.h"
#include "base/NumberFormat.h"
#include "core/engine/StatusLineAttribution.h"

namespace brelt::testing {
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
    for (const auto& entry : std::filesystem::directory_iterator(inbox())) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  InboxConsumer consumer_{support() / "inbox"};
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
  EXPECT_EQ(codes_, (std::vector<std::string>{"inbox_unsupported_schema_2", "inbox_corrupted_json", "inbox_corrupted_json",
                                              "inbox_corrupted_json"}));
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"elsewhere.txt"});

  // Without an error handler they still go, silently.
  writeFile(inbox() / "5-brace.json", "{");
  ASSERT_TRUE(consumer_.drain(recordAll_));
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"elsewhere.txt"});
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
      auto result = consumer_.drainKeepingAppliedFiles([&](const BridgeInboxEnvelope& e) -> Result<Ok, UsageStoreError> {
        const auto observations = StatusLineAttribution::envelopeObservations(e, "anthropic-local-1");
        auto ingested = store.ingest(observations, e.observedAt);
        if (!ingested) return ingested.error();
        return Ok{};
      });
      if (!result) return UsageStoreError::fileSystem(result.error());
      drained = std::move(*result);
      return Ok{};
    });
    if (!store.hasUnsavedChanges()) InboxConsumer::removeAppliedFiles(drained);
    return drained;
  };

  drop(inbox(), "1.json", envelope("1", 40));
  ASSERT_TRUE(store.save(kT0));
  // Every write of the state now fails: the envelope is applied in memory but its file stays.
  std::filesystem::rename(stateFile(), support() / "state-v1.json.bak");
  std::filesystem::create_directory(stateFile());
  auto first = drainIntoStore();
  EXPECT_EQ(first.count, 1u);
  EXPECT_TRUE(store.hasUnsavedChanges());
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"1.json"});

  // Seeing it again changes nothing, so nothing is written and the file still waits.
  std::filesystem::remove(stateFile());
  EXPECT_EQ(drainIntoStore().count, 1u);
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"1.json"});

  // The next write stores the state that holds it; then both files go.
  drop(inbox(), "2.json", envelope("2", 30));
  auto third = drainIntoStore();
  EXPECT_EQ(third.count, 2u);
  EXPECT_FALSE(store.hasUnsavedChanges());
  EXPECT_TRUE(filesLeft().empty());
  ASSERT_EQ(stateOnDisk().observations.size(), 1u);
  EXPECT_EQ(stateOnDisk().observations[0].remaining->value, 30);
  EXPECT_EQ(stateOnDisk().dailyUsageRecordsOrEmpty().at(0).observationCount, 2);
}

/// Collects the consumer's change signals with the time each arrived.
class SignalRecorder {
 public:
  void signal() {
    std::lock_guard guard(mutex_);
    times_.push_back(SteadyClock::now());
    changed_.notify_all();
  }
  /// Waits until `count` signals arrived or `limit` passed; the signals so far.
  std::vector<SteadyClock::time_point> waitFor(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return times_.size() >= count; });
    return times_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SteadyClock::time_point> times_;
};

TEST_F(InboxConsumerTest, EventsCloserThanTheQuietPeriodGiveOneSignal) {
  SignalRecorder recorder;
  consumer_.startWatching([&] { recorder.signal(); });
  ASSERT_TRUE(consumer_.isWatching());
  const auto firstEvent = SteadyClock::now();
  drop(inbox(), "1.json", envelope("1"));
  std::this_thread::sleep_until(firstEvent + std::chrono::milliseconds(100));
  drop(inbox(), "2.json", envelope("2"));
  const auto secondEvent = SteadyClock::now();
  if (secondEvent - firstEvent > std::chrono::milliseconds(140)) {
    GTEST_SKIP() << "the machine was too busy to place two events 0.1 s apart";
  }

  auto signals = recorder.waitFor(1, std::chrono::seconds(5));
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_GE(signals[0] - secondEvent, std::chrono::milliseconds(145));
  // And no second one for the same burst.
  signals = recorder.waitFor(2, std::chrono::milliseconds(400));
  EXPECT_EQ(signals.size(), 1u);
}

TEST_F(InboxConsumerTest, StoppingDropsAPendingSignal) {
  SignalRecorder recorder;
  consumer_.startWatching([&] { recorder.signal(); });
  drop(inbox(), "1.json", envelope("1"));
  consumer_.stopWatching();
  EXPECT_FALSE(consumer_.isWatching());
  EXPECT_TRUE(recorder.waitFor(1, std::chrono::milliseconds(400)).empty());

  // Watching again works, also on a folder that does not exist yet (it is made, 0700).
  InboxConsumer fresh(home_.home() / "new-inbox");
  fresh.startWatching([&] { recorder.signal(); });
  ASSERT_TRUE(fresh.isWatching());
  EXPECT_EQ(std::filesystem::status(home_.home() / "new-inbox").permissions(), std::filesystem::perms::owner_all);
  drop(home_.home() / "new-inbox", "1.json", envelope("1"));
  EXPECT_EQ(recorder.waitFor(1, std::chrono::seconds(5)).size(), 1u);
}

TEST_F(InboxConsumerTest, ChangeSignalMayRestartOrStopTheWatch) {
  // A signal handler that restarts the watch it runs on must neither wait for itself nor lose the
  // watch; one that stops it just ends it.
  SignalRecorder recorder;
  std::function<void()> restartOnce;
  std::atomic<int> restarts = 0;
  restartOnce = [&] {
    if (restarts++ == 0) consumer_.startWatching(restartOnce);
    recorder.signal();
  };
  consumer_.startWatching(restartOnce);
  drop(inbox(), "1.json", envelope("1"));
  ASSERT_EQ(recorder.waitFor(1, std::chrono::seconds(5)).size(), 1u);
  drop(inbox(), "2.json", envelope("2"));
  EXPECT_EQ(recorder.waitFor(2, std::chrono::seconds(5)).size(), 2u);
  EXPECT_TRUE(consumer_.isWatching());

  consumer_.startWatching([&] {
    recorder.signal();
    consumer_.stopWatching();
  });
  drop(inbox(), "3.json", envelope("3"));
  EXPECT_EQ(recorder.waitFor(3, std::chrono::seconds(5)).size(), 3u);
  for (int i = 0; i < 50 && consumer_.isWatching(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(consumer_.isWatching());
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
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
        const std::string name = formatInteger(ms.count()) + "-" + asciiLowercased(makeUUIDString()) + ".json";
        if (!AtomicFileIO::writeAtomically(json::encode(e).value(), inbox() / name)) _exit(1);
      }
      _exit(0);
    }
    writers.push_back(pid);
  }
  ::close(go[0]);

  std::mutex mutex;
  std::condition_variable changed;
  bool pending = false;
  int signals = 0;
  int drainsOnASignal = 0;
  consumer_.startWatching([&] {
    std::lock_guard guard(mutex);
    pending = true;
    ++signals;
    changed.notify_all();
  });
  ::close(go[1]);

  std::map<std::string, int> seen;
  auto drainOnce = [&] {
    auto count = consumer_.drain([&](const BridgeInboxEnvelope& e) -> Result<Ok, UsageStoreError> {
      ++seen[e.eventId];
      return Ok{};
    }, recordCodes_);
    ASSERT_TRUE(count);
  };
  int running = kWriters;
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(120);
  while (running > 0 && SteadyClock::now() < giveUp) {
    {
      // Drains follow the change signals; the time-out only notices writers that ended.
      std::unique_lock lock(mutex);
      if (changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return pending; })) ++drainsOnASignal;
      pending = false;
    }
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
  // Events less than 0.15 s apart keep postponing the signal, so under this load it may come only
  // after the last write: wait for it, then drain once more.
  {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, std::chrono::seconds(5), [&] { return pending; })) ++drainsOnASignal;
    pending = false;
  }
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
}  // namespace brelt::testing
