/*
 * Pins how provider ids, which may be absent, repeated or unknown, become a usable order and a
 * usable enabled set, and which names and links each provider shows. The first two tests are
 * tables run through the id-based functions, followed by direct checks of the overloads that take
 * typed providers.
 */
#include <gtest/gtest.h>

#include "snapshot/AIProvider.h"

namespace brelt {
namespace ai_provider_test {
namespace {

using Ids = std::optional<std::vector<std::string>>;
using P = AIProvider;

// Known ids keep their given order, a repeat counts only the first time, and missing providers
// follow in the order openai, anthropic, google. So google, google, openai gives google, openai
// and then anthropic.
TEST(AIProviderTest, NormalizedOrderListsEveryProviderOnce) {
  struct Case {
    const char* name;
    // Absent and empty are separate inputs, and both must lead to the default order.
    Ids ids;
    std::vector<AIProvider> expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, {P::openai, P::anthropic, P::google}},
      {"empty", std::vector<std::string>{}, {P::openai, P::anthropic, P::google}},
      {"one moved to the front", std::vector<std::string>{"google"}, {P::google, P::openai, P::anthropic}},
      {"repeats dropped", std::vector<std::string>{"google", "google", "openai"}, {P::google, P::openai, P::anthropic}},
      {"letter case matters, unknown ids vanish",
       std::vector<std::string>{"OpenAI", "x"},
       {P::openai, P::anthropic, P::google}},
      {"full reversed order kept",
       std::vector<std::string>{"google", "anthropic", "openai"},
       {P::google, P::anthropic, P::openai}},
      {"padded id is no id", std::vector<std::string>{" anthropic", "anthropic"}, {P::anthropic, P::openai, P::google}},
  };
  for (const auto& c : cases) {
    // Names the table row in the failure message, since the rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalizedOrder(c.ids), c.expected);
  }
  // The typed overload must drop repeats and fill in missing providers just as the id-based one
  // does.
  EXPECT_EQ(normalizedOrder(std::vector<AIProvider>{P::anthropic, P::anthropic}),
            (std::vector<AIProvider>{P::anthropic, P::openai, P::google}));
}

// When nothing usable remains, whether the ids are absent, empty or all unknown, every provider is
// enabled. One known id is enough to prevent that fallback: x and google give google alone.
TEST(AIProviderTest, EnabledSetIsNeverEmpty) {
  const std::set<AIProvider> all{P::openai, P::anthropic, P::google};
  struct Case {
    const char* name;
    Ids ids;
    std::set<AIProvider> expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, all},
      {"empty", std::vector<std::string>{}, all},
      {"no known id", std::vector<std::string>{"Google", "claude"}, all},
      {"repeats irrelevant", std::vector<std::string>{"anthropic", "anthropic"}, {P::anthropic}},
      {"unknown ids dropped", std::vector<std::string>{"x", "google"}, {P::google}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalizedEnabledProviders(c.ids), c.expected);
  }
  EXPECT_EQ(normalizedEnabledProviders(std::set<AIProvider>{}), all);
  // A set that is not empty comes back unchanged; the fallback applies only to the empty one.
  EXPECT_EQ(normalizedEnabledProviders(std::set<AIProvider>{P::google}), std::set<AIProvider>{P::google});
  EXPECT_EQ(normalizedEnabledIDs({}), (std::vector<std::string>{"openai", "anthropic", "google"}));
  // The ids come out in the default order, not in the order written here: google, openai becomes
  // openai, google.
  EXPECT_EQ(normalizedEnabledIDs({P::google, P::openai}), (std::vector<std::string>{"openai", "google"}));
}

TEST(AIProviderTest, DisplayData) {
  EXPECT_EQ(id(P::anthropic), "anthropic");
  // Raw values are case-sensitive, and a miss gives nullopt rather than a default provider.
  EXPECT_EQ(fromRawValue<AIProvider>("Anthropic"), std::nullopt);
  EXPECT_EQ(shortName(P::google), "Gemini");
  EXPECT_EQ(displayName(P::openai), "ChatGPT / Codex");
  EXPECT_EQ(codingToolDisplayName(P::google), "Antigravity CLI");
  EXPECT_EQ(chatLinkTitle(P::openai, ResolvedAppLanguage::ko), "ChatGPT 열기");
  EXPECT_EQ(chatLinkTitle(P::google, ResolvedAppLanguage::en), "Open Gemini");
  EXPECT_EQ(chatLinkTitle(P::anthropic, ResolvedAppLanguage::en), "Open Claude Usage");
  EXPECT_EQ(chatLinkTitle(P::anthropic, ResolvedAppLanguage::ko), "Claude 사용량 열기");
  // Walks all cases, so a newly added provider is checked here without a change to the test.
  for (AIProvider p : allCases<AIProvider>()) {
    SCOPED_TRACE(id(p));
    EXPECT_TRUE(officialChatURL(p).starts_with("https://"));
    // Equal guides in both languages would mean that a translation was left out.
    EXPECT_NE(chatCheckGuide(p, ResolvedAppLanguage::ko), chatCheckGuide(p, ResolvedAppLanguage::en));
  }
  EXPECT_TRUE(officialChatURL(P::anthropic).ends_with("/settings/usage"));
  EXPECT_TRUE(officialChatURL(P::openai).ends_with(".com/"));
}

}  // namespace
}  // namespace ai_provider_test
}  // namespace brelt
