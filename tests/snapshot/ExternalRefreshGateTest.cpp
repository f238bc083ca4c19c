/*
 * Checks when a refresh asked for from outside, by notification or deep link, is admitted. The
 * gate first applies a cooldown since the last admitted request and then needs a token from the
 * shared folder, which is used up on success. One acceptance time serves both channels, and a
 * refusal leaves it unchanged. Tests issue a token, send a request at a chosen second and look at
 * the verdict, the acceptance time and the token file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "snapshot/ExternalRefreshGate.h"
#include "snapshot/WidgetRefreshTokenStore.h"
#include "support/TempDir.h"

namespace brelt {
namespace external_refresh_gate_test {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

constexpr Date kStart(1'700'000'000);

TEST(ExternalRefreshGateTest, WithoutAnAppGroupFolderNoRequestIsAdmitted) {
  // No folder shared with the widget: no token can be checked, so nothing proves that the widget
  // asked, on either channel, however long after launch.
  const std::vector<ExternalRefreshChannel> channels = {
      ExternalRefreshChannel::darwinNotification(), ExternalRefreshChannel::deepLink(std::nullopt),
      ExternalRefreshChannel::deepLink("0123456789abcdef0123456789abcdef")};
  ExternalRefreshGate gate(15);
  double at = 0;
  // The times are 20 s apart, more than the 15 s cooldown, so the missing folder alone explains
  // each refusal.
  for (const auto& channel : channels) {
    EXPECT_FALSE(gate.shouldAllowRefresh(channel, std::nullopt, kStart.addingTimeInterval(at)));
    at += 20;
  }
  EXPECT_FALSE(gate.lastAcceptedAt().has_value());
}

class ExternalRefreshGateTokenTest : public ::testing::Test {
 protected:
  // Issues a token dated at the given second after kStart. A function that returns a value cannot
  // use ASSERT, so a failure is recorded and an empty nonce is returned.
  std::string issue(double at) {
    auto token = WidgetRefreshTokenStore::issueToken(dir.path(), kStart.addingTimeInterval(at));
    EXPECT_TRUE(token.ok());
    return token ? token->nonce : std::string();
  }
  bool request(const ExternalRefreshChannel& channel, double at) {
    return gate.shouldAllowRefresh(channel, dir.path(), kStart.addingTimeInterval(at));
  }
  [[nodiscard]] bool tokenExists() const { return fs::exists(WidgetRefreshTokenStore::tokenFileURL(dir.path())); }

  // GoogleTest builds a new fixture for each test, so the folder has no token and the gate no
  // acceptance time at the start.
  TempDir dir;
  ExternalRefreshGate gate{15};
  const ExternalRefreshChannel notification = ExternalRefreshChannel::darwinNotification();
};

TEST_F(ExternalRefreshGateTokenTest, CooldownOverBothChannels) {
  struct Request {
    const char* name;
    double at;  // seconds after kStart; a fresh token is issued just before
    bool admitted;
    bool deepLink = false;
  };
  const std::vector<Request> requests = {
      {"first request after launch", 0, true},
      {"10 s later", 10, false},
      {"14.999 s after the last admitted", 14.999, false},
      {"exactly 15 s after: the cooldown is not inclusive", 15, true},
      {"clock went backwards", 14, false},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), false},
      {"16 s after the last admitted, as a deep link", 31, true, true},
  };
  // Order matters, since each row builds on the last admitted time. The refusals at 10 and 14.999
  // do not restart the cooldown, so 15 is admitted, and 31 is measured from 15.
  for (const auto& r : requests) {
    SCOPED_TRACE(r.name);
    // With a fresh token for each row, a refusal can come from the time alone. NaN cannot date a
    // token, so that row takes 31.
    const std::string nonce = issue(std::isnan(r.at) ? 31 : r.at);
    const auto channel = r.deepLink ? ExternalRefreshChannel::deepLink(nonce) : notification;
    EXPECT_EQ(request(channel, r.at), r.admitted);
  }
  EXPECT_EQ(gate.lastAcceptedAt(), kStart.addingTimeInterval(31));
}

TEST_F(ExternalRefreshGateTokenTest, AnAcceptedTokenIsUsedUp) {
  issue(0);
  EXPECT_TRUE(request(notification, 1));
  EXPECT_FALSE(tokenExists());
  // 21 - 1 = 20 s is past the cooldown, so the refusal comes from the used-up token.
  EXPECT_FALSE(request(notification, 21)) << "past the cooldown, but no new tap";
  EXPECT_EQ(gate.lastAcceptedAt(), kStart.addingTimeInterval(1));
}

TEST_F(ExternalRefreshGateTokenTest, TheCooldownRefusesBeforeTheTokenIsRead) {
  issue(0);
  EXPECT_TRUE(request(notification, 0));
  issue(10);
  EXPECT_FALSE(request(notification, 10));
  EXPECT_TRUE(tokenExists()) << "the fresh token stays for the next request";
  // Admitted with the token issued at 10: the early refusal neither consumed it nor moved the
  // acceptance time.
  EXPECT_TRUE(request(notification, 25));
}

TEST_F(ExternalRefreshGateTokenTest, ARefusedTokenLeavesTheGateAsItWas) {
  const std::string nonce = issue(0);
  EXPECT_FALSE(request(ExternalRefreshChannel::deepLink(std::nullopt), 1))
      << "a link without a nonce is refused while the App Group folder exists";
  EXPECT_FALSE(request(ExternalRefreshChannel::deepLink("ffffffffffffffffffffffffffffffff"), 2));
  EXPECT_FALSE(gate.lastAcceptedAt().has_value());
  // The right nonce still works 3 s in, so the two refusals neither used up the token nor started
  // a cooldown.
  EXPECT_TRUE(request(ExternalRefreshChannel::deepLink(nonce), 3));
}

TEST_F(ExternalRefreshGateTokenTest, NoTokenFileMeansNoRefresh) {
  EXPECT_FALSE(request(notification, 0));
  EXPECT_FALSE(gate.lastAcceptedAt().has_value());
}

}  // namespace
}  // namespace external_refresh_gate_test
}  // namespace brelt
