// A writer killed at any moment leaves either the state it had or the one it was writing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <random>
#include <thread>

#include "StoreTestSupport.h"

namespace brelt::testing {
namespace usage_store_crash_test {
namespace {

/// 200 kills in all, in tests of 10 that CTest runs side by side: each kill waits for a fork and
/// for two or three writes to the disk, which on a busy machine takes up to a few seconds.
constexpr int kKills = 200;
constexpr int kKillsPerTest = 10;

constexpr std::string_view kTickPrefix = "tick_";

/// The number of the newest "tick_N" entry, or 0.
std::int64_t lastTick(const AppPrivateState& state) {
  for (auto it = state.diagnosticLogs.rbegin(); it != state.diagnosticLogs.rend(); ++it) {
    if (!it->code.starts_with(kTickPrefix)) continue;
    std::int64_t n = 0;
    std::from_chars(it->code.data() + kTickPrefix.size(), it->code.data() + it->code.size(), n);
    return n;
  }
  return 0;
}

/// The writer, in a child process: keeps writing states through `store`, each with one more
/// "tick_N" entry, reporting N after each finished write. The store is the one the parent just
/// opened over the folder, so the child starts from the state on disk; a forked child starts in a
/// fraction of the time a new program needs, which keeps 200 kills affordable.
pid_t startWriter(UsageStore& store, int* reports) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::int64_t tick = lastTick(store.state());
    for (int i = 0; i < 100'000; ++i) {
      ++tick;
      if (!store.status().recordDiagnostic(std::nullopt, std::string(kTickPrefix) + std::to_string(tick), kT0)) {
        _exit(2);
      }
      if (::write(fds[1], &tick, sizeof tick) != sizeof tick) _exit(3);
    }
    _exit(0);
  }
  ::close(fds[1]);
  *reports = fds[0];
  return pid;
}

bool readReport(int fd, std::int64_t* report) { return ::read(fd, report, sizeof *report) == sizeof *report; }

using UsageStoreCrashTest = StoreTest;

class KilledWriterTest : public StoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(KilledWriterTest, KilledWriterLeavesTheOldOrTheNewState) {
  const int firstKill = GetParam();
  writeState(AppPrivateState::defaultState());
  std::mt19937 random(static_cast<std::mt19937::result_type>(20260101 + firstKill));
  std::uniform_real_distribution<double> fractionOfAWrite(0, 1.25);
  std::int64_t confirmed = 0;

  auto reader =
      std::make_unique<UsageStore>(support(), std::nullopt, std::nullopt, FileManager::defaultManager(), kT0, clock_);
  for (int kill = firstKill; kill < firstKill + kKillsPerTest; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int reports = -1;
    const pid_t pid = startWriter(*reader, &reports);
    ASSERT_GT(pid, 0);
    // Let two writes finish and time the second, then kill at a random point of a later one, so
    // that the kills fall evenly over every step of a write whatever the machine's speed.
    std::int64_t reported = 0;
    ASSERT_TRUE(readReport(reports, &reported));
    ASSERT_EQ(reported, confirmed + 1);
    const auto firstDone = std::chrono::steady_clock::now();
    ASSERT_TRUE(readReport(reports, &reported));
    confirmed = reported;
    const auto oneWrite = std::chrono::steady_clock::now() - firstDone;
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(oneWrite * fractionOfAWrite(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    while (readReport(reports, &reported)) confirmed = reported;
    ::close(reports);

    // The last finished write is on disk, or the one after it; nothing else.
    reader.reset();
    reader =
        std::make_unique<UsageStore>(support(), std::nullopt, std::nullopt, FileManager::defaultManager(), kT0, clock_);
    ASSERT_TRUE(reader->state().diagnosticLogs.empty() ||
                reader->state().diagnosticLogs.front().code != StateFile::corruptedStateResetCode)
        << "the state file was torn";
    const std::int64_t found = lastTick(reader->state());
    ASSERT_TRUE(found == confirmed || found == confirmed + 1) << "found " << found << ", confirmed " << confirmed;
    confirmed = found;
  }
  // Each kill that landed inside a write left its temporary file behind; the count shows in the
  // test's XML output.
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(support())) {
    if (entry.path().filename().string().starts_with(".tmp-")) ++leftovers;
  }
  RecordProperty("killsInsideAWrite", leftovers);
}

INSTANTIATE_TEST_SUITE_P(UsageStoreCrashTest, KilledWriterTest, ::testing::Range(0, kKills, kKillsPerTest),
                         [](const ::testing::TestParamInfo<int>& each) {
                           return "Kills" + std::to_string(each.param) + "To" +
                                  std::to_string(each.param + kKillsPerTest - 1);
                         });

TEST_F(UsageStoreCrashTest, LeftoverTemporaryFileDoesNotDisturbTheNextStart) {
  auto state = AppPrivateState::defaultState();
  state.appLanguageID = "en";
  writeState(state);
  const auto bytes = json::encode(AppPrivateState::defaultState()).value();
  writeFile(support() / ".tmp-8E0B2F7A-5D1C-4C8E-9B61-3A2F0E4D5C6B-state-v1.json", bytes.substr(0, bytes.size() / 2));

  auto& store = open();
  EXPECT_TRUE(store.state().diagnosticLogs.empty());
  EXPECT_EQ(store.state().appLanguageID, "en");
  ASSERT_TRUE(store.status().recordDiagnostic(std::nullopt, "after", kT0));
  EXPECT_EQ(stateOnDisk().appLanguageID, "en");
  EXPECT_TRUE(recoveryCopies().empty());
}

}  // namespace
}  // namespace usage_store_crash_test
}  // namespace brelt::testing
