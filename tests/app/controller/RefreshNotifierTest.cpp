/*
 * Checks how clicks and foreground notifications reach the notifier through a recording
 * notification centre. The centre calls its delegate, the notifier, which does its work on the
 * executor, so a test sees no effect until it runs the executor. A click ends in `onOpen` with a
 * provider, or with none for the dashboard, followed by the completion callback.
 */
#include <gtest/gtest.h>

#include "app/controller/RefreshNotifier.h"
#include "support/TestExecutor.h"
#include "support/platform/RecordingNotificationCenter.h"

namespace brelt {
namespace refresh_notifier_test {
namespace {

// The identifiers are the same for each request here; only the user info differs, and the rows
// below show that it alone picks the provider.
LocalNotificationRequest requestWith(json::Value userInfo) {
  LocalNotificationRequest request;
  request.identifier = "manual-refresh";
  request.threadIdentifier = "refresh";
  request.userInfo = std::move(userInfo);
  return request;
}

class RefreshNotifierTest : public ::testing::Test {
 protected:
  TestExecutor executor;
  RecordingNotificationCenter centre;
  // Shared ownership is needed because the centre keeps only a weak reference; this member is what
  // keeps the notifier alive.
  std::shared_ptr<RefreshNotifier> notifier = std::make_shared<RefreshNotifier>(executor);

  void SetUp() override { centre.setDelegate(notifier); }
};

// Anything but an object whose `provider` is the exact raw value as a string falls back to the
// dashboard, and the click still completes.
TEST_F(RefreshNotifierTest, AClickOpensTheProviderNamedExactlyByItsUserInfo) {
  struct Case {
    const char* name;
    json::Value userInfo;
    std::optional<AIProvider> expected;
  };
  const Case cases[] = {
      {"no user info (summary of all providers)", json::Value(), std::nullopt},
      {"anthropic", {{"provider", "anthropic"}}, AIProvider::anthropic},
      {"google", {{"provider", "google"}}, AIProvider::google},
      {"other letter case", {{"provider", "Anthropic"}}, std::nullopt},
      {"a number", {{"provider", 1}}, std::nullopt},
      {"another key", {{"service", "openai"}}, std::nullopt},
      {"not an object", json::Value("openai"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    // Set anew for each row because it captures that row's own `calls` by reference.
    notifier->onOpen = [&](std::optional<AIProvider> provider) {
      calls.push_back(provider ? std::string(rawValue(*provider)) : std::string("dashboard"));
    };
    ASSERT_TRUE(centre.click(requestWith(c.userInfo), [&] { calls.push_back("done"); }));
    EXPECT_TRUE(calls.empty());  // answered on the executor, not inside the centre's call
    executor.runUntilIdle();
    const std::string opened = c.expected ? std::string(rawValue(*c.expected)) : std::string("dashboard");
    // One comparison checks both calls and their order: opening comes before the completion.
    EXPECT_EQ(calls, (std::vector<std::string>{opened, "done"}));
  }
}

TEST_F(RefreshNotifierTest, EveryNotificationInFrontIsShownListedAndHeard) {
  std::optional<NotificationPresentationOptions> options;
  ASSERT_TRUE(centre.present(requestWith(json::Value()), [&](NotificationPresentationOptions o) { options = o; }));
  executor.runUntilIdle();
  EXPECT_EQ(options, (NotificationPresentationOptions{true, true, true}));
}

TEST_F(RefreshNotifierTest, AClickAfterTheNotifierIsGoneOnlyCompletes) {
  bool opened = false;
  bool completed = false;
  notifier->onOpen = [&](std::optional<AIProvider>) { opened = true; };
  // Called directly, so the work is already queued on the executor when the notifier is dropped on
  // the next line.
  notifier->didReceive(NotificationResponse{requestWith({{"provider", "openai"}}), "default"},
                       [&] { completed = true; });
  notifier.reset();
  EXPECT_FALSE(centre.click(requestWith(json::Value()), [] {}));  // the centre holds it weakly
  executor.runUntilIdle();
  // The queued work finds no notifier and opens nothing, yet the completion callback still has to
  // be called.
  EXPECT_FALSE(opened);
  EXPECT_TRUE(completed);
}

TEST_F(RefreshNotifierTest, SettingsReportTheCentresAuthorisation) {
  centre.setAuthorizationStatus(NotificationAuthorizationStatus::denied);
  std::optional<NotificationAuthorizationStatus> status;
  // A coroutine lambda without captures: it takes the centre and the result by reference, and both
  // live in the test until the executor has run it to its end.
  auto task = [](NotificationCenter& c, std::optional<NotificationAuthorizationStatus>& out) -> Task<void> {
    out = co_await RefreshNotifier::notificationSettings(c);
  }(centre, status);
  task.start();
  executor.runUntilIdle();
  EXPECT_EQ(status, NotificationAuthorizationStatus::denied);
}

}  // namespace
}  // namespace refresh_notifier_test
}  // namespace brelt
