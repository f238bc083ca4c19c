// A store with nothing new to keep writes nothing: a problem met again is counted in memory, and a
// state or snapshot that would encode to what the files already hold is not written again.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "core/store/UsageStore.h"

namespace brelt::testing {
namespace usage_store_idle_writes_test {
namespace {

/// The version of a file on disk: an atomic write gives it a new inode, any write a new time.
struct Version {
  ino_t inode = 0;
  timespec modified{};
  friend bool operator==(const Version& a, const Version& b) {
    return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

std::optional<Version> versionOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Version{st.st_ino, st.st_mtim};
}

class IdleWritesTest : public StoreTest {
 protected:
  [[nodiscard]] std::vector<std::optional<Version>> versions() const {
    return {versionOf(stateFile()), versionOf(supportSnapshot()), versionOf(groupSnapshot())};
  }

  /// What a refresh does with the Codex CLI missing: the same auth state, the failure with its
  /// diagnostic in one batch, then the cycle check and the publish.
  void refreshWithoutCodex(UsageStore& store, Date now) {
    ASSERT_TRUE(store.performBatch(now, true, [&]() -> Result<Ok, UsageStoreError> {
      if (auto r = store.status().setAuthState(ProviderAuthState::cliNotInstalled(), AIProvider::openai, now); !r) {
        return r.error();
      }
      return store.status().setFailure(ProviderFailureInfo{now, "codex_not_installed"}, AIProvider::openai,
                                       std::string("codex_not_installed"), now);
    }));
    ASSERT_TRUE(store.history().recordCompletedCycles(now));
    ASSERT_TRUE(store.publishSnapshot(now));
  }
};

TEST_F(IdleWritesTest, AProblemMetAgainIsCountedOnItsProvidersNewestEntry) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::optional<AIProvider>, std::string>> met;
    /// Code and count of each entry, oldest first.
    std::vector<std::pair<std::string, std::int64_t>> logged;
  };
  const auto openai = AIProvider::openai;
  const auto anthropic = AIProvider::anthropic;
  const std::vector<Case> cases = {
      {"same problem three times", {{openai, "a"}, {openai, "a"}, {openai, "a"}}, {{"a", 3}}},
      {"another provider's entry between", {{openai, "a"}, {anthropic, "b"}, {openai, "a"}}, {{"a", 2}, {"b", 1}}},
      {"another code of the same provider between",
       {{openai, "a"}, {openai, "b"}, {openai, "a"}},
       {{"a", 1}, {"b", 1}, {"a", 1}}},
      {"the application's own and a provider's",
       {{std::nullopt, "a"}, {openai, "a"}, {std::nullopt, "a"}},
       {{"a", 2}, {"a", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& store = open();
    Date at = kT0;
    for (const auto& [provider, code] : c.met) {
      (void)store.status().appendDiagnostic(provider, code, at);
      at = at.addingTimeInterval(60);
    }
    const auto& logs = store.state().diagnosticLogs;
    ASSERT_EQ(logs.size(), c.logged.size());
    for (std::size_t i = 0; i < logs.size(); ++i) {
      EXPECT_EQ(logs[i].code, c.logged[i].first);
      EXPECT_EQ(logs[i].occurrences(), c.logged[i].second);
      EXPECT_EQ(logs[i].repeatCount.has_value(), c.logged[i].second > 1);
    }
  }
}

TEST_F(IdleWritesTest, RefreshesThatMeetTheSameFailureWriteNothing) {
  auto& store = open();
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(40, kT0, kT0.addingTimeInterval(3600))}, kT0));
  const Date first = kT0.addingTimeInterval(60);
  refreshWithoutCodex(store, first);  // the failure is new: logged, and shown on the widget
  const auto written = versions();
  for (const auto& version : written) ASSERT_TRUE(version);
  ASSERT_EQ(stateOnDisk().diagnosticLogs.size(), 1u);

  Date now = first;
  for (int i = 0; i < 3; ++i) {
    now = now.addingTimeInterval(300);
    refreshWithoutCodex(store, now);
  }
  EXPECT_EQ(versions(), written);
  EXPECT_FALSE(store.stateFile().hasUnsavedChanges());
  // Memory has every repeat and the newest failure time; the widget's copy keeps the first.
  ASSERT_EQ(store.state().diagnosticLogs.size(), 1u);
  EXPECT_EQ(store.state().diagnosticLogs[0].occurrences(), 4);
  EXPECT_EQ(store.state().diagnosticLogs[0].lastOccurrence(), now);
  EXPECT_EQ(store.snapshot().lastSnapshot().providers[0].rows[0].lastFailureAt, now);
  EXPECT_EQ(snapshotOnDisk(groupSnapshot()).providers[0].rows[0].lastFailureAt, first);

  // The count reaches the file at the end of the run, in the format older readers load.
  ASSERT_TRUE(store.stateFile().persistDeferredChanges());
  EXPECT_NE(versionOf(stateFile()), written[0]);
  const auto entry = stateOnDisk().diagnosticLogs.at(0);
  EXPECT_EQ(entry.repeatCount, 4);
  EXPECT_EQ(entry.lastTimestamp, now);
  EXPECT_EQ(entry.timestamp, first);
  const auto afterFlush = versionOf(stateFile());
  ASSERT_TRUE(store.stateFile().persistDeferredChanges());
  ASSERT_TRUE(store.persistPrivateState());
  EXPECT_EQ(versionOf(stateFile()), afterFlush);

  // Another failure, or a reading, is news again.
  now = now.addingTimeInterval(300);
  ASSERT_TRUE(store.status().setFailure(ProviderFailureInfo{now, "codex_logged_out"}, AIProvider::openai,
                                        std::string("codex_logged_out"), now));
  EXPECT_NE(versions(), written);
  EXPECT_EQ(snapshotOnDisk(supportSnapshot()).providers[0].rows[0].failureCode, "codex_logged_out");
}

TEST_F(IdleWritesTest, FilesChangedByOthersAreWrittenAgain) {
  auto& store = open();
  ASSERT_TRUE(store.save(kT0));
  markWithSentinel(stateFile());
  markWithSentinel(groupSnapshot());
  ASSERT_TRUE(store.save(kT0.addingTimeInterval(60)));
  EXPECT_TRUE(writtenSinceMark(stateFile()));
  EXPECT_TRUE(writtenSinceMark(groupSnapshot()));
  EXPECT_EQ(readFile(groupSnapshot()), readFile(supportSnapshot()));

  std::filesystem::remove(supportSnapshot());
  ASSERT_TRUE(store.publishSnapshot(kT0.addingTimeInterval(120)));
  EXPECT_TRUE(std::filesystem::exists(supportSnapshot()));
}

TEST_F(IdleWritesTest, AStartOverFilesThatHoldTheSameWritesNothing) {
  {
    auto& store = open();
    ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(40, kT0, kT0.addingTimeInterval(7200))}, kT0));
  }
  const auto written = versions();
  const Date later = kT0.addingTimeInterval(600);
  auto& store = open(later);
  ASSERT_TRUE(store.persistPrivateState());
  ASSERT_TRUE(store.publishSnapshot(later));
  EXPECT_EQ(versions(), written);
  EXPECT_EQ(store.snapshot().lastSnapshot().generatedAt, later);

  // A copy that differs from the others is not taken as written.
  writeFile(groupSnapshot(), "{}");
  auto& reopened = open(later);
  ASSERT_TRUE(reopened.publishSnapshot(later));
  EXPECT_EQ(readFile(groupSnapshot()), readFile(supportSnapshot()));
}

}  // namespace
}  // namespace usage_store_idle_writes_test
}  // namespace brelt::testing
