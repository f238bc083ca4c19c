/*
 * Feeds JSON texts to the decoders for Codex account, rate-limit and sign-in records, and checks
 * what CodexProtocol makes of them. A rate-limit text passes through decoded, then through
 * CodexProtocol::observations in mapped, and most mapping tests compare the resulting list as
 * short strings from summary. Decoding is strict about types and required keys, whereas the
 * mapping step drops single windows with unusable values. Expected lists are ordered, so the
 * position of a row is part of each check.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "providers/CodexProtocol.h"

namespace brelt {
namespace codex_protocol_test {
namespace {

// A fixed clock makes results repeatable. The reset time 1800003600 used below is one hour after
// it.
const Date kNow(1'800'000'000);

// Turns a decoding error into nullopt, so a refused text can be compared with std::nullopt in the
// same way as a value. The reason for the refusal is lost.
template <class T>
std::optional<T> decoded(const std::string& text) {
  auto result = json::decode<T>(text);
  if (!result) return std::nullopt;
  return *result;
}

/// "key:remaining:duration:status:reset" per observation, to compare whole lists at a glance.
std::vector<std::string> summary(const std::vector<UsageObservation>& list) {
  // An absent value prints as "-", which keeps it apart from a real 0. A window with 58 percent
  // left, 300 minutes long and without a status reads "codex/five_hour:58:300:-:1800003600".
  std::vector<std::string> out;
  for (const auto& o : list) {
    std::string s = o.bucketId + "/" + o.windowKey;
    s += ":" + (o.remaining ? std::to_string(static_cast<int>(o.remaining->value)) : std::string("-"));
    s += ":" + (o.windowDurationMinutes ? std::to_string(*o.windowDurationMinutes) : std::string("-"));
    s += ":" + o.providerStatus.value_or("-");
    s += ":" + (o.resetsAt ? std::to_string(static_cast<long long>(o.resetsAt->secondsSince1970)) : std::string("-"));
    out.push_back(s);
  }
  return out;
}

// A text that does not decode records a failure here and yields an empty list, so a case that
// expects no rows cannot pass merely because its JSON was refused. EXPECT is used because ASSERT
// needs a function that returns void.
std::vector<UsageObservation> mapped(const std::string& response, bool shared = false,
                                     std::optional<std::string> sharedBucket = std::nullopt) {
  auto decodedResponse = decoded<CodexRateLimitsResponse>(response);
  EXPECT_TRUE(decodedResponse.has_value()) << response;
  if (!decodedResponse) return {};
  return CodexProtocol::observations(*decodedResponse, "openai-local-1", shared, sharedBucket, kNow);
}

// The fallback name is used only when the duration is absent. A present duration of 0 or below
// still forms a key from its number.
TEST(CodexProtocolTest, WindowKeys) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> minutes;
    const char* fallback;
    const char* expected;
  };
  // Only the exact lengths 300, 1440 and 10080 have names of their own; 60 becomes "window_60m".
  const Case cases[] = {
      {"five hours", 300, "primary", "five_hour"},
      {"one day", 1440, "primary", "daily"},
      {"one week", 10080, "secondary", "seven_day"},
      {"absent primary", std::nullopt, "primary", "primary"},
      {"absent secondary", std::nullopt, "secondary", "secondary"},
      {"one hour", 60, "primary", "window_60m"},
      {"zero", 0, "primary", "window_0m"},
      {"negative", -5, "primary", "window_-5m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodexProtocol::windowKey(c.minutes, c.fallback), c.expected);
  }
}

// Covers a response with a single snapshot. The remaining share is 100 minus the used share, so 42
// used gives 58. A used share outside 0 to 100 drops its window instead of being clamped.
TEST(CodexProtocolTest, MapsWindowsOfOneSnapshot) {
  struct Case {
    const char* name;
    const char* response;
    std::vector<std::string> expected;
  };
  // The status-only row stands in for a missing five-hour window: it has the 300-minute length and
  // the status "unavailable", but no remaining value. It needs a weekly window whose duration is
  // given as 10080; being the secondary window is not enough. A five-hour window dropped for its
  // value counts as missing, so 150 percent used brings the row in.
  const Case cases[] = {
      {"five-hour and weekly windows, no status-only row",
       R"({"rateLimits":{"limitId":"codex","primary":{"usedPercent":42,"windowDurationMins":300,"resetsAt":1800003600},
           "secondary":{"usedPercent":17,"windowDurationMins":10080,"resetsAt":1800086400}}})",
       {"codex/five_hour:58:300:-:1800003600", "codex/seven_day:83:10080:-:1800086400"}},
      {"only a weekly window: status-only five-hour row in front",
       R"({"rateLimits":{"secondary":{"usedPercent":10,"windowDurationMins":10080}}})",
       {"codex/five_hour:-:300:unavailable:-", "codex/seven_day:90:10080:-:-"}},
      {"primary out of range is skipped and the status-only row comes in",
       R"({"rateLimits":{"primary":{"usedPercent":150,"windowDurationMins":300},
           "secondary":{"usedPercent":17,"windowDurationMins":10080}}})",
       {"codex/five_hour:-:300:unavailable:-", "codex/seven_day:83:10080:-:-"}},
      {"weekly window without a duration gives no status-only row",
       R"({"rateLimits":{"secondary":{"usedPercent":17}}})",
       {"codex/secondary:83:-:-:-"}},
      {"borders of the used share",
       R"({"rateLimits":{"primary":{"usedPercent":0},"secondary":{"usedPercent":100}}})",
       {"codex/primary:100:-:-:-", "codex/secondary:0:-:-:-"}},
      {"used share below 0 and above 100",
       R"({"rateLimits":{"primary":{"usedPercent":-1},"secondary":{"usedPercent":101}}})",
       {}},
      {"reset at 0 or below has no reset time; 1 is one second after 1970",
       R"({"rateLimits":{"primary":{"usedPercent":5,"resetsAt":0},"secondary":{"usedPercent":5,"resetsAt":1}}})",
       {"codex/primary:95:-:-:-", "codex/secondary:95:-:-:1"}},
      {"missing windows give nothing", R"({"rateLimits":{"primary":null}})", {}},
      {"own limit id names the bucket; no status-only row for other buckets",
       R"({"rateLimits":{"limitId":"gpt-5-pro","secondary":{"usedPercent":1,"windowDurationMins":10080}}})",
       {"gpt-5-pro/seven_day:99:10080:-:-"}},
      {"an empty limit id is still the lone snapshot's key, and then the bucket falls back to it",
       R"({"rateLimits":{"limitId":"","primary":{"usedPercent":1}}})",
       {"/primary:99:-:-:-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary(mapped(c.response)), c.expected);
  }
}

// Whole observations are compared here, because summary leaves out fields such as scope, source,
// label and reset basis.
TEST(CodexProtocolTest, FillsEveryFieldOfAnObservation) {
  auto list = mapped(
      R"({"rateLimits":{"limitId":"codex","limitName":"Codex","planType":"plus",
          "primary":{"usedPercent":42,"windowDurationMins":300,"resetsAt":1800003600}}})");
  ASSERT_EQ(list.size(), 1u);
  // Fields not set below keep their defaults, so the comparison also catches a value that the
  // mapping fills in unexpectedly.
  UsageObservation expected;
  expected.schemaVersion = 1;
  expected.accountKey = "openai-local-1";
  expected.provider = AIProvider::openai;
  expected.scope = UsageScope::code;
  expected.bucketId = "codex";
  expected.bucketLabel = "Codex";
  expected.windowKey = "five_hour";
  expected.windowDurationMinutes = 300;
  expected.remaining = RemainingValue{RemainingKind::percent, 58, "%"};
  expected.source = ObservationSource::codexAppServer;
  expected.observedAt = kNow;
  expected.resetsAt = Date(1'800'003'600);
  // The basis accompanies a reset time; the second response below has no reset time and expects no
  // basis.
  expected.resetBasis = ResetBasis::absolute;
  EXPECT_EQ(list[0], expected);

  // An empty limit name counts as no label. With no limit id given, the bucket is not checked
  // here.
  auto unlabelled = mapped(R"({"rateLimits":{"limitName":"","primary":{"usedPercent":1}}})");
  ASSERT_EQ(unlabelled.size(), 1u);
  EXPECT_EQ(unlabelled[0].bucketLabel, std::nullopt);
  EXPECT_EQ(unlabelled[0].resetBasis, std::nullopt);
}

// The map by limit id replaces the single snapshot as soon as it has an entry. Entries are taken
// in ascending key order, which also decides between duplicates.
TEST(CodexProtocolTest, ChoosesAndOrdersLimits) {
  struct Case {
    const char* name;
    const char* response;
    std::vector<std::string> expected;
  };
  // In the duplicate case y is written first in the JSON, yet x sorts lower and wins, so the row
  // shows 100 - 1 = 99 and not 98. In the blank case the two spaces survive as the bucket id,
  // hence the row that begins with them.
  const Case cases[] = {
      {"empty map: the single snapshot",
       R"({"rateLimits":{"primary":{"usedPercent":1}},"rateLimitsByLimitId":{}})",
       {"codex/primary:99:-:-:-"}},
      {"map keys in ascending order; the single snapshot is not used",
       R"({"rateLimits":{"limitId":"zzz","primary":{"usedPercent":50}},
           "rateLimitsByLimitId":{"b":{"primary":{"usedPercent":2}},"a":{"primary":{"usedPercent":1}}}})",
       {"a/primary:99:-:-:-", "b/primary:98:-:-:-"}},
      {"two entries with one limit id: the first key wins",
       R"({"rateLimits":{},"rateLimitsByLimitId":{"y":{"limitId":"same","primary":{"usedPercent":2}},
           "x":{"limitId":"same","primary":{"usedPercent":1}}}})",
       {"same/primary:99:-:-:-"}},
      {"a blank limit id keys by the entry but is still the bucket id",
       R"({"rateLimits":{},"rateLimitsByLimitId":{"k":{"limitId":"  ","primary":{"usedPercent":1}}}})",
       {"  /primary:99:-:-:-"}},
      {"the codex entry keeps its status-only row among other buckets",
       R"({"rateLimits":{},"rateLimitsByLimitId":{
           "codex":{"limitId":"codex","secondary":{"usedPercent":3,"windowDurationMins":10080}},
           "codex_bengalfox":{"limitId":"codex_bengalfox","limitName":"GPT-5.3","secondary":{"usedPercent":4,"windowDurationMins":10080}}}})",
       {"codex/five_hour:-:300:unavailable:-", "codex/seven_day:97:10080:-:-",
        "codex_bengalfox/seven_day:96:10080:-:-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary(mapped(c.response)), c.expected);
  }
}

// The entries carry no limit id, so their map keys become the bucket ids. Each has only a weekly
// window, which makes the presence of a five-hour row depend on the bucket alone.
TEST(CodexProtocolTest, SharedScopeAndStatusOnlyRowFollowTheSharedBucket) {
  const char* response = R"({"rateLimits":{},"rateLimitsByLimitId":{
      "codex":{"secondary":{"usedPercent":3,"windowDurationMins":10080}},
      "x":{"secondary":{"usedPercent":4,"windowDurationMins":10080}},
      "y":{"secondary":{"usedPercent":5,"windowDurationMins":10080}}}})";
  struct Case {
    const char* name;
    bool confirmed;
    std::optional<std::string> bucket;
    std::vector<std::string> expected;  // bucket/window=scope
  };
  // Two rules act separately. The status-only row goes to codex and also to the named bucket,
  // confirmed or not. The shared scope needs confirmation and goes to the named bucket alone, or
  // to codex when none is named. Naming x with confirmation therefore leaves codex with its extra
  // row but with scope code.
  const Case cases[] = {
      {"not confirmed",
       false,
       std::nullopt,
       {"codex/five_hour=code", "codex/seven_day=code", "x/seven_day=code", "y/seven_day=code"}},
      {"not confirmed, bucket x: x still gets the status-only row",
       false,
       "x",
       {"codex/five_hour=code", "codex/seven_day=code", "x/five_hour=code", "x/seven_day=code", "y/seven_day=code"}},
      {"confirmed, no bucket: codex is shared",
       true,
       std::nullopt,
       {"codex/five_hour=shared", "codex/seven_day=shared", "x/seven_day=code", "y/seven_day=code"}},
      {"confirmed, bucket x: x is shared, codex is not",
       true,
       "x",
       {"codex/five_hour=code", "codex/seven_day=code", "x/five_hour=shared", "x/seven_day=shared",
        "y/seven_day=code"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const auto& o : mapped(response, c.confirmed, c.bucket)) {
      got.push_back(o.bucketId + "/" + o.windowKey + "=" + std::string(rawValue(o.scope)));
    }
    EXPECT_EQ(got, c.expected);
  }
}

// The expected value is nullopt where the whole response must be refused; a signed-out user is a
// valid response that holds no account.
TEST(CodexProtocolTest, DecodesAccounts) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<CodexAccountResponse> expected;
  };
  // For a chatgpt account the email key must be present but may be null, while the plan type must
  // be a string. Plan types and account types outside the known ones are kept as written, so new
  // ones do not make decoding fail. The bedrock case has a number as its email and still decodes,
  // since that field is not read for this type.
  const Case cases[] = {
      {"signed out", R"({"account":null,"requiresOpenaiAuth":true})", CodexAccountResponse{true, std::nullopt}},
      {"chatgpt", R"({"account":{"type":"chatgpt","email":"a@b.c","planType":"plus"},"requiresOpenaiAuth":true})",
       CodexAccountResponse{true, CodexAccount::chatgpt("a@b.c", "plus")}},
      {"plan type outside the known ones",
       R"({"account":{"type":"chatgpt","email":"a@b.c","planType":"ent26x"},"requiresOpenaiAuth":false})",
       CodexAccountResponse{false, CodexAccount::chatgpt("a@b.c", "ent26x")}},
      {"chatgpt with a null email reads as no email",
       R"({"account":{"type":"chatgpt","email":null,"planType":"pro"},"requiresOpenaiAuth":true})",
       CodexAccountResponse{true, CodexAccount::chatgpt(std::nullopt, "pro")}},
      {"chatgpt without the email key", R"({"account":{"type":"chatgpt","planType":"pro"},"requiresOpenaiAuth":true})",
       std::nullopt},
      {"chatgpt without a plan type", R"({"account":{"type":"chatgpt","email":"a@b.c"},"requiresOpenaiAuth":true})",
       std::nullopt},
      {"chatgpt with a null plan type",
       R"({"account":{"type":"chatgpt","email":"a@b.c","planType":null},"requiresOpenaiAuth":true})", std::nullopt},
      {"api key", R"({"account":{"type":"apiKey"},"requiresOpenaiAuth":true})",
       CodexAccountResponse{true, CodexAccount::apiKey()}},
      {"bedrock ignores email", R"({"account":{"type":"amazonBedrock","email":5},"requiresOpenaiAuth":true})",
       CodexAccountResponse{true, CodexAccount::amazonBedrock()}},
      {"type compared exactly", R"({"account":{"type":"ChatGPT"},"requiresOpenaiAuth":true})",
       CodexAccountResponse{true, CodexAccount::unknown("ChatGPT")}},
      {"missing type", R"({"account":{"email":"a@b.c"},"requiresOpenaiAuth":true})", std::nullopt},
      {"missing requiresOpenaiAuth", R"({"account":null})", std::nullopt},
      {"boolean given as a number", R"({"requiresOpenaiAuth":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decoded<CodexAccountResponse>(c.text), c.expected);
  }
}

// One malformed window or map entry refuses the entire response. This differs from a well-formed
// number out of range, such as 150 percent, which decodes and is dropped later by the mapping.
TEST(CodexProtocolTest, RefusesMalformedRateLimits) {
  // The reset time 1e300 is a valid JSON number but far beyond a 64-bit integer, whose limit is
  // about 9.2e18.
  const char* cases[][2] = {
      {"no rateLimits", R"({"rateLimitsByLimitId":{}})"},
      {"null rateLimits", R"({"rateLimits":null})"},
      {"fractional usedPercent", R"({"rateLimits":{"primary":{"usedPercent":4.5}}})"},
      {"usedPercent in a string", R"({"rateLimits":{"primary":{"usedPercent":"4"}}})"},
      {"missing usedPercent", R"({"rateLimits":{"primary":{"windowDurationMins":300}}})"},
      {"fractional duration", R"({"rateLimits":{"primary":{"usedPercent":4,"windowDurationMins":1.5}}})"},
      {"reset time out of range", R"({"rateLimits":{"primary":{"usedPercent":4,"resetsAt":1e300}}})"},
      {"map value not a snapshot", R"({"rateLimits":{},"rateLimitsByLimitId":{"a":5}})"},
      {"map value null", R"({"rateLimits":{},"rateLimitsByLimitId":{"a":null}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_FALSE(decoded<CodexRateLimitsResponse>(c[1]).has_value());
  }
  // A whole-valued float is an integer.
  auto whole = decoded<CodexRateLimitsResponse>(R"({"rateLimits":{"primary":{"usedPercent":4.0}}})");
  // Stops the test here on failure, because the next line reads through the optional.
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->rateLimits.primary->usedPercent, 4);
}

// Covers which keys of the sign-in records are required and which may be left out.
TEST(CodexProtocolTest, DecodesSignInRecords) {
  EXPECT_EQ(
      decoded<CodexLoginStartResponse>(R"({"type":"chatgpt","authUrl":"https://auth.openai.com/x","loginId":"L"})"),
      (CodexLoginStartResponse{"chatgpt", "https://auth.openai.com/x", "L"}));
  // This text lacks both the type and the login id, and is refused instead of being filled with
  // empty strings.
  EXPECT_EQ(decoded<CodexLoginStartResponse>(R"({"authUrl":"https://auth.openai.com/x"})"), std::nullopt);
  // Only the success flag is given. The login id and the error stay absent, which is not the same
  // as empty.
  EXPECT_EQ(decoded<CodexLoginCompletedNotification>(R"({"success":true})"),
            (CodexLoginCompletedNotification{std::nullopt, true, std::nullopt}));
  EXPECT_EQ(decoded<CodexLoginCompletedNotification>(R"({"loginId":"L","success":false,"error":"denied"})"),
            (CodexLoginCompletedNotification{"L", false, "denied"}));
  // Without the success flag the outcome is unknown, so the record is refused even though it names
  // a login.
  EXPECT_EQ(decoded<CodexLoginCompletedNotification>(R"({"loginId":"L"})"), std::nullopt);
  EXPECT_EQ(decoded<CodexRateLimitsUpdatedNotification>(R"({"other":1})"), std::nullopt);
}

}  // namespace
}  // namespace codex_protocol_test
}  // namespace brelt
