#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "base/AccountHasher.h"
#include "base/CLIIntegrationStateFile.h"
#include "base/ContainerLocator.h"
#include "core/store/InboxConsumer.h"
#include "core/store/UsageStore.h"
#include "support/FakeFolderWatcher.h"
#include "support/TestExecutor.h"

namespace brelt::testing {
namespace usage_store_save_failure_test {
namespace {

namespace fs = std::filesystem;

/// Every entry below `folder`, relative to it, sorted.
std::vector<std::string> entriesBelow(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t countCode(const AppPrivateState& state, std::string_view code) {
  return static_cast<std::size_t>(std::count_if(state.diagnosticLogs.begin(), state.diagnosticLogs.end(),
                                                [&](const DiagnosticLogEntry& e) { return e.code == code; }));
}

/// Runs `body` as a plain user: inline when this process is not root, else in a child that gives
/// up root for `nobody` (root reads any file, so a file it cannot read needs another user). The
/// body returns an empty text on success, else what went wrong; `home` is handed to that user.
std::string asPlainUser(const fs::path& home, const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  constexpr uid_t kNobody = 65534;
  for (const auto& entry : fs::recursive_directory_iterator(home))
    (void)::lchown(entry.path().c_str(), kNobody, kNobody);
  (void)::lchown(home.c_str(), kNobody, kNobody);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string result = "could not become nobody";
    if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) result = body();
    (void)!::write(pipeEnds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string result;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child did not end normally: " + result;
  return result;
}

class UsageStoreSaveFailureTest : public StoreTest {};

// The data folder is a link to another folder: nothing of Brelt's is made through it, and the
// failure is said at start-up (diagnostic, standard error, the handler) rather than never.
TEST_F(UsageStoreSaveFailureTest, LinkedDataFolderGetsNoFileAndSaysSoAtStartUp) {
  const fs::path elsewhere = home_.home() / "elsewhere";
  fs::create_directories(elsewhere / "inbox");
  writeFile(elsewhere / "inbox" / "1-corrupt.json", "not an envelope");  // a drain would delete it
  fs::create_symlink(elsewhere, support());

  ::testing::internal::CaptureStderr();
  auto& store = open();
  const std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(store.stateFile().saveFailure());
  ASSERT_TRUE(store.stateFile().saveFailure()->fileError());
  EXPECT_EQ(store.stateFile().saveFailure()->fileError()->kind, AtomicFileIOError::Case::symlinkNotAllowed);
  EXPECT_EQ(countCode(store.state(), StateFile::stateWriteFailedCode), 1u);
  EXPECT_NE(log.find("cannot save the state to " + stateFile().string()), std::string::npos) << log;

  // A handler set afterwards hears the standing failure at once.
  std::vector<UsageStoreError> told;
  store.stateFile().setSaveFailureHandler([&](const std::optional<UsageStoreError>& error) {
    if (error) told.push_back(*error);
  });
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], *store.stateFile().saveFailure());

  // Every writer of the data folder: the store, the key files, the inbox, the integration file.
  EXPECT_FALSE(store.status().recordDiagnostic(std::nullopt, "later", kT0));
  EXPECT_FALSE(store.publishSnapshot(kT0));
  EXPECT_FALSE(store.save(kT0));
  (void)AccountHasher::fingerprint("google", "person@example.com", support());
  (void)AccountHasher::syncKeyID(support());
  EXPECT_FALSE(AccountHasher::adoptSyncKey(SecretBytes::random(32), support()));
  TestExecutor executor;
  FakeFolderWatcher watcher;
  InboxConsumer inbox(ContainerLocator::inboxDirectoryURL(support()), watcher);
  inbox.startWatching(executor, executor, [] {});
  EXPECT_FALSE(inbox.drain([](const BridgeInboxEnvelope&) -> Result<Ok, UsageStoreError> { return Ok{}; }));
  inbox.stopWatching();
  EXPECT_FALSE(CLIIntegrationStateFile().write(ContainerLocator::cliIntegrationsFileURL(support())));
  EXPECT_EQ(entriesBelow(elsewhere), (std::vector<std::string>{"inbox", "inbox/1-corrupt.json"}));

  // Told once, not at every write.
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(countCode(store.state(), StateFile::stateWriteFailedCode), 1u);
  EXPECT_TRUE(store.stateFile().hasUnsavedChanges());

  // Once the folder is Brelt's own again, the next write saves everything kept in memory.
  fs::remove(support());
  ASSERT_TRUE(store.persistPrivateState());
  EXPECT_FALSE(store.stateFile().saveFailure());
  EXPECT_EQ(countCode(stateOnDisk(), "later"), 1u);
  EXPECT_EQ(countCode(stateOnDisk(), StateFile::stateWriteFailedCode), 1u);
}

// The state path is a folder: the write fails at start-up already and is told once; the folder
// stays as it was.
TEST_F(UsageStoreSaveFailureTest, StatePathThatIsAFolderIsToldOnceAndLeftAlone) {
  fs::create_directories(stateFile());
  writeFile(stateFile() / "inside", "kept");
  ::testing::internal::CaptureStderr();
  auto& store = open();
  const std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(store.stateFile().saveFailure());
  ASSERT_TRUE(store.stateFile().saveFailure()->fileError());
  EXPECT_EQ(store.stateFile().saveFailure()->fileError()->posixError, EISDIR);
  EXPECT_NE(log.find("cannot save the state"), std::string::npos) << log;
  EXPECT_FALSE(store.status().recordDiagnostic(std::nullopt, "later", kT0));
  EXPECT_FALSE(store.status().recordDiagnostic(std::nullopt, "later still", kT0));
  EXPECT_EQ(countCode(store.state(), StateFile::stateWriteFailedCode), 1u);
  EXPECT_EQ(entriesBelow(stateFile()), std::vector<std::string>{"inside"});
  EXPECT_EQ(readFile(stateFile() / "inside"), "kept");
}

// A state file that cannot be read is neither overwritten nor silently lost: the first write
// fails with EACCES and says so.
TEST_F(UsageStoreSaveFailureTest, UnreadableStateFileIsKeptAndToldAtStartUp) {
  writeState(AppPrivateState::defaultState());
  const std::string original = readFile(stateFile());
  ASSERT_EQ(::chmod(stateFile().c_str(), 0), 0);
  const fs::path supportFolder = support();
  const fs::path groupFolder = group();
  const fs::path file = stateFile();
  const std::string problem = asPlainUser(home_.home(), [&]() -> std::string {
    std::vector<UsageStoreError> told;
    UsageStore store(supportFolder, groupFolder, std::nullopt, FileManager::defaultManager(), kT0, clock_);
    store.stateFile().setSaveFailureHandler([&](const std::optional<UsageStoreError>& error) {
      if (error) told.push_back(*error);
    });
    const auto& failure = store.stateFile().saveFailure();
    if (!failure || !failure->fileError()) return "no save failure at start-up";
    if (failure->fileError()->posixError != EACCES) return "not EACCES";
    if (told.size() != 1) return "the handler was not told once";
    if (countCode(store.state(), StateFile::stateWriteFailedCode) != 1) return "no diagnostic";
    if (store.status().recordDiagnostic(std::nullopt, "later", kT0)) return "a write went through";
    if (told.size() != 1) return "told twice";
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 07777) != 0) return "the file was replaced";
    return {};
  });
  EXPECT_EQ(problem, "");
  ASSERT_EQ(::chmod(stateFile().c_str(), 0600), 0);
  EXPECT_EQ(readFile(stateFile()), original);
}

// A paced save that failed is tried again on its own, backing off, and succeeds once the folder
// can be written, with nothing else happening: no new reading, setting or refresh.
TEST_F(UsageStoreSaveFailureTest, AFailedPacedSaveIsRetriedUntilItSucceeds) {
  struct Fault {
    const char* name;
    std::function<void(const fs::path& support, const fs::path& stateFile)> make;
    std::function<void(const fs::path& support, const fs::path& stateFile)> mend;
    /// What the failure says, in English, with the path.
    std::function<std::string(const fs::path& support, const fs::path& stateFile)> said;
  };
  const std::vector<Fault> faults = {
      {"a folder where the file should be", [](const fs::path&, const fs::path& file) { fs::create_directory(file); },
       [](const fs::path&, const fs::path& file) { fs::remove(file); },
       [](const fs::path&, const fs::path& file) { return "A folder is where the file should be: " + file.string(); }},
      {"the data folder a link to another",
       [](const fs::path& folder, const fs::path&) {
         fs::rename(folder, folder.parent_path() / "moved");
         fs::create_directory_symlink(folder.parent_path() / "moved", folder);
       },
       [](const fs::path& folder, const fs::path&) {
         fs::remove(folder);
         fs::rename(folder.parent_path() / "moved", folder);
       },
       [](const fs::path& folder, const fs::path&) {
         return "Symbolic link paths are not allowed: " + folder.string();
       }},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    fs::remove_all(support());
    fs::create_directories(support());
    TestExecutor executor(kT0);
    UsageStore store(support(), group(), std::nullopt, FileManager::defaultManager(), kT0, executor);
    store.stateFile().paceSaves(executor, 30);
    std::vector<std::optional<UsageStoreError>> told;
    store.stateFile().setSaveFailureHandler(
        [&](const std::optional<UsageStoreError>& error) { told.push_back(error); });
    ASSERT_TRUE(store.save(kT0));
    fs::remove(stateFile());
    fault.make(support(), stateFile());

    ::testing::internal::CaptureStderr();
    (void)store.performBatch(
        executor.now(), true,
        [&]() -> Result<Ok, UsageStoreError> { return store.status().recordDiagnostic(std::nullopt, "reading", kT0); },
        UsageStore::SaveTiming::paced);
    executor.advance(StateFile::kSavePacingSeconds + 1);
    ASSERT_TRUE(store.stateFile().saveFailure()) << "the paced save was not tried";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(store.stateFile().saveFailure()->errorDescription(ResolvedAppLanguage::en),
              fault.said(support(), stateFile()));
    // Failing on: tried again, less and less often, and told only once.
    for (int second = 0; second < 120; ++second) executor.advance(1);
    ASSERT_TRUE(store.stateFile().pacedSaveDue());
    EXPECT_LE(store.stateFile().pacedSaveDue()->timeIntervalSince(executor.now()), StateFile::kMaxSaveRetrySeconds);
    EXPECT_EQ(told.size(), 1u);

    fault.mend(support(), stateFile());
    executor.advance(StateFile::kMaxSaveRetrySeconds);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store.stateFile().saveFailure()) << "not retried once the folder could be written";
    EXPECT_FALSE(store.stateFile().hasUnsavedChanges());
    EXPECT_EQ(countCode(stateOnDisk(), "reading"), 1u);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[1]) << "the failure was not called off";
    // Nothing more is planned once saved.
    EXPECT_FALSE(store.stateFile().pacedSaveDue());
  }
}

}  // namespace
}  // namespace usage_store_save_failure_test
}  // namespace brelt::testing
