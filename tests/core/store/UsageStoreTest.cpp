/*
 * Drives a UsageStore through opening, recording, batching, publishing and syncing, and compares
 * three places: the state in memory, the private state file, and the snapshot copies in the
 * support and group folders. Tests about loading plant files before they open the store, because
 * loading, repair and clean-up happen in the start itself. A write that was skipped is told from
 * one that produced equal bytes by marking a file with a sentinel and asking later whether it was
 * written since. Dates are kT0 plus an offset and are handed in by the test, so expected times can
 * be compared exactly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <random>

#include "StoreTestSupport.h"
#include "base/Text.h"
#include "core/store/UsageStore.h"
#include "support/TestExecutor.h"

namespace brelt::testing {
namespace usage_store_test {
namespace {

// The standard fixes the output sequence of mt19937, so one seed gives the same bytes on each run
// and a failure can be repeated. Each byte is the low eight bits of one draw.
std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(count, '\0');
  for (auto& c : out) c = static_cast<char>(generator() & 0xff);
  return out;
}

/// A valid state document padded with a long unknown text to `size` bytes.
std::string paddedState(std::size_t size) {
  // The padding goes in as a new first member of the encoded object: the document's own opening
  // brace is cut off and a head with its own brace is put before the rest. The result stays valid
  // JSON, so size is the one thing that can make the reader refuse it.
  std::string bytes = json::encode(AppPrivateState::defaultState()).value();
  const std::string head = R"({"padding":")";
  const std::string rest = bytes.substr(1);
  // The head has 12 bytes and the closing quote and comma add 2, so with a rest of 1000 bytes and
  // a size of 5,242,880 the filler is 5,241,866 bytes. The size must be at least head, rest and 2
  // together; the subtraction is unsigned and would wrap to a huge count.
  bytes = head + std::string(size - head.size() - 2 - rest.size(), 'x') + "\"," + rest;
  return bytes;
}

// Access and modification time are both set, to whole seconds. A failed assertion leaves this
// helper alone; the calling test goes on.
void setModificationTime(const std::filesystem::path& file, time_t seconds) {
  const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

using UsageStoreLifeCycleTest = StoreTest;

TEST_F(UsageStoreLifeCycleTest, FirstStartWithoutFileWritesNothing) {
  auto& store = open();
  const auto& state = store.state();
  // An assertion, not an expectation, because the lines below index into the vector and would read
  // past its end if an account were missing.
  ASSERT_EQ(state.accounts.size(), 3u);
  EXPECT_EQ(state.accounts[0].accountKey, "openai-local-1");
  EXPECT_EQ(state.accounts[1].accountKey, "anthropic-local-1");
  EXPECT_EQ(state.accounts[2].accountKey, "google-local-1");
  EXPECT_EQ(state.activeAccountKeys.at("google"), "google-local-1");
  EXPECT_TRUE(state.diagnosticLogs.empty());
  // Opening does not even create the folders; they appear with the first write.
  EXPECT_FALSE(std::filesystem::exists(support()));
  EXPECT_FALSE(std::filesystem::exists(group()));
  // The snapshot in memory is built while opening, with the time given to the constructor, so
  // views have something to show before anything is published.
  EXPECT_EQ(store.snapshot().lastSnapshot().generatedAt, kT0);
  EXPECT_EQ(store.snapshot().lastSnapshot().providers.size(), 3u);
}

TEST_F(UsageStoreLifeCycleTest, DefaultFoldersTakeOverALegacyFolder) {
  // With no folders given: the application-support folder under XDG_DATA_HOME, after a legacy
  // folder's files moved into it; the configured App Group container beside it; no widget copy.
  const std::filesystem::path data = home_.home() / ".local/share";
  auto state = AppPrivateState::defaultState();
  // The language is the value followed through the move: it must turn up in the loaded state and
  // in the snapshot built from it.
  state.appLanguageID = "en";
  std::filesystem::create_directories(data / "OrvumWidget");
  writeFile(data / "OrvumWidget" / "state-v1.json", json::encode(state).value());

  // The three absent values are, in order, the support folder, the group folder and the widget
  // copy.
  UsageStore store(std::nullopt, std::nullopt, std::nullopt, FileManager::defaultManager(), kT0, clock_);
  EXPECT_EQ(store.appSupportDirectory(), data / "Brelt");
  ASSERT_TRUE(store.appGroupDirectory());
  EXPECT_EQ(*store.appGroupDirectory(), data / "group.com.pellwick.brelt");
  EXPECT_FALSE(store.widgetContainerSnapshotURL());
  EXPECT_EQ(store.state().appLanguageID, "en");
  EXPECT_EQ(store.snapshot().lastSnapshot().appLanguageID, "en");
  // Moving and loading the old state does not publish; the snapshot file comes with the explicit
  // call below.
  EXPECT_FALSE(std::filesystem::exists(data / "Brelt" / "snapshot-v1.json"));

  ASSERT_TRUE(store.publishSnapshot(kT0));
  // Both copies are compared byte for byte, so the group container must receive the same encoding
  // as the support folder.
  EXPECT_EQ(readFile(data / "group.com.pellwick.brelt" / "snapshot-v1.json"),
            readFile(data / "Brelt" / "snapshot-v1.json"));
}

// An unusable file passes through two stages: opening falls back to defaults and logs one entry
// but leaves the file alone, then the first change moves the old bytes aside and writes the new
// state. Looking at the disk between the stages shows that merely opening destroys nothing.
TEST_F(UsageStoreLifeCycleTest, UnusableStateFileIsReplacedAndKeptAsRecoveryCopy) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string code;
  };
  const Case cases[] = {
      {"another schema version", R"({"schemaVersion":2})", "unsupported_state_schema_2"},
      {"random bytes", randomBytes(4096, 7), "corrupted_state_reset"},
      {"a required key missing", R"({"schemaVersion":1,"observations":[]})", "corrupted_state_reset"},
      // Larger than the reader's 4 MiB: corrupt for loading, yet every byte must survive in the copy.
      {"a valid 5 MiB file", paddedState(5 * 1024 * 1024), "corrupted_state_reset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty folder, or the recovery copy of the case before would be counted
    // and the check for exactly one copy would fail.
    std::filesystem::remove_all(support());
    writeState(c.bytes);

    auto& store = open();
    ASSERT_EQ(store.state().diagnosticLogs.size(), 1u);
    const auto& entry = store.state().diagnosticLogs[0];
    EXPECT_EQ(entry.code, c.code);
    // The entry concerns the file as a whole, so it names no provider.
    EXPECT_FALSE(entry.provider);
    EXPECT_EQ(entry.timestamp, kT0);
    EXPECT_EQ(store.state().accounts.size(), 3u);
    // Untouched until the first change.
    EXPECT_EQ(readFile(stateFile()), c.bytes);
    EXPECT_TRUE(recoveryCopies().empty());
    // The inode is noted before the change, since the write puts a new file under this name. The
    // keyword struct is needed because a function is called stat too.
    struct stat original {};
    ASSERT_EQ(::stat(stateFile().c_str(), &original), 0);

    ASSERT_TRUE(store.status().recordDiagnostic(AIProvider::openai, "first_change", kT0));
    const auto copies = recoveryCopies();
    ASSERT_EQ(copies.size(), 1u);
    const std::string& name = copies[0];
    // The name is the 15-character prefix, a 36-character UUID and the 5 characters of ".json", 56
    // in total. Checking the length first keeps the substring below within the name.
    ASSERT_EQ(name.size(), std::string("state-recovery-").size() + 36 + 5);
    const std::string uuid = name.substr(15, 36);
    EXPECT_TRUE(isUUIDString(uuid));
    // The UUID is written with upper-case letters, so no character between a and z may occur in
    // it.
    EXPECT_TRUE(std::none_of(uuid.begin(), uuid.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }));
    EXPECT_EQ(readFile(support() / name), c.bytes);
    struct stat st {};
    ASSERT_EQ(::stat((support() / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Set aside under a second name, not copied: no room is needed for it, whatever its size.
    EXPECT_EQ(st.st_ino, original.st_ino);
    const auto written = stateOnDisk();
    // The reset entry from loading comes first and the new change second, so the fallback is
    // recorded on disk together with the change that caused the write.
    ASSERT_EQ(written.diagnosticLogs.size(), 2u);
    EXPECT_EQ(written.diagnosticLogs[1].code, "first_change");

    // The copy is made once.
    ASSERT_TRUE(store.status().recordDiagnostic(std::nullopt, "second_change", kT0));
    // After the first write the state file is the store's own, so setting it aside again would
    // only fill the folder with good states.
    EXPECT_EQ(recoveryCopies().size(), 1u);
  }
}

// Three things decide whether a leftover goes: its name must have the form of a temporary file
// with a UUID, it must be old enough, and it must be a file. The entries below that stay each
// differ from the stale ones in such a point.
TEST_F(UsageStoreLifeCycleTest, AStartRemovesTheTemporaryFilesOfKilledWrites) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::filesystem::path inbox = support() / "inbox";
  std::filesystem::create_directories(inbox);
  std::filesystem::create_directories(group());
  auto make = [](const std::filesystem::path& file, bool old) {
    writeFile(file, "partial");
    if (!old) return;
    // UTIME_OMIT leaves the access time as it is. The modification time is an hour back on the
    // system clock, not relative to kT0, because the file written without this step gets its time
    // from the system as well.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  // One leftover in each of the three folders written to: support, group and inbox.
  const std::vector<std::filesystem::path> stale = {support() / (".tmp-" + uuid + "-state-v1.json"),
                                                    group() / (".tmp-" + uuid + "-snapshot-v1.json"),
                                                    inbox / (".tmp-" + uuid + "-1767236400000-x.json")};
  for (const auto& file : stale) make(file, true);
  // A write that may still be going on, a name of someone else's and a folder stay.
  const std::vector<std::filesystem::path> kept = {inbox / (".tmp-" + uuid + "-1767236400001-y.json"),
                                                   support() / ".tmp-notes.json", support() / ".tmp-x-y.json"};
  make(kept[0], false);
  make(kept[1], true);
  make(kept[2], true);
  std::filesystem::create_directory(support() / (".tmp-" + uuid + "-folder"));

  (void)open();
  for (const auto& file : stale) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_TRUE(std::filesystem::is_directory(support() / (".tmp-" + uuid + "-folder")));
}

TEST_F(UsageStoreLifeCycleTest, LinkedStateFileIsNeitherFollowedNorCopied) {
  std::filesystem::create_directories(support());
  const auto target = home_.home() / "elsewhere.json";
  // The target is a valid state document, so a start that followed the link would load it without
  // any log entry. The reset entry expected below therefore shows that the link itself was
  // refused.
  writeFile(target, json::encode(AppPrivateState::defaultState()).value());
  std::filesystem::create_symlink(target, stateFile());

  auto& store = open();
  ASSERT_EQ(store.state().diagnosticLogs.size(), 1u);
  EXPECT_EQ(store.state().diagnosticLogs[0].code, "corrupted_state_reset");
  const std::string before = readFile(target);

  ASSERT_TRUE(store.status().recordDiagnostic(std::nullopt, "change", kT0));
  // There are no bytes of the store's own to save here: the path held just a link, so the change
  // replaces it and sets nothing aside.
  EXPECT_TRUE(recoveryCopies().empty());
  // The new state takes the place of the link. Writing through it would have changed a file
  // outside the store's folder, which the comparison of the target's bytes rules out.
  EXPECT_FALSE(std::filesystem::is_symlink(stateFile()));
  EXPECT_EQ(stateOnDisk().diagnosticLogs.size(), 2u);
  EXPECT_EQ(readFile(target), before);
}

// When loading has to throw data away, the store does not wait for a change: opening alone writes
// the reduced state, keeps the full original as a recovery copy and publishes a snapshot.
TEST_F(UsageStoreLifeCycleTest, NormalisationThatDropsDataRewritesAtOnceWithACopy) {
  auto state = AppPrivateState::defaultState();
  auto manual = claudeFiveHour(40, kT0, kT0.addingTimeInterval(3600));
  manual.source = ObservationSource::manualCheck;
  // The two readings differ in source and bucket. Two go in and one is left after loading, which
  // is the loss that calls for a copy.
  state.observations = {manual, claudeFiveHour(50, kT0, kT0.addingTimeInterval(3600))};
  state.observations[1].bucketId = "other";
  const std::string original = json::encode(state).value();
  writeState(original);

  auto& store = open();
  EXPECT_EQ(store.state().observations.size(), 1u);
  // Dropping a reading by rule is not a corrupted file, so no diagnostic is logged.
  EXPECT_TRUE(store.state().diagnosticLogs.empty());
  EXPECT_EQ(stateOnDisk().observations.size(), 1u);
  const auto copies = recoveryCopies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readFile(support() / copies[0]), original);
  EXPECT_TRUE(std::filesystem::exists(supportSnapshot()));
}

TEST_F(UsageStoreLifeCycleTest, RepairsThatDropNothingStayInMemory) {
  auto state = AppPrivateState::defaultState();
  // Index 1 is the Anthropic account in the default order. It is recreated at the end, so the
  // order after loading is OpenAI, Google, Anthropic.
  state.accounts.erase(state.accounts.begin() + 1);  // no Claude profile
  // The active key names no account, so loading points it back to the existing Google one.
  state.activeAccountKeys["google"] = "nobody";
  const std::string original = json::encode(state).value();
  writeState(original);

  auto& store = open();
  EXPECT_EQ(store.state().accounts.size(), 3u);
  EXPECT_EQ(store.state().accounts.back().accountKey, "anthropic-local-1");
  EXPECT_EQ(store.state().activeAccountKeys.at("google"), "google-local-1");
  // Such repairs can be made again on each start without losing anything, so the file keeps its
  // exact bytes and no copy is taken.
  EXPECT_EQ(readFile(stateFile()), original);
  EXPECT_TRUE(recoveryCopies().empty());
}

TEST_F(UsageStoreLifeCycleTest, PruningKeepsTheThreeNewestCopies) {
  std::filesystem::create_directories(support());
  // Two copies share the newest date: the greater name counts as newer.
  const std::pair<const char*, time_t> copies[] = {{"state-recovery-A.json", 1000},
                                                   {"state-recovery-B.json", 5000},
                                                   {"state-recovery-C.json", 3000},
                                                   {"state-recovery-D.json", 5000},
                                                   {"state-recovery-E.json", 2000}};
  for (const auto& [name, time] : copies) {
    writeFile(support() / name, name);
    setModificationTime(support() / name, time);
  }
  // This name shares the prefix but not the ending of a copy. The helper lists it, pruning must
  // not count or delete it.
  writeFile(support() / "state-recovery-notes.txt", "kept: not a copy");
  writeFile(support() / ".state-recovery-hidden.json", "kept: hidden");

  // By date D and B (5000) and C (3000) stay, while E (2000) and A (1000) go. The list has four
  // names because the notes file is in it too.
  open().stateFile().pruneRecoveryCopies();
  EXPECT_EQ(recoveryCopies(), (std::vector<std::string>{"state-recovery-B.json", "state-recovery-C.json",
                                                        "state-recovery-D.json", "state-recovery-notes.txt"}));
  EXPECT_TRUE(std::filesystem::exists(support() / ".state-recovery-hidden.json"));

  // The next copy is the newest and pushes out the oldest.
  writeState(R"({"schemaVersion":9})");
  auto& store = open();
  ASSERT_TRUE(store.persistPrivateState());
  const auto after = recoveryCopies();
  // The three newest are now the new copy, D and B; with the notes file that makes four, and C has
  // dropped out.
  EXPECT_EQ(after.size(), 4u);
  EXPECT_FALSE(std::find(after.begin(), after.end(), "state-recovery-C.json") != after.end());
}

TEST_F(UsageStoreLifeCycleTest, OneBatchWritesStateAndSnapshotOnceWithTheLastTime) {
  auto& store = open();
  // A first save creates the three files, so that there is something to mark.
  ASSERT_TRUE(store.save(kT0));
  markWithSentinel(stateFile());
  markWithSentinel(supportSnapshot());
  markWithSentinel(groupSnapshot());

  const Date t1 = kT0.addingTimeInterval(10);
  const Date t2 = kT0.addingTimeInterval(20);
  // The batch is opened with kT0, while the two readings inside carry t1 and t2. The snapshot must
  // end up with t2, the time of the last change, not with the time the batch was given.
  const auto result = store.performBatch(kT0, true, [&]() -> Result<Ok, UsageStoreError> {
    auto first = store.history().ingest(std::vector{claudeFiveHour(40, t1, t1.addingTimeInterval(3600))}, t1);
    if (!first) return first.error();
    // Inside the batch the change is in memory only; both files are written when the body has
    // returned.
    EXPECT_FALSE(writtenSinceMark(stateFile()));
    EXPECT_FALSE(writtenSinceMark(supportSnapshot()));
    auto second = store.history().ingest(std::vector{claudeFiveHour(30, t2, t2.addingTimeInterval(3600))}, t2);
    if (!second) return second.error();
    return Ok{};
  });
  ASSERT_TRUE(result);
  ASSERT_EQ(stateOnDisk().observations.size(), 1u);
  // Both readings belong to the same window, so the later one replaces the earlier: 40 at t1, then
  // 30 at t2, leaves one observation with 30.
  EXPECT_EQ(stateOnDisk().observations[0].remaining->value, 30);
  EXPECT_EQ(snapshotOnDisk(supportSnapshot()).generatedAt, t2);
  EXPECT_EQ(readFile(groupSnapshot()), readFile(supportSnapshot()));
  EXPECT_EQ(store.snapshot().lastSnapshot().generatedAt, t2);
}

TEST_F(UsageStoreLifeCycleTest, BatchWithoutPublishRequestWritesNoSnapshot) {
  auto& store = open();
  ASSERT_TRUE(store.save(kT0));
  markWithSentinel(stateFile());
  markWithSentinel(supportSnapshot());
  // The flag true merely allows a publish. A diagnostic does not ask for one, so the state file is
  // written and the snapshot file is not.
  ASSERT_TRUE(store.performBatch(kT0, true, [&] { return store.status().recordDiagnostic(std::nullopt, "x", kT0); }));
  EXPECT_TRUE(writtenSinceMark(stateFile()));
  EXPECT_FALSE(writtenSinceMark(supportSnapshot()));
}

// The outer batch allows publishing and the inner one defers it. The inner choice wins for its
// change: the snapshot in memory is rebuilt with the reading at t1 and the state is saved, but the
// snapshot file stays untouched until someone publishes.
TEST_F(UsageStoreLifeCycleTest, NestedBatchThatDefersPublishingOnlyRebuilds) {
  auto& store = open();
  ASSERT_TRUE(store.save(kT0));
  markWithSentinel(supportSnapshot());
  const Date t1 = kT0.addingTimeInterval(60);
  ASSERT_TRUE(store.performBatch(kT0, true, [&] {
    return store.performBatch(kT0, false, [&]() -> Result<Ok, UsageStoreError> {
      auto r = store.history().ingest(std::vector{claudeFiveHour(40, t1, t1.addingTimeInterval(3600))}, t1);
      if (!r) return r.error();
      return Ok{};
    });
  }));
  EXPECT_FALSE(writtenSinceMark(supportSnapshot()));
  EXPECT_EQ(store.snapshot().lastSnapshot().generatedAt, t1);
  EXPECT_EQ(store.snapshot().lastSnapshot().providers[1].rows[0].windows.size(), 1u);
  EXPECT_EQ(stateOnDisk().observations.size(), 1u);
}

TEST_F(UsageStoreLifeCycleTest, FailingBatchBodyStillWritesAndReportsItsOwnError) {
  auto& store = open();
  // The error is made up here and has nothing to do with the disk, so finding it in the result
  // shows that the body's error is handed through, even though the write after it succeeds.
  const auto bodyError = UsageStoreError::fileSystem(AtomicFileIOError::posix(EIO));
  const auto result = store.performBatch(kT0, true, [&]() -> Result<Ok, UsageStoreError> {
    (void)store.status().recordDiagnostic(std::nullopt, "before_failure", kT0);
    return bodyError;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), bodyError);
  // What the body changed before it failed is not rolled back.
  EXPECT_EQ(stateOnDisk().diagnosticLogs.at(0).code, "before_failure");
}

TEST_F(UsageStoreLifeCycleTest, FailedStateWriteIsReportedAndChangeKeptForTheNextWrite) {
  auto& store = open();
  // A file where the folder should be: every write fails with ENOTDIR.
  writeFile(support(), "in the way");
  auto failed = store.status().recordDiagnostic(std::nullopt, "kept", kT0);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failed.error().fileError());
  EXPECT_EQ(failed.error().fileError()->posixError, ENOTDIR);
  // The change is kept in memory, next to the entry that tells of the failed write.
  ASSERT_EQ(store.state().diagnosticLogs.size(), 2u);
  EXPECT_EQ(store.state().diagnosticLogs[0].code, "kept");
  // The failure entry is added after the change it concerns and, since the disk is blocked, lives
  // in memory at first.
  EXPECT_EQ(store.state().diagnosticLogs[1].code, StateFile::stateWriteFailedCode);

  std::filesystem::remove(support());
  // With the obstacle gone, a plain persist is enough: it creates the folder and writes what the
  // failed attempt left in memory.
  ASSERT_TRUE(store.persistPrivateState());
  EXPECT_EQ(stateOnDisk().diagnosticLogs.at(0).code, "kept");
}

TEST_F(UsageStoreLifeCycleTest, AppGroupWriteFailureIsRecordedNotReported) {
  const auto blocker = home_.home() / "blocker";
  writeFile(blocker, "a file where a folder should be");
  const auto widgetCopy = home_.home() / "widget" / "snapshot-v1.json";
  // The group folder lies below a regular file, so creating it must fail, while the support folder
  // and the widget copy are on usable paths.
  UsageStore store(support(), blocker / "group", widgetCopy, FileManager::defaultManager(), kT0, clock_);
  EXPECT_FALSE(store.snapshot().lastAppGroupWriteError());

  // The publish counts as done although one destination failed; the failure can be read from the
  // snapshot part afterwards.
  ASSERT_TRUE(store.publishSnapshot(kT0));
  EXPECT_EQ(store.snapshot().lastAppGroupWriteError(), "app_group_write_denied");
  EXPECT_TRUE(std::filesystem::exists(supportSnapshot()));
  // The group failure does not stop the copy to the widget.
  EXPECT_EQ(readFile(widgetCopy), readFile(supportSnapshot()));

  std::filesystem::remove(blocker);
  ASSERT_TRUE(store.publishSnapshot(kT0));
  // A later success clears the recorded error, so it tells of the latest attempt and not of some
  // earlier one.
  EXPECT_FALSE(store.snapshot().lastAppGroupWriteError());
  EXPECT_EQ(readFile(blocker / "group" / "snapshot-v1.json"), readFile(supportSnapshot()));

  // A read-only folder does the same; root writes into one anyway, so this part needs a plain user.
  if (::geteuid() != 0) {
    // Without write permission on the folder no file can be created or renamed in it, although it
    // exists and can be read.
    std::filesystem::permissions(blocker / "group",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const Date later = kT0.addingTimeInterval(60);
    // A new reading, so that the snapshot has something new to write.
    ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(40, later, later.addingTimeInterval(3600))}, later));
    EXPECT_EQ(store.snapshot().lastAppGroupWriteError(), "app_group_write_denied");
    EXPECT_EQ(snapshotOnDisk(supportSnapshot()).generatedAt, later);
    // Deleting the folder's contents needs write permission, so it is given back for whatever
    // clears the home afterwards.
    std::filesystem::permissions(blocker / "group", std::filesystem::perms::owner_all);
  }
}

TEST_F(UsageStoreLifeCycleTest, SnapshotWriteFailureStopsThePublish) {
  auto& store = open();
  ASSERT_TRUE(store.save(kT0));
  markWithSentinel(groupSnapshot());
  std::filesystem::remove(supportSnapshot());
  std::filesystem::create_directory(supportSnapshot());  // the rename over it fails
  const Date later = kT0.addingTimeInterval(5);
  EXPECT_FALSE(store.publishSnapshot(later));
  // The snapshot in memory is replaced before the file is written, so it carries the later time
  // even though the publish failed.
  EXPECT_EQ(store.snapshot().lastSnapshot().generatedAt, later);
  // The support copy is written first, and the group copy only once that has worked. The group
  // folder therefore never gets ahead of the support folder.
  EXPECT_FALSE(writtenSinceMark(groupSnapshot()));
}

TEST_F(UsageStoreLifeCycleTest, DiagnosticLogKeepsTheNewest200) {
  auto& store = open();
  // 201 entries, code_0 to code_200, are one more than the log holds, so the oldest, code_0, falls
  // out. Appending, unlike recording, changes memory alone, which is why no state file exists at
  // the end.
  for (int i = 0; i < 201; ++i) store.status().appendDiagnostic(std::nullopt, "code_" + std::to_string(i), kT0);
  const auto& logs = store.state().diagnosticLogs;
  ASSERT_EQ(logs.size(), 200u);
  EXPECT_EQ(logs.front().code, "code_1");
  EXPECT_EQ(logs.back().code, "code_200");
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
}

TEST_F(UsageStoreLifeCycleTest, AppliedSyncStateWritesOnlyWhatChanged) {
  auto& store = open();
  ASSERT_TRUE(store.save(kT0));
  markWithSentinel(stateFile());
  markWithSentinel(supportSnapshot());
  // A change notice reloads everything the views show: the sync time alone, which the controller
  // publishes itself, is written without one.
  int announced = 0;
  store.setChangeHandler([&announced] { ++announced; });

  const SyncState same(store.state());
  // Equal state and no sync time leave nothing to store, so even the state file is not rewritten.
  auto unchanged = store.applySyncedState(same, std::nullopt, kT0);
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(unchanged->changed);
  EXPECT_FALSE(writtenSinceMark(stateFile()));

  const Date syncedAt = kT0.addingTimeInterval(30);
  // A sync time alone must reach the state file, yet the result still says unchanged and the
  // snapshot is left alone.
  unchanged = store.applySyncedState(same, syncedAt, kT0);
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(unchanged->changed);
  EXPECT_EQ(stateOnDisk().lastCloudSyncAt, syncedAt);
  EXPECT_FALSE(writtenSinceMark(supportSnapshot()));
  EXPECT_EQ(announced, 0);

  SyncState remote = same;
  // The setting carries a stamp of 30 seconds after kT0, so it is newer than what the store was
  // saved with and is taken over.
  remote.settings.appAppearanceID = SyncStamped<std::string>{"dark", syncedAt};
  remote.profiles.pop_back();  // normalisation recreates the missing Google profile
  auto changed = store.applySyncedState(remote, std::nullopt, syncedAt);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->changed);
  EXPECT_EQ(stateOnDisk().appAppearanceID, "dark");
  EXPECT_EQ(stateOnDisk().accounts.size(), 3u);
  EXPECT_EQ(snapshotOnDisk(supportSnapshot()).appAppearanceID, "dark");
  // Two of the three calls brought nothing the views show, so the handler ran once.
  EXPECT_EQ(announced, 1);
}

TEST_F(UsageStoreLifeCycleTest, AppliedSyncStateIsPublishedAtOnceAndWrittenWithThePacedSave) {
  // A pass follows every reading: what it brings reaches the widget at once and the state file
  // with the paced write, not with a write of its own.
  TestExecutor executor(kT0);
  UsageStore store(support(), group(), std::nullopt, FileManager::defaultManager(), kT0, executor);
  // From here on state writes are at least 30 seconds apart. The save below goes out directly and
  // begins that interval.
  store.stateFile().paceSaves(executor, 30);
  ASSERT_TRUE(store.save(kT0));
  markWithSentinel(stateFile());
  SyncState remote(store.state());
  remote.settings.appAppearanceID = SyncStamped<std::string>{"dark", kT0};
  auto changed = store.applySyncedState(remote, kT0, kT0);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->changed);
  EXPECT_EQ(snapshotOnDisk(supportSnapshot()).appAppearanceID, "dark");
  EXPECT_FALSE(writtenSinceMark(stateFile()));
  // The same state comes again two seconds later. It changes nothing, but its sync time joins the
  // write that is already waiting.
  auto again = store.applySyncedState(remote, kT0.addingTimeInterval(2), kT0.addingTimeInterval(2));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->changed);
  EXPECT_FALSE(writtenSinceMark(stateFile()));

  // 31 seconds is past the 30-second pace, so the waiting write is due. It carries both the
  // setting and the later of the two sync times.
  executor.advanceTo(kT0.addingTimeInterval(31));
  (void)executor.runUntilIdle();
  EXPECT_EQ(stateOnDisk().appAppearanceID, "dark");
  EXPECT_EQ(stateOnDisk().lastCloudSyncAt, kT0.addingTimeInterval(2));
}

TEST_F(UsageStoreLifeCycleTest, CloudSyncDeviceIDIsMadeOnceAndWritten) {
  auto& store = open();
  const std::string first = store.cloudSyncDeviceID();
  // The id is "brelt-" (6 characters), 8 more, a hyphen at index 14 and 3 at the end, which gives
  // 18.
  ASSERT_EQ(first.size(), 18u);
  EXPECT_TRUE(first.starts_with("brelt-"));
  EXPECT_EQ(first[14], '-');
  EXPECT_EQ(first, asciiLowercased(first));
  // The second call must return the same id although nothing has been written yet, so it is held
  // in the state in memory.
  EXPECT_EQ(store.cloudSyncDeviceID(), first);
  // Written with the next write, or at the end of the run.
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
  ASSERT_TRUE(store.stateFile().persistDeferredChanges());
  EXPECT_EQ(stateOnDisk().cloudSyncDeviceID, first);

  auto state = AppPrivateState::defaultState();
  state.cloudSyncDeviceID = "";
  writeState(state);
  EXPECT_NE(open().cloudSyncDeviceID(), "");
}

TEST_F(UsageStoreLifeCycleTest, StartUpRecordsCyclesThatEndedWhileClosed) {
  auto state = AppPrivateState::defaultState();
  // The reading was taken 20 minutes before the start and its window ended 10 minutes before it,
  // so the cycle finished while no store was open.
  state.observations = {claudeFiveHour(25, kT0.addingTimeInterval(-1200), kT0.addingTimeInterval(-600))};
  writeState(state);
  auto& store = open();
  ASSERT_EQ(store.state().completedCyclesOrEmpty().size(), 1u);
  // The finished cycle is saved during opening, without waiting for a change.
  EXPECT_EQ(stateOnDisk().completedCyclesOrEmpty().size(), 1u);
  // Cycles are not part of the snapshot: none was written.
  EXPECT_FALSE(std::filesystem::exists(supportSnapshot()));
}

}  // namespace
}  // namespace usage_store_test
}  // namespace brelt::testing
