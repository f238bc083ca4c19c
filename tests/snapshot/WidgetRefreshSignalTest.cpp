/*
 * Exercises the signal with which a widget process asks the app to refresh, over a real Unix
 * socket inside a temporary home. An observer registers a handler with an executor, a post from
 * this process or a spawned one reaches the socket, and the handler runs once the test drives that
 * executor. Whether a delivery leads to a refresh is a separate decision, made by
 * ExternalRefreshGate from a token in the group folder. The remaining tests cover stale sockets,
 * cancelling, and folders in which no observer may register.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "snapshot/ExternalRefreshGate.h"
#include "snapshot/WidgetRefreshSignal.h"
#include "snapshot/WidgetRefreshTokenStore.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

// Passed on to the spawned poster, so that it sees the same environment, XDG_RUNTIME_DIR included,
// as this process.
extern char** environ;

namespace brelt {
namespace widget_refresh_signal_test {
namespace {

using testing::ScopedHome;
namespace fs = std::filesystem;

class WidgetRefreshSignalTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so every observation made through observe
  // ends while its executor still exists. A test may cancel a token itself, since a second cancel
  // is ignored.
  void TearDown() override {
    for (auto token : tokens) WidgetRefreshSignal::cancel(token);
  }

  std::optional<std::int32_t> observe(Executor& on, std::function<void()> handler) {
    auto token = WidgetRefreshSignal::observe(on, std::move(handler));
    if (token) tokens.push_back(*token);
    return token;
  }

  [[nodiscard]] fs::path folder() const { return home.home() / "run" / "brelt"; }
  [[nodiscard]] fs::path socketPath() const { return folder() / std::string(WidgetRefreshSignal::notificationName); }

  ScopedHome home;
  TestExecutor executor{SystemClock().now()};
  std::vector<std::int32_t> tokens;
};

/// Runs the widget's side in a process of its own and waits for it to end.
int runPoster(const std::vector<std::string>& arguments) {
  // All the strings must be in place before argv takes pointers into them, because a later
  // insertion could move them. The list ends with a null pointer, as posix_spawn requires.
  std::vector<std::string> args = {BRELT_REFRESH_REQUEST_POSTER};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait; trying again avoids leaving the child uncollected. A child
  // that does not exit normally is reported as -1, the same as a failed spawn.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(WidgetRefreshSignalTest, AnotherProcessIssuesATokenAndPostsAndTheGateAdmitsOnce) {
  const fs::path group = home.home() / "group";
  ExternalRefreshGate gate(15);
  int deliveries = 0;
  int admitted = 0;
  // Deliveries and admissions are counted apart: both posts must arrive, but only the one with a
  // token may raise the second count.
  ASSERT_TRUE(observe(executor, [&] {
    ++deliveries;
    if (gate.shouldAllowRefresh(ExternalRefreshChannel::darwinNotification(), group, SystemClock().now())) ++admitted;
  }));
  struct stat st {};
  // lstat does not follow a link, so the mode belongs to the folder entry itself. The mask keeps
  // the permission bits, and 0700 gives access to the owner alone.
  ASSERT_EQ(::lstat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_EQ(runPoster({group.string()}), 0);
  ASSERT_TRUE(executor.runUntil([&] { return deliveries == 1; }));
  EXPECT_EQ(admitted, 1);
  EXPECT_FALSE(fs::exists(WidgetRefreshTokenStore::tokenFileURL(group))) << "the accepted token is used up";

  ASSERT_EQ(runPoster({group.string(), "--no-token"}), 0);
  ASSERT_TRUE(executor.runUntil([&] { return deliveries == 2; }));
  EXPECT_EQ(admitted, 1);
}

TEST_F(WidgetRefreshSignalTest, APostThatNobodyObservesFailsQuietly) {
  WidgetRefreshSignal::post();  // no folder at all
  EXPECT_FALSE(fs::exists(folder()));

  // An observer that ended without cleaning up left its socket file behind.
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  {
    // bind creates the socket file and close does not remove it, which leaves a path with no
    // receiver behind it.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  WidgetRefreshSignal::post();
  EXPECT_EQ(runPoster({(home.home() / "group").string()}), 0);

  // The next observer takes the place over.
  int deliveries = 0;
  ASSERT_TRUE(observe(executor, [&] { ++deliveries; }));
  WidgetRefreshSignal::post();
  ASSERT_TRUE(executor.runUntil([&] { return deliveries == 1; }));
}

TEST_F(WidgetRefreshSignalTest, OnlyOneLiveObserverAndCancelEndsDeliveries) {
  int deliveries = 0;
  EXPECT_FALSE(WidgetRefreshSignal::hasObserver());
  auto first = observe(executor, [&] { ++deliveries; });
  ASSERT_TRUE(first);
  EXPECT_TRUE(WidgetRefreshSignal::hasObserver());
  EXPECT_FALSE(WidgetRefreshSignal::observe(executor, [] {})) << "the name is taken by a live observer";

  WidgetRefreshSignal::post();
  ASSERT_TRUE(executor.runUntil([&] { return deliveries == 1; }));

  // A delivery already handed to the executor is dropped by the cancel.
  WidgetRefreshSignal::post();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for the delivery to be queued without running it, which runUntil would do. The deadline
  // keeps a lost post from hanging the test.
  while (executor.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  WidgetRefreshSignal::cancel(*first);
  executor.runUntilIdle();
  EXPECT_EQ(deliveries, 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
  EXPECT_FALSE(WidgetRefreshSignal::hasObserver());
  WidgetRefreshSignal::cancel(*first);  // a second cancel is ignored

  WidgetRefreshSignal::post();
  EXPECT_EQ(executor.pendingCount(), 0u);
  // Cancelling frees the name, so a new observer can register.
  EXPECT_TRUE(observe(executor, [] {}));
}

TEST_F(WidgetRefreshSignalTest, RefusesAFolderThatIsNotPrivate) {
  fs::create_directories(home.home() / "elsewhere");
  fs::create_directory_symlink(home.home() / "elsewhere", folder());
  EXPECT_FALSE(WidgetRefreshSignal::observe(executor, [] {}));
  // Removes only the link, not its target, so that a real folder can be created at the same path
  // below.
  fs::remove(folder());

  if (::geteuid() == 0) {  // another owner can only be simulated as root
    fs::create_directories(folder());
    ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(WidgetRefreshSignal::observe(executor, [] {}));
  }
}

TEST_F(WidgetRefreshSignalTest, NoRuntimeFolderMeansNoRegistration) {
  ::unsetenv("XDG_RUNTIME_DIR");  // ScopedHome restores it
  // With no runtime folder there is nowhere to put the socket: observe returns no token, and post
  // has to return quietly.
  EXPECT_FALSE(WidgetRefreshSignal::observe(executor, [] {}));
  WidgetRefreshSignal::post();
}

}  // namespace
}  // namespace widget_refresh_signal_test
}  // namespace brelt
