/*
 * Checks how subscription account names are recognised, numbered and shown in Korean or English,
 * and how an account and a pending event survive JSON. The name tests are tables: each row runs
 * under SCOPED_TRACE, so a failure names its row and the later rows still run. The JSON tests
 * encode a value, decode it again and compare both equality and hash, then feed in texts that must
 * be refused. No state passes from one test to another.
 */
#include <gtest/gtest.h>

#include "snapshot/AccountProfile.h"
#include "snapshot/PendingUnlinkedEvent.h"

namespace brelt {
namespace account_profile_test {
namespace {

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;

// A default alias is a fixed name or a numbered one: the word 계정 or Account, exactly one space,
// then a whole number above zero. Case and stray spaces count, so "personal" and "Account 3 " are
// not defaults. A plus sign and leading zeros are accepted, and a number too big for 64 bits is
// refused instead of wrapping round.
TEST(AccountProfileTest, DefaultAliases) {
  struct Case {
    const char* alias;
    bool expected;
  };
  const Case cases[] = {
      {"개인 계정", true},
      {"Personal", true},
      {"계정 1", true},
      {"Account 12", true},
      {"Account 007", true},
      {"Account +3", true},
      {"계정 0", false},
      {"Account -3", false},
      {"Account ", false},
      {"Account x", false},
      {"personal", false},
      {" 개인 계정", false},
      {"Account  3", false},
      {"Account 3 ", false},
      {"account 3", false},
      {"Account 99999999999999999999", false},
      {"계정3", false},
      {"", false},
      {"\u1100\u1162\u110b\u1175\u11ab \u1100\u1168\u110c\u1165\u11bc", true},  // "개인 계정" decomposed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    EXPECT_EQ(AccountProfile::isDefaultAlias(c.alias), c.expected);
  }
  EXPECT_EQ(AccountProfile::defaultAlias(), "개인 계정");
  EXPECT_EQ(AccountProfile::numberedAlias(2, ko), "계정 2");
  EXPECT_EQ(AccountProfile::numberedAlias(2, en), "Account 2");
}

// Translation goes through the parsed number, not a plain swap of the word: Account 007 gives 7
// and so shows as 계정 7 or Account 7. Account 0 is no default name, so it stays as typed.
TEST(AccountProfileTest, DisplayAliasTranslatesOnlyDefaultNames) {
  struct Case {
    const char* name;
    const char* alias;
    // Three states: true keeps the alias as it is in both languages, while false and absent let a
    // default name be translated.
    std::optional<bool> custom;
    const char* ko;
    const char* en;
  };
  const Case cases[] = {
      {"numbered, flag absent", "계정 3", std::nullopt, "계정 3", "Account 3"},
      {"numbered, custom", "계정 3", true, "계정 3", "계정 3"},
      {"Personal, not custom", "Personal", false, "개인 계정", "Personal"},
      {"Korean default", "개인 계정", std::nullopt, "개인 계정", "Personal"},
      {"leading zeros dropped", "Account 007", std::nullopt, "계정 7", "Account 7"},
      {"any other name", "Work", std::nullopt, "Work", "Work"},
      {"zero is no number", "Account 0", std::nullopt, "Account 0", "Account 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountProfile p{.accountKey = "anthropic-local-1", .provider = AIProvider::anthropic, .alias = c.alias};
    p.hasCustomAlias = c.custom;
    EXPECT_EQ(p.displayAlias(ko), c.ko);
    EXPECT_EQ(p.displayAlias(en), c.en);
  }
}

TEST(AccountProfileTest, JsonRoundTripAndRequiredKeys) {
  AccountProfile minimal{.accountKey = "openai-local-1", .provider = AIProvider::openai, .alias = "개인 계정"};
  AccountProfile full = minimal;
  full.externalFingerprint = "hmac-v1:ab";
  full.planLabel = "Pro";
  full.sharedChatCodexConfirmed = true;
  full.sharedCodexBucketId = "codex";
  full.syncFingerprint = "sync-v1:cd";
  full.hasCustomAlias = false;
  // The pair covers both ends: no optional field set, and every optional field used here set.
  for (const auto& p : {minimal, full}) {
    auto bytes = json::encode(p);
    ASSERT_TRUE(bytes.ok());
    auto back = json::decode<AccountProfile>(*bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, p);
    EXPECT_EQ(back->hashValue(), p.hashValue());
  }
  // Pins the exact text: keys in alphabetical order, optionals without a value left out, and the
  // confirmation flag written even when it is false.
  EXPECT_EQ(
      *json::encode(minimal),
      R"({"accountKey":"openai-local-1","alias":"개인 계정","provider":"openai","sharedChatCodexConfirmed":false})");
  // The confirmation flag is missing here; it is required on reading and does not fall back to
  // false.
  EXPECT_FALSE(json::decode<AccountProfile>(R"({"accountKey":"a","alias":"x","provider":"openai"})").ok());
  EXPECT_FALSE(json::decode<AccountProfile>(
                   R"({"accountKey":"a","alias":"x","provider":"xai","sharedChatCodexConfirmed":false})")
                   .ok());
  EXPECT_FALSE(
      json::decode<AccountProfile>(R"({"accountKey":"a","alias":"x","provider":"openai","sharedChatCodexConfirmed":0})")
          .ok());
  // For the optional fields an explicit null reads the same as a missing key.
  auto nulls = json::decode<AccountProfile>(
      R"({"accountKey":"a","alias":"x","provider":"openai","sharedChatCodexConfirmed":true,"planLabel":null,"hasCustomAlias":null})");
  ASSERT_TRUE(nulls.ok());
  EXPECT_EQ(nulls->planLabel, std::nullopt);
  EXPECT_EQ(nulls->hasCustomAlias, std::nullopt);
}

TEST(PendingUnlinkedEventTest, DisplayReasonAndJson) {
  BridgeInboxEnvelope envelope;
  envelope.eventId = "E1";
  envelope.provider = BridgeProvider::claude;
  envelope.observedAt = Date(1'741'352'400);
  PendingUnlinkedEvent event{"9F1C0D1E-0000-4000-8000-000000000001", envelope, envelope.observedAt,
                             std::string(PendingUnlinkedEvent::noMatchingAccountReason)};
  EXPECT_EQ(event.displayReason(ko), "일치하는 구독 계정을 확인할 수 없어 연결 대기로 보관했습니다.");
  EXPECT_EQ(event.displayReason(en), "Kept as pending: no matching subscription account was found.");
  PendingUnlinkedEvent other = event;
  other.reason = "manual";
  EXPECT_EQ(other.displayReason(en), "manual");
  EXPECT_EQ(other.displayReason(ko), "manual");

  auto bytes = json::encode(event);
  ASSERT_TRUE(bytes.ok());
  auto back = json::decode<PendingUnlinkedEvent>(*bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, event);
  EXPECT_EQ(back->hashValue(), event.hashValue());
  EXPECT_NE(other, event);

  // The envelope is read by its own rules: an unknown bridge provider fails the whole event.
  std::string bad = *bytes;
  // The 8 is the length of claude with its two quotes, so the replacement changes one value and
  // the JSON stays well formed.
  bad.replace(bad.find("\"claude\""), 8, "\"codex\"");
  EXPECT_FALSE(json::decode<PendingUnlinkedEvent>(bad).ok());
  EXPECT_FALSE(json::decode<PendingUnlinkedEvent>(R"({"id":"x","receivedAt":0,"reason":"r"})").ok());
}

}  // namespace
}  // namespace account_profile_test
}  // namespace brelt
