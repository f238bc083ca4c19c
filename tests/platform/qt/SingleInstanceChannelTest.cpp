#include "platform/qt/SingleInstanceChannel.h"

#include <gtest/gtest.h>

#include "support/qt/QtTestApplication.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"

namespace brelt::testing {
namespace single_instance_channel_test {
namespace {

using ListenResult = SingleInstanceChannel::ListenResult;

void runLoopUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(3000, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(SingleInstanceChannelTest, MessagesRoundTripAndMalformedOnesAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::vector<std::string> received;
  };
  const Case cases[] = {
      {"reopen", {}, {}},
      {"two urls keep their order", {"brelt://dashboard", "orvumwidget://refresh?nonce=1"},
       {"brelt://dashboard", "orvumwidget://refresh?nonce=1"}},
      {"a url with a line break is left out", {"brelt://settings\nbrelt://x", "brelt://diagnostics"}, {"brelt://diagnostics"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = SingleInstanceChannel::decode(SingleInstanceChannel::encode(c.urls));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->urls, c.received);
  }
  for (const char* bad : {"", "reopen", "reopen\nbrelt://x\n", "open\n", "open\n\n", "shutdown\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(SingleInstanceChannel::decode(QByteArray(bad)).has_value());
  }
  EXPECT_FALSE(SingleInstanceChannel::decode("open\n" + QByteArray(SingleInstanceChannel::kMaxMessageBytes, 'x') + "\n"));
}

TEST(SingleInstanceChannelTest, ALaterLaunchHandsItsURLsToTheRunningInstance) {
  qtTestApplication();
  TempDir runtime;
  ScopedEnvironmentVariable xdg("XDG_RUNTIME_DIR", runtime.path().string());

  // Nobody runs yet: the launch keeps going.
  EXPECT_FALSE(SingleInstanceChannel::forwardToRunningInstance({"brelt://dashboard"}, 200));

  std::vector<SingleInstanceChannel::Request> received;
  SingleInstanceChannel channel([&](const SingleInstanceChannel::Request& r) { received.push_back(r); });
  ASSERT_EQ(channel.listen(), ListenResult::listening);
  // A second listener (a second instance racing the first) does not take over.
  SingleInstanceChannel second([](const SingleInstanceChannel::Request&) {});
  EXPECT_EQ(second.listen(), ListenResult::heldByAnother);

  EXPECT_TRUE(SingleInstanceChannel::forwardToRunningInstance({"brelt://settings", "brelt://diagnostics"}));
  EXPECT_TRUE(SingleInstanceChannel::forwardToRunningInstance({}));
  runLoopUntil([&] { return received.size() == 2; });
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].urls, (std::vector<std::string>{"brelt://settings", "brelt://diagnostics"}));
  EXPECT_TRUE(received[1].urls.empty());
}

TEST(SingleInstanceChannelTest, ASocketLeftByAnEndedInstanceIsReplaced) {
  qtTestApplication();
  TempDir runtime;
  ScopedEnvironmentVariable xdg("XDG_RUNTIME_DIR", runtime.path().string());
  {
    SingleInstanceChannel first([](const SingleInstanceChannel::Request&) {});
    ASSERT_EQ(first.listen(), ListenResult::listening);
  }
  // Leave a stale socket file behind, as a crashed instance would.
  const auto path = SingleInstanceChannel::socketPath(true);
  ASSERT_TRUE(path.has_value());
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path->c_str(), sizeof(address.sun_path) - 1);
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

TEST(SingleInstanceChannelTest, WithoutAPrivateRuntimeFolderThereIsNoLock) {
  qtTestApplication();
  ScopedEnvironmentVariable xdg("XDG_RUNTIME_DIR", "relative/runtime");
  SingleInstanceChannel channel([](const SingleInstanceChannel::Request&) {});
  EXPECT_EQ(channel.listen(), ListenResult::noLock);
}

TEST(SingleInstanceChannelTest, AnInstanceHoldingTheLockWithoutListeningIsToldApartAndTheHandOverGivesUp) {
  using namespace std::chrono_literals;
  qtTestApplication();
  TempDir runtime;
  ScopedEnvironmentVariable xdg("XDG_RUNTIME_DIR", runtime.path().string());
  // Another instance that holds the lock but does not answer (still starting, or ending).
  const auto path = SingleInstanceChannel::socketPath(true);
  ASSERT_TRUE(path.has_value());
  const int other = ::open((path->parent_path() / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

  std::vector<SingleInstanceChannel::Request> received;
  SingleInstanceChannel channel([&](const SingleInstanceChannel::Request& r) { received.push_back(r); });
  EXPECT_EQ(channel.listen(), ListenResult::heldByAnother);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(SingleInstanceChannel::forwardToRunningInstance({"brelt://settings"}, 3, 20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms) << "tried again after a pause";

  // Once the other instance is gone, this one takes over.
  ::close(other);
  ASSERT_EQ(channel.listen(), ListenResult::listening);
  EXPECT_TRUE(SingleInstanceChannel::forwardToRunningInstance({"brelt://settings"}, 3, 20ms));
  runLoopUntil([&] { return !received.empty(); });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].urls, std::vector<std::string>{"brelt://settings"});
}

}  // namespace
}  // namespace single_instance_channel_test
}  // namespace brelt::testing
