/*
 * Fixes the JSON form, equality, hashing and user-visible texts of ProviderAuthState. Two tests
 * run tables through json::encode and json::decode, one as round trips and one over odd or
 * malformed input; the other two build values with the factory functions and compare them or their
 * texts. No state is shared between the tests, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "snapshot/ProviderAuthState.h"

namespace brelt {
namespace provider_auth_state_test {
namespace {

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;
using S = ProviderAuthState;

// connectedSubscription has three rows because its optional label has three states that must stay
// apart in JSON: absent (no planLabel key), empty (an empty string) and filled.
TEST(ProviderAuthStateTest, JsonHasOneKeyPerCase) {
  struct Case {
    const char* name;
    ProviderAuthState state;
    const char* json;
  };
  const Case cases[] = {
      {"unknown", S::unknown(), R"({"unknown":{}})"},
      {"connected without label", S::connectedSubscription(), R"({"connectedSubscription":{}})"},
      {"connected with label", S::connectedSubscription("Max"), R"({"connectedSubscription":{"planLabel":"Max"}})"},
      {"connected with empty label", S::connectedSubscription(""), R"({"connectedSubscription":{"planLabel":""}})"},
      {"loggedOut", S::loggedOut(), R"({"loggedOut":{}})"},
      {"nonSubscription", S::nonSubscription("apiKey"), R"({"nonSubscription":{"method":"apiKey"}})"},
      {"cliNotInstalled", S::cliNotInstalled(), R"({"cliNotInstalled":{}})"},
      {"oauthInProgress", S::oauthInProgress(), R"({"oauthInProgress":{}})"},
      {"awaitingFirstSession", S::awaitingFirstSession(), R"({"awaitingFirstSession":{}})"},
      {"error", S::error("claude_auth_timeout"), R"({"error":{"code":"claude_auth_timeout"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole string is compared, so key spelling and the lack of white space are part of the
    // expected format, not just the structure.
    EXPECT_EQ(*json::encode(c.state), c.json);
    auto back = json::decode<ProviderAuthState>(c.json);
    // ASSERT is needed because the lines below dereference the result. It leaves the whole test,
    // so the rows after a failing one are not run.
    ASSERT_TRUE(back.ok()) << back.error().description;
    EXPECT_EQ(*back, c.state);
    EXPECT_EQ(back->hashValue(), c.state.hashValue());
  }
}

TEST(ProviderAuthStateTest, DecodingFailures) {
  struct Case {
    const char* name;
    const char* json;
    // nullopt means that decoding must fail; a value means that it must succeed and give exactly
    // that state.
    std::optional<ProviderAuthState> expected;
  };
  // Only known case names are counted, and exactly one must be present. A signedIn key next to
  // loggedOut therefore still decodes, while a null under unknown counts as a key and makes two.
  // Inside a payload, unknown keys are passed over as well: the _0 row decodes to a connection
  // without a label.
  const Case cases[] = {
      {"two keys", R"({"unknown":{},"loggedOut":{}})", std::nullopt},
      {"two keys, one null", R"({"unknown":null,"loggedOut":{}})", std::nullopt},
      {"no key", R"({})", std::nullopt},
      {"only unknown keys", R"({"signedIn":{}})", std::nullopt},
      {"unknown keys not counted", R"({"signedIn":{},"loggedOut":{}})", S::loggedOut()},
      {"payload must be an object", R"({"loggedOut":true})", std::nullopt},
      {"payload null", R"({"loggedOut":null})", std::nullopt},
      {"method required", R"({"nonSubscription":{}})", std::nullopt},
      {"code required", R"({"error":{"message":"x"}})", std::nullopt},
      {"code of the wrong type", R"({"error":{"code":5}})", std::nullopt},
      {"null label is absent", R"({"connectedSubscription":{"planLabel":null}})", S::connectedSubscription()},
      {"label of the wrong type", R"({"connectedSubscription":{"planLabel":1}})", std::nullopt},
      {"case name is case-sensitive", R"({"LoggedOut":{}})", std::nullopt},
      {"not an object", R"("loggedOut")", std::nullopt},
      {"the _0 form is not ours", R"({"connectedSubscription":{"_0":"max"}})", S::connectedSubscription()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = json::decode<ProviderAuthState>(c.json);
    // Checks both directions at once, wrongly accepted and wrongly refused input, and stops before
    // a failed result could be dereferenced.
    ASSERT_EQ(decoded.ok(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(*decoded, *c.expected);
    }
  }
  // The table tells only whether decoding fails, so the message for a wrong number of keys is
  // checked here on its own.
  auto twoKeys = json::decode<ProviderAuthState>(R"({"unknown":{},"loggedOut":{}})");
  EXPECT_EQ(twoKeys.error().description, "Invalid number of keys found, expected one.");
}

TEST(ProviderAuthStateTest, EqualityComparesPayloadsOfTheSameCase) {
  EXPECT_EQ(S::connectedSubscription(), S::connectedSubscription(std::nullopt));
  // An absent and an empty label are different values, although both are described without
  // parentheses.
  EXPECT_NE(S::connectedSubscription(), S::connectedSubscription(""));
  // The payload text is the same on both sides, so the case itself has to take part in the
  // comparison.
  EXPECT_NE(S::nonSubscription("x"), S::error("x"));
  EXPECT_NE(S::error("a"), S::error("b"));
  EXPECT_EQ(S(), S::unknown());
  std::unordered_set<ProviderAuthState> set{S::loggedOut(), S::loggedOut(), S::connectedSubscription(""),
                                            S::connectedSubscription()};
  // Four values go in and three remain: the two loggedOut values collapse into one, while the
  // empty and the absent label stay separate.
  EXPECT_EQ(set.size(), 3u);
}

TEST(ProviderAuthStateTest, Texts) {
  EXPECT_EQ(S::connectedSubscription("Max").shortNotice(ko), std::nullopt);
  EXPECT_EQ(S::unknown().shortNotice(en), std::nullopt);
  EXPECT_EQ(S::loggedOut().shortNotice(ko), "재로그인 필요");
  EXPECT_EQ(S::awaitingFirstSession().shortNotice(en), "Waiting for OAuth");
  EXPECT_EQ(S::error("x").shortNotice(en), "Check connection");
  EXPECT_EQ(S::connectedSubscription("Max").detailedDescription(en), "Plan connected (Max)");
  EXPECT_EQ(S::connectedSubscription("Max").detailedDescription(ko), "구독 연결됨 (Max)");
  EXPECT_EQ(S::connectedSubscription("").detailedDescription(en), "Plan connected");
  EXPECT_EQ(S::connectedSubscription().detailedDescription(ko), "구독 연결됨");
  // Blanks are kept as they are; only an empty label drops the parentheses. The trimming done by
  // formattedPlanLabel of a section does not happen here.
  EXPECT_EQ(S::connectedSubscription("  ").detailedDescription(en), "Plan connected (  )");
  EXPECT_EQ(S::nonSubscription("API key").detailedDescription(en),
            "Connected with API key, not a subscription account. Switch to your personal plan's sign-in so Brelt can "
            "read its limits.");
  EXPECT_EQ(
      S::nonSubscription("API key").detailedDescription(ko),
      "구독 계정이 아닌 방식(API key)으로 연결되어 있습니다. 개인 구독 로그인으로 전환해야 한도를 읽을 수 있습니다.");
  EXPECT_EQ(S::error("claude_auth_timeout").detailedDescription(ko), "CLI 상태 확인 오류 (claude_auth_timeout)");
  EXPECT_EQ(S::error("claude_auth_timeout").detailedDescription(en), "CLI status check failed (claude_auth_timeout)");
}

}  // namespace
}  // namespace provider_auth_state_test
}  // namespace brelt
