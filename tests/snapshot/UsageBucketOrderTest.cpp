/*
 * Checks how usage buckets are captioned, ranked and sorted. The tables take captions, ranks and
 * single comparisons one by one, and the last test checks that the rules together give one
 * consistent order across providers. Observations are compared by provider, then bucket, then
 * window length, then window key; the bucket step goes by rank at Google and by the text of the id
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "snapshot/UsageBucketOrder.h"

namespace brelt {
namespace usage_bucket_order_test {
namespace {

using namespace UsageBucketOrder;
constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;

// The account key follows from the provider, so no two observations here differ by account alone.
UsageObservation obs(AIProvider provider, std::string bucketId, std::string windowKey,
                     std::optional<std::int64_t> minutes = std::nullopt, UsageScope scope = UsageScope::code) {
  UsageObservation o;
  o.accountKey = id(provider) + "-local-1";
  o.provider = provider;
  o.scope = scope;
  o.bucketId = std::move(bucketId);
  o.windowKey = std::move(windowKey);
  o.windowDurationMinutes = minutes;
  return o;
}

TEST(UsageBucketOrderTest, CaptionsAndLabels) {
  struct Case {
    const char* id;
    std::optional<std::string> periodKo, periodEn, captionKo, captionEn, groupKo, groupEn;
  };
  const auto none = std::nullopt;
  // Ids match as a whole and regardless of case: GEMINI-5H is captioned like gemini-5h, but
  // gemini-5h-extra gets nothing. The bucket caption names the group for 3p ids alone, so 3p-5h
  // has the period 5h and the caption Claude·GPT · 5h, while gemini-5h has 5h for both.
  const Case cases[] = {
      {"gemini-5h", "5시간", "5h", "5시간", "5h", "Gemini 모델", "Gemini models"},
      {"GEMINI-5H", "5시간", "5h", "5시간", "5h", "Gemini 모델", "Gemini models"},
      {"gemini-weekly", "주간", "Weekly", "주간", "Weekly", "Gemini 모델", "Gemini models"},
      {"3p-5h", "5시간", "5h", "Claude·GPT · 5시간", "Claude·GPT · 5h", "Claude·GPT 모델", "Claude·GPT models"},
      {"3p-weekly", "주간", "Weekly", "Claude·GPT · 주간", "Claude·GPT · Weekly", "Claude·GPT 모델",
       "Claude·GPT models"},
      {"gemini-5h-extra", none, none, none, none, none, none},
      {"antigravity-default", none, none, none, none, none, none},
      {"", none, none, none, none, none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(googlePeriodCaption(c.id, ko), c.periodKo);
    EXPECT_EQ(googlePeriodCaption(c.id, en), c.periodEn);
    EXPECT_EQ(googleBucketCaption(c.id, ko), c.captionKo);
    EXPECT_EQ(googleBucketCaption(c.id, en), c.captionEn);
    EXPECT_EQ(googleModelGroupLabel(c.id, ko), c.groupKo);
    EXPECT_EQ(googleModelGroupLabel(c.id, en), c.groupEn);
  }
}

TEST(UsageBucketOrderTest, GoogleBucketRanks) {
  struct Case {
    const char* id;
    UsageScope scope;
    int rank;
  };
  // Chat scope gives rank 0 whatever the id. Otherwise the start of the id decides, regardless of
  // case: gemini-five-hour ranks 1 like gemini-5h, and 3P-FIVE ranks 4 like 3p-5h, while 5h-gemini
  // falls through to 6.
  const Case cases[] = {
      {"gemini-5h", UsageScope::chat, 0},
      {"other", UsageScope::chat, 0},
      {"gemini-5h", UsageScope::code, 1},
      {"gemini-five-hour", UsageScope::code, 1},
      {"gemini-weekly", UsageScope::code, 2},
      {"gemini-weekly", UsageScope::shared, 2},
      {"Antigravity-Default", UsageScope::code, 3},
      {"3p-5h", UsageScope::code, 4},
      {"3P-FIVE", UsageScope::code, 4},
      {"3p-weekly", UsageScope::code, 5},
      {"other", UsageScope::code, 6},
      {"5h-gemini", UsageScope::code, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(googleBucketRank(c.id, c.scope), c.rank);
  }
}

TEST(UsageBucketOrderTest, PairsInTheSharedOrder) {
  using P = AIProvider;
  struct Case {
    const char* name;
    UsageObservation first;
    UsageObservation second;
  };
  // Some cases set one rule against another. At Google, gemini-weekly has rank 2 and 3p-5h rank 4,
  // although the text order is the reverse. In the shorter-window case seven_day carries 300
  // minutes and five_hour 10080, so comparing the keys first would fail.
  const Case cases[] = {
      {"Google by rank", obs(P::google, "gemini-weekly", "seven_day"), obs(P::google, "3p-5h", "five_hour")},
      {"other providers by text", obs(P::anthropic, "3p-5h", "five_hour"),
       obs(P::anthropic, "gemini-weekly", "seven_day")},
      {"chat first at Google", obs(P::google, "zzz", "w", std::nullopt, UsageScope::chat),
       obs(P::google, "gemini-5h", "five_hour")},
      {"shorter window first", obs(P::anthropic, "plan", "seven_day", 300),
       obs(P::anthropic, "plan", "five_hour", 10080)},
      {"unknown length last", obs(P::anthropic, "plan", "a", 10080), obs(P::anthropic, "plan", "b")},
      {"same length by window key", obs(P::openai, "codex", "five_hour", 300),
       obs(P::openai, "codex", "seven_day", 300)},
      {"different buckets by id despite durations", obs(P::openai, "a", "w", 10080), obs(P::openai, "b", "w", 300)},
      {"code-point order, upper case first", obs(P::openai, "Z", "w"), obs(P::openai, "a", "w")},
      {"providers in their fixed order", obs(P::openai, "z", "w"), obs(P::google, "gemini-5h", "five_hour")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directions are needed, since a comparator that returned true for every pair would pass
    // the first check alone.
    EXPECT_TRUE(sortObservations(c.first, c.second));
    EXPECT_FALSE(sortObservations(c.second, c.first));
  }
  const auto same = obs(P::openai, "codex", "five_hour", 300);
  // An element must not sort before itself; a comparison in the style of <= would return true
  // here.
  EXPECT_FALSE(sortObservations(same, same));
}

// Ranks order Google's buckets only. With the text order of other providers they would form a cycle
// (3p-5h < b by text, b < gemini-weekly by text, gemini-weekly < 3p-5h by rank), which std::sort
// must never see.
TEST(UsageBucketOrderTest, MixedProvidersFormAStrictWeakOrder) {
  using P = AIProvider;
  std::vector<UsageObservation> items = {
      obs(P::google, "3p-5h", "five_hour", 300),
      obs(P::anthropic, "b", "five_hour", 300),
      obs(P::google, "gemini-weekly", "seven_day", 10080),
      obs(P::openai, "codex", "seven_day", 10080),
      obs(P::google, "antigravity-default", "w"),
      obs(P::anthropic, "b", "seven_day"),
      obs(P::openai, "codex", "five_hour", 300),
      obs(P::google, "gemini-5h", "five_hour", 300, UsageScope::chat),
  };
  // Irreflexive, asymmetric and transitive, with transitive incomparability, over every triple.
  for (const auto& a : items) {
    EXPECT_FALSE(sortObservations(a, a));
    for (const auto& b : items) {
      EXPECT_FALSE(sortObservations(a, b) && sortObservations(b, a));
      for (const auto& c : items) {
        EXPECT_FALSE(sortObservations(a, b) && sortObservations(b, c) && !sortObservations(a, c));
        // Two items tie when neither sorts before the other. Ties must carry over as well: if a
        // ties with b and b with c, then a must tie with c, or std::sort has no defined result.
        const bool abEq = !sortObservations(a, b) && !sortObservations(b, a);
        const bool bcEq = !sortObservations(b, c) && !sortObservations(c, b);
        const bool acEq = !sortObservations(a, c) && !sortObservations(c, a);
        EXPECT_FALSE(abEq && bcEq && !acEq);
      }
    }
  }
  // Any starting order gives the same result: per provider, each in its own order.
  std::vector<std::string> expected;
  {
    auto sorted = items;
    sort(sorted);
    for (const auto& o : sorted) expected.push_back(o.id());
  }
  // The chat bucket leads the Google items with rank 0, followed by ranks 2, 3 and 4. Anthropic's
  // window of unknown length comes after its 300-minute one.
  EXPECT_EQ(expected, (std::vector<std::string>{
                          "openai-local-1::openai::codex::five_hour",
                          "openai-local-1::openai::codex::seven_day",
                          "anthropic-local-1::anthropic::b::five_hour",
                          "anthropic-local-1::anthropic::b::seven_day",
                          "google-local-1::google::gemini-5h::five_hour",
                          "google-local-1::google::gemini-weekly::seven_day",
                          "google-local-1::google::antigravity-default::w",
                          "google-local-1::google::3p-5h::five_hour",
                      }));
  // The fixed seed makes a failing round repeatable. No two of the items tie, which matters
  // because std::sort does not keep the order of ties and could otherwise give several results.
  std::mt19937 random(6);
  for (int round = 0; round < 20; ++round) {
    auto shuffled = items;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::sort(shuffled.begin(), shuffled.end(), sortObservations);
    std::vector<std::string> ids;
    for (const auto& o : shuffled) ids.push_back(o.id());
    EXPECT_EQ(ids, expected);
  }
}

}  // namespace
}  // namespace usage_bucket_order_test
}  // namespace brelt
