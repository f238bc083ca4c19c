/*
 * Exercises the hand-over of URLs from a later launch to the instance already running, through a
 * lock file and a Unix socket. The tests that open a channel first point the data and runtime
 * environment variables at temporary folders, because the lock folder and the socket are looked up
 * through them. A channel must listen successfully before a hand-over can reach it, and its
 * callback fills a vector that the test reads after running a Qt event loop. The message format is
 * checked separately, without a socket.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/qt/SingleInstanceChannel.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"
#include "support/qt/QtTestApplication.h"

namespace brelt::testing {
namespace single_instance_channel_test {
namespace {

using ListenResult = SingleInstanceChannel::ListenResult;

/// A data home (where the lock's folder is) and a private runtime folder of the test's own.
struct Folders {
  // The folders come before the variables because the variables are built from their paths.
  // Destruction runs the other way, so the variables go before the folders they name.
  TempDir data;
  TempDir runtime;
  ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", data.path().string()};
  ScopedEnvironmentVariable runtimeDir{"XDG_RUNTIME_DIR", runtime.path().string()};
};

// Runs the event loop until the condition holds or three seconds have passed. It does not report
// which of the two happened, so callers check the condition again afterwards.
void runLoopUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(2);
  // The loop is the timer's context object, so a run that ends early leaves no pending call to a
  // destroyed loop.
  QTimer::singleShot(3000, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(SingleInstanceChannelTest, MessagesRoundTripAndMalformedOnesAreRefused) {
  struct Case {
    // The list in received is what should survive encoding and decoding, which can be shorter than
    // urls.
    const char* name;
    std::vector<std::string> urls;
    std::vector<std::string> received;
  };
  const Case cases[] = {
      {"reopen", {}, {}},
      {"two urls keep their order",
       {"brelt://dashboard", "orvumwidget://refresh?nonce=1"},
       {"brelt://dashboard", "orvumwidget://refresh?nonce=1"}},
      {"a url with a line break is left out",
       {"brelt://settings\nbrelt://x", "brelt://diagnostics"},
       {"brelt://diagnostics"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = SingleInstanceChannel::decode(SingleInstanceChannel::encode(c.urls));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->urls, c.received);
  }
  // These are, in order: no text, a missing final line end, a reopen that carries a URL, an open
  // without URLs, an open with a blank one, and an unknown word.
  for (const char* bad : {"", "reopen", "reopen\nbrelt://x\n", "open\n", "open\n\n", "shutdown\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(SingleInstanceChannel::decode(QByteArray(bad)).has_value());
  }
  // The body alone fills the limit, so the five bytes of "open\n" and the final line end put the
  // message six bytes over. Its shape is otherwise that of an open with one URL.
  EXPECT_FALSE(
      SingleInstanceChannel::decode("open\n" + QByteArray(SingleInstanceChannel::kMaxMessageBytes, 'x') + "\n"));
}

TEST(SingleInstanceChannelTest, ALaterLaunchHandsItsURLsToTheRunningInstance) {
  qtTestApplication();
  Folders folders;

  // Nobody runs yet: the launch keeps going.
  EXPECT_FALSE(SingleInstanceChannel::forwardToRunningInstance({"brelt://dashboard"}, 200));

  // Declared before the channel, whose callback holds a reference to it, so that it outlives the
  // channel.
  std::vector<SingleInstanceChannel::Request> received;
  SingleInstanceChannel channel([&](const SingleInstanceChannel::Request& r) { received.push_back(r); });
  ASSERT_EQ(channel.listen(), ListenResult::listening);
  // A second listener (a second instance racing the first) does not take over.
  SingleInstanceChannel second([](const SingleInstanceChannel::Request&) {});
  EXPECT_EQ(second.listen(), ListenResult::heldByAnother);

  // The two requests differ on purpose: one with two URLs, one with none. The loop below waits for
  // both, so nothing depends on the callback having run when the hand-over returns.
  EXPECT_TRUE(SingleInstanceChannel::forwardToRunningInstance({"brelt://settings", "brelt://diagnostics"}));
  EXPECT_TRUE(SingleInstanceChannel::forwardToRunningInstance({}));
  runLoopUntil([&] { return received.size() == 2; });
  // The wait may have timed out, so the test has to stop here before it indexes the vector.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].urls, (std::vector<std::string>{"brelt://settings", "brelt://diagnostics"}));
  EXPECT_TRUE(received[1].urls.empty());
}

TEST(SingleInstanceChannelTest, ASocketLeftByAnEndedInstanceIsReplaced) {
  qtTestApplication();
  Folders folders;
  {
    // The inner scope ends this channel before the stale file is made.
    SingleInstanceChannel first([](const SingleInstanceChannel::Request&) {});
    ASSERT_EQ(first.listen(), ListenResult::listening);
  }
  // Leave a stale socket file behind, as a crashed instance would.
  const auto path = SingleInstanceChannel::socketPath(true);
  ASSERT_TRUE(path.has_value());
  {
    // Binding creates the socket file and closing the descriptor does not remove it, which gives a
    // path that exists with nobody behind it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed, so copying at most one byte less than the field keeps the
    // terminator.
    std::strncpy(address.sun_path, path->c_str(), sizeof(address.sun_path) - 1);
    // bind refuses a path that already exists, so this also needs the first channel to have left
    // nothing there.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(*path));
  }
  std::vector<SingleInstanceChannel::Request> received;
  SingleInstanceChannel channel([&](const SingleInstanceChannel::Request& r) { received.push_back(r); });
  ASSERT_EQ(channel.listen(), ListenResult::listening);
  EXPECT_TRUE(SingleInstanceChannel::forwardToRunningInstance({}));
  runLoopUntil([&] { return !received.empty(); });
  EXPECT_EQ(received.size(), 1u);
}

TEST(SingleInstanceChannelTest, OneInstanceWhateverTheRuntimeFolderHolds) {
  qtTestApplication();
  struct Case {
    const char* name;
    /// The runtime folder of the running instance and of the later launch: unset, relative, a
    /// folder others may enter, or a private one.
    const char* running;
    const char* later;
  };
  const Case cases[] = {
      {"unset for both", "unset", "unset"},
      {"relative", "relative", "relative"},
      {"not private", "open", "open"},
      {"private for the running one only", "private", "unset"},
      {"private for the later one only", "unset", "private"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    TempDir runtime;
    ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", data.path().string());
    std::filesystem::create_directories(runtime.path() / "open" / "brelt");
    // The mode is set explicitly because the mode of a newly created folder depends on the umask.
    std::filesystem::permissions(runtime.path() / "open" / "brelt", std::filesystem::perms(0755));
    std::filesystem::create_directories(runtime.path() / "private");
    std::filesystem::permissions(runtime.path() / "private", std::filesystem::perms(0700));
    // Returns the guard through a pointer so that the caller can end it in the middle of a pass.
    auto useRuntime = [&](std::string_view kind) {
      if (kind == "unset") return std::make_unique<ScopedEnvironmentVariable>("XDG_RUNTIME_DIR", std::nullopt);
      if (kind == "relative") return std::make_unique<ScopedEnvironmentVariable>("XDG_RUNTIME_DIR", "relative/runtime");
      return std::make_unique<ScopedEnvironmentVariable>("XDG_RUNTIME_DIR",
                                                         (runtime.path() / std::string(kind)).string());
    };

    auto running = useRuntime(c.running);
    std::vector<SingleInstanceChannel::Request> received;
    SingleInstanceChannel channel([&](const SingleInstanceChannel::Request& r) { received.push_back(r); });
    ASSERT_EQ(channel.listen(), ListenResult::listening);
    const auto lockFolder = SingleInstanceChannel::instanceFolder(false);
    ASSERT_TRUE(lockFolder.has_value());
    // The lock folder comes from the data home alone, so it is the same in each case whatever the
    // runtime folder is.
    EXPECT_EQ(*lockFolder, data.path() / "Brelt" / "instance");
    // The mask keeps the nine permission bits, which must come to exactly 0700.
    EXPECT_EQ(std::filesystem::status(*lockFolder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The running channel keeps the socket it opened under this setting, while the code below sees
    // the later launch's setting.
    running.reset();

    auto later = useRuntime(c.later);
    SingleInstanceChannel second([](const SingleInstanceChannel::Request&) {});
    EXPECT_EQ(second.listen(), ListenResult::heldByAnother) << "never a second program on the same store";
    // In the last two cases the sender's runtime folder differs from the listener's, and the
    // hand-over must still find the socket.
    EXPECT_TRUE(SingleInstanceChannel::forwardToRunningInstance({"brelt://settings"}));
    runLoopUntil([&] { return !received.empty(); });
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].urls, std::vector<std::string>{"brelt://settings"});
  }
}

TEST(SingleInstanceChannelTest, ALockFolderOthersMayEnterIsNotTrusted) {
  qtTestApplication();
  Folders folders;
  std::filesystem::create_directories(folders.data.path() / "Brelt" / "instance");
  std::filesystem::permissions(folders.data.path() / "Brelt" / "instance", std::filesystem::perms(0777));
  SingleInstanceChannel channel([](const SingleInstanceChannel::Request&) {});
  // Mode 0777 gives noLock, which callers can tell apart from heldByAnother: here no other
  // instance exists.
  EXPECT_EQ(channel.listen(), ListenResult::noLock);
  EXPECT_FALSE(SingleInstanceChannel::runningInstanceSocket().has_value());
}

TEST(SingleInstanceChannelTest, AnInstanceHoldingTheLockWithoutListeningIsToldApartAndTheHandOverGivesUp) {
  using namespace std::chrono_literals;
  qtTestApplication();
  Folders folders;
  // Another instance that holds the lock but does not answer (still starting, or ending).
  const auto folder = SingleInstanceChannel::instanceFolder(true);
  ASSERT_TRUE(folder.has_value());
  const int other = ::open((*folder / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  // A flock lock belongs to the open file description, so this descriptor conflicts with the
  // channel's own open of the same file even within one process.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

  std::vector<SingleInstanceChannel::Request> received;
  SingleInstanceChannel channel([&](const SingleInstanceChannel::Request& r) { received.push_back(r); });
  EXPECT_EQ(channel.listen(), ListenResult::heldByAnother);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(SingleInstanceChannel::forwardToRunningInstance({"brelt://settings"}, 3, 20ms));
  // Three attempts have two pauses of 20 ms between them, hence at least 40 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms) << "tried again after a pause";

  // Once the other instance is gone, this one takes over.
  ::close(other);
  // The same object is used again, so a refused listen must leave the channel able to try once
  // more.
  ASSERT_EQ(channel.listen(), ListenResult::listening);
  EXPECT_TRUE(SingleInstanceChannel::forwardToRunningInstance({"brelt://settings"}, 3, 20ms));
  runLoopUntil([&] { return !received.empty(); });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].urls, std::vector<std::string>{"brelt://settings"});
}

}  // namespace
}  // namespace single_instance_channel_test
}  // namespace brelt::testing
