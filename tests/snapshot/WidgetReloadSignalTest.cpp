/*
 * Checks that a posted reload signal wakes an observer of the same kind through a pollable
 * descriptor, backed by a socket in the runtime folder.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "snapshot/WidgetReloadSignal.h"
#include "support/TempDir.h"

namespace brelt {
namespace widget_reload_signal_test {
namespace {

using namespace brelt::testing;

// Waits at most one second; a timeout gives 0 and an error -1. A hangup also counts as 1, so the
// drain that follows is what proves a signal arrived.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 1000) == 1;
}

TEST(WidgetReloadSignalTest, PostReachesTheObserverOfItsKindOnly) {
  ScopedHome home;
  auto observer = WidgetReloadSignal::observe("OrvumLargeWidget");
  ASSERT_TRUE(observer);
  EXPECT_FALSE(observer->drain());
  WidgetReloadSignal::post("OtherKind");
  EXPECT_FALSE(observer->drain());
  WidgetReloadSignal::post("OrvumLargeWidget");
  ASSERT_TRUE(readable(observer->fd()));
  EXPECT_TRUE(observer->drain());
  // One drain empties the queue, so a handled signal is not reported again.
  EXPECT_FALSE(observer->drain());

  // Ending the observer removes its socket; a post then finds nobody and does nothing.
  const auto folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "brelt";
  observer.reset();
  // is_empty throws for a missing folder, so the folder itself has to outlive the observer.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  WidgetReloadSignal::post("OrvumLargeWidget");
}

TEST(WidgetReloadSignalTest, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  ScopedHome home;
  const auto folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "brelt";
  std::filesystem::create_directories(folder);
  // Root could use the folder regardless of its mode, so the refusal must come from comparing the
  // owner.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(WidgetReloadSignal::observe("OrvumLargeWidget"));
  WidgetReloadSignal::post("OrvumLargeWidget");  // no crash, nothing sent
}

}  // namespace
}  // namespace widget_reload_signal_test
}  // namespace brelt
