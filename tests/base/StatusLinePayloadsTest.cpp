/*
 * Tests the path from a status-line document, as JSON text, to a BridgeInboxEnvelope and from
 * there to a dedup key. The Claude tests feed rate_limits through parseClaude, the Antigravity
 * ones feed quota through parseAntigravity with a temporary key directory, and both use the fixed
 * time kNow, so relative resets come out exact. The Document variants of the parsers also name the
 * reason for a refusal. The dedup tests fix which fields count and how they are rounded, and the
 * last test runs damaged fixtures through the whole path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "base/AccountHasher.h"
#include "base/StatusLinePayloads.h"
#include "base/Text.h"
#include "support/TempDir.h"

namespace brelt {
namespace status_line_payloads_test {
namespace {

using namespace StatusLinePayloads;
using testing::TempDir;

const Date kNow(1767225600);  // 2026-01-01T00:00:00Z

// A status-line document as Claude Code sends it: many keys this parser does not read.
constexpr const char* kClaudeDocument = R"({
  "hook_event_name": "Status",
  "session_id": "  4f1d2c3b-0000-4a1b-9c2d-1234567890ab  ",
  "transcript_path": "/home/p/.claude/projects/x/4f1d.jsonl",
  "cwd": "/home/p/src",
  "model": {"id": "claude-opus-4-1", "display_name": "Opus"},
  "workspace": {"current_dir": "/home/p/src", "project_dir": "/home/p/src"},
  "version": "2.1.348",
  "output_style": {"name": "default"},
  "cost": {"total_cost_usd": 0.0123, "total_duration_ms": 45000, "total_lines_added": 156},
  "exceeds_200k_tokens": false,
  "context_window": {"used": 12000, "size": 200000},
  "rate_limits": {
    "five_hour": {"used_percentage": 42, "resets_at": 1767240000, "status": "allowed"},
    "seven_day": {"used_percentage": 7.5, "resets_at": 1767600000},
    "seven_day_opus": {"used_percentage": 1}
  }
})";

// A status-line document of the Antigravity CLI.
constexpr const char* kAntigravityDocument = R"({
  "product": "antigravity",
  "version": "0.9.1",
  "model": "gemini-3-pro",
  "plan_tier": " Pro ",
  "email": " Person@Example.com ",
  "quota": {
    "gemini-weekly": {"remaining_fraction": 0.5, "reset_time": "2026-01-05T00:00:00Z"},
    "3p-5h": {"remaining_fraction": 1, "reset_in_seconds": 3600},
    "gemini-5h": {"remaining_fraction": 0.25, "reset_time": "2026-01-01T05:00:00.500+09:00", "label": "Gemini"},
    "credits": {"remaining_amount": 120, "amount_unit": "credits", "window": "Daily credits"},
    "disabled-model": {"remaining_fraction": 0.1, "disabled": true}
  }
})";

// For tests that do not look at the account: the three optional arguments, which become
// accountKey, accountFingerprint and configDirHash, are left out.
std::optional<BridgeInboxEnvelope> claude(std::string_view doc) {
  return parseClaude(doc, kNow, std::nullopt, std::nullopt, std::nullopt);
}

// The argument is pasted in as raw JSON, so a case can pass null, an array or wrong types as well
// as an object.
std::string claudeWith(const std::string& rateLimits) {
  return R"({"session_id":"s","rate_limits":)" + rateLimits + "}";
}

BridgeRemainingValue percent(double v) { return {BridgeRemainingKind::percent, v, std::string("%")}; }

TEST(StatusLinePayloadsTest, ClaudeDocumentAsTheCLISendsIt) {
  auto envelope =
      parseClaude(kClaudeDocument, kNow, std::string("anthropic-1"), std::string("hmac-v1:ab"), std::string("cd"));
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->schemaVersion, 1);
  EXPECT_TRUE(isUUIDString(envelope->eventId));
  EXPECT_EQ(envelope->eventId.find_first_of("abcdef"), std::string::npos) << "upper-case form";
  EXPECT_EQ(envelope->provider, BridgeProvider::claude);
  EXPECT_EQ(envelope->observedAt, kNow);
  EXPECT_EQ(envelope->accountKey, "anthropic-1");
  EXPECT_EQ(envelope->accountFingerprint, "hmac-v1:ab");
  EXPECT_EQ(envelope->configDirHash, "cd");
  EXPECT_FALSE(envelope->planLabel);
  EXPECT_FALSE(envelope->accountSyncFingerprint);

  // Remaining is 100 minus the used share: 42 gives 58, 7.5 gives 92.5. Both windows share the
  // bucket plan-all-models and have no label, and seven_day_opus, though present in the fixture,
  // yields no item.
  const std::vector<BridgeObservationItem> expected = {
      {"plan-all-models", std::nullopt, "five_hour", 300, percent(58), std::nullopt, Date(1767240000),
       BridgeResetBasis::absolute},
      {"plan-all-models", std::nullopt, "seven_day", 10080, percent(92.5), std::nullopt, Date(1767600000),
       BridgeResetBasis::absolute},
  };
  EXPECT_EQ(envelope->items, expected);
  // The identifier comes from its own function, not from the envelope, and loses the two blanks
  // the fixture puts at each end.
  EXPECT_EQ(claudeSessionID(kClaudeDocument), "4f1d2c3b-0000-4a1b-9c2d-1234567890ab");
}

// An out-of-range share costs only its own window; the envelope is refused when no window is left.
// With 100.5 for five_hour and 10 for seven_day, one item with 90 remains.
TEST(StatusLinePayloadsTest, ClaudeWindowRules) {
  struct Case {
    const char* name;
    std::string rateLimits;
    std::vector<std::pair<std::string, std::optional<double>>> items;  // window key, remaining
  };
  const Case cases[] = {
      {"no rate limits key", "null", {}},
      {"empty rate limits", "{}", {}},
      {"used 100 leaves 0", R"({"five_hour":{"used_percentage":100}})", {{"five_hour", 0}}},
      {"used 0 leaves 100", R"({"five_hour":{"used_percentage":0}})", {{"five_hour", 100}}},
      {"a fraction stays unrounded", R"({"five_hour":{"used_percentage":33.3333}})", {{"five_hour", 66.6667}}},
      {"used above 100 drops the window",
       R"({"five_hour":{"used_percentage":100.5},"seven_day":{"used_percentage":10}})",
       {{"seven_day", 90}}},
      {"negative used drops the window", R"({"five_hour":{"used_percentage":-1}})", {}},
      {"no used share drops the window", R"({"five_hour":{"resets_at":1767240000}})", {}},
      {"overflowing number drops the window", R"({"five_hour":{"used_percentage":1e400}})", {}},
      {"valid five-hour, invalid weekly",
       R"({"five_hour":{"used_percentage":10},"seven_day":{"used_percentage":250}})",
       {{"five_hour", 90}}},
      {"weekly first in the document, five-hour first in the envelope",
       R"({"seven_day":{"used_percentage":1},"five_hour":{"used_percentage":2}})",
       {{"five_hour", 98}, {"seven_day", 99}}},
      {"null windows are absent",
       R"({"five_hour":null,"seven_day":{"used_percentage":5,"resets_at":null}})",
       {{"seven_day", 95}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto envelope = claude(claudeWith(c.rateLimits));
    // An empty list in the table means no envelope at all, not an envelope without items.
    if (c.items.empty()) {
      EXPECT_FALSE(envelope);
      continue;
    }
    ASSERT_TRUE(envelope);
    ASSERT_EQ(envelope->items.size(), c.items.size());
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(envelope->items[i].windowKey, c.items[i].first);
      ASSERT_TRUE(envelope->items[i].remaining);
      EXPECT_NEAR(envelope->items[i].remaining->value, *c.items[i].second, 1e-9);
    }
  }
  EXPECT_FALSE(claude(R"({"session_id":"s"})"));
}

// A reset time that is not positive is dropped without costing the window, which still reports its
// remaining share. Date and basis come as a pair: both present or both absent.
TEST(StatusLinePayloadsTest, ClaudeResetTimes) {
  struct Case {
    const char* name;
    std::string resetsAt;
    std::optional<Date> expected;
  };
  const Case cases[] = {
      {"seconds since 1970", "1767240000", Date(1767240000)},
      {"a fraction of a second is kept", "1767240000.5", Date(1767240000.5)},
      {"zero gives none", "0", std::nullopt},
      {"negative gives none", "-5", std::nullopt},
      {"absent gives none", "null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto envelope = claude(claudeWith(R"({"five_hour":{"used_percentage":10,"resets_at":)" + c.resetsAt + "}}"));
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->items[0].resetsAt, c.expected);
    EXPECT_EQ(envelope->items[0].resetBasis.has_value(), c.expected.has_value());
  }
  // A window without a reset time is still a reading.
  auto item = makeClaudeItem(ClaudeWindow{12, std::nullopt}, "seven_day", 10080);
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->resetsAt);
  EXPECT_EQ(item->windowDurationMinutes, 10080);
  // JSON text cannot spell NaN or infinity, so these go straight to makeClaudeItem. A used share
  // that is not finite gives no item, while an infinite reset time costs only the reset time.
  EXPECT_FALSE(makeClaudeItem(ClaudeWindow{std::nan(""), 1}, "five_hour", 300));
  EXPECT_FALSE(makeClaudeItem(ClaudeWindow{INFINITY, 1}, "five_hour", 300));
  EXPECT_FALSE(makeClaudeItem(ClaudeWindow{10, INFINITY}, "five_hour", 300)->resetsAt);
}

// A wrong type is treated more strictly than a bad value: a used share of 101 drops one window,
// but 42 written as text refuses the document, even though its seven_day window is usable.
TEST(StatusLinePayloadsTest, WrongTypesFailTheWholeClaudeDocument) {
  struct Case {
    const char* name;
    std::string doc;
  };
  const Case cases[] = {
      {"used share as text", claudeWith(R"({"five_hour":{"used_percentage":"42"},"seven_day":{"used_percentage":1}})")},
      {"reset as ISO text", claudeWith(R"({"five_hour":{"used_percentage":1,"resets_at":"2026-01-01T00:00:00Z"}})")},
      {"rate limits as array", claudeWith("[]")},
      {"window as number", claudeWith(R"({"five_hour":5,"seven_day":{"used_percentage":1}})")},
      {"used share as boolean", claudeWith(R"({"five_hour":{"used_percentage":true}})")},
      {"top level an array", R"([{"rate_limits":{}}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parseClaudeDocument(c.doc, kNow, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), StatusLineInputError::malformed);
  }
  // Keys the parser does not read may hold anything: a model given as plain text, a session id
  // of the wrong type.
  EXPECT_TRUE(claude(R"({"model":"Opus","session_id":7,"rate_limits":{"five_hour":{"used_percentage":1}}})"));
}

// The limit is 256 bytes of UTF-8, not 256 letters: 253 times a plus one three-byte Korean letter
// make 254 letters and 256 bytes, which pass; one more a makes 257 bytes and gives none. An
// identifier over the limit is dropped, not cut short.
TEST(StatusLinePayloadsTest, SessionIdentifier) {
  const std::string korean256 = std::string(253, 'a') + "\xea\xb0\x80";  // 253 + 3 bytes
  const std::string korean257 = std::string(254, 'a') + "\xea\xb0\x80";
  struct Case {
    const char* name;
    std::string doc;
    std::optional<std::string> expected;
  };
  // The \n and \t inside the raw strings are JSON escapes, so trimming has to happen after
  // decoding. The document must be a JSON object, but rate_limits given as plain text still leaves
  // the identifier readable.
  const Case cases[] = {
      {"spaces and line breaks trimmed", R"({"session_id":" \n abc \t"})", "abc"},
      {"blank", R"({"session_id":"   "})", std::nullopt},
      {"empty", R"({"session_id":""})", std::nullopt},
      {"absent", R"({})", std::nullopt},
      {"null", R"({"session_id":null})", std::nullopt},
      {"a number", R"({"session_id":42})", std::nullopt},
      {"256 ASCII bytes", R"({"session_id":")" + std::string(256, 'x') + "\"}", std::string(256, 'x')},
      {"257 ASCII bytes", R"({"session_id":")" + std::string(257, 'x') + "\"}", std::nullopt},
      {"256 bytes with a Korean letter", R"({"session_id":")" + korean256 + "\"}", korean256},
      {"257 bytes with a Korean letter", R"({"session_id":")" + korean257 + "\"}", std::nullopt},
      {"malformed rate limits do not matter", R"({"session_id":"s","rate_limits":"broken"})", "s"},
      {"not an object", R"(["s"])", std::nullopt},
      {"not JSON", "session_id=s", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(claudeSessionID(c.doc), c.expected);
  }
}

TEST(StatusLinePayloadsTest, RefusesBadInputWithACode) {
  std::string tooLarge = R"({"rate_limits":{"five_hour":{"used_percentage":1}}})";
  // Blanks after the closing brace are still valid JSON, so the padding tests the size alone.
  // atLimit has to be built before tooLarge is overwritten with one byte more.
  const std::string atLimit = tooLarge + std::string(kMaxDocumentBytes - tooLarge.size(), ' ');
  tooLarge = atLimit + " ";
  // Six hundred nested arrays sit beside a good window, so depth alone causes the refusal, even
  // under a key the parser does not read.
  std::string deep = R"({"rate_limits":{"five_hour":{"used_percentage":1}},"x":)";
  deep += std::string(600, '[') + std::string(600, ']') + "}";
  std::mt19937 random(7);
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>(random() & 0xFF));

  struct Case {
    const char* name;
    std::string doc;
    StatusLineInputError expected;
  };
  // Some documents are wrong in more than one way, and the table fixes which error is reported:
  // the garbage is no JSON either, yet the answer is invalidUTF8. The control bytes need the
  // length 5, since the literal would otherwise end at its first NUL.
  const Case cases[] = {
      {"over the size limit", tooLarge, StatusLineInputError::documentTooLarge},
      {"invalid UTF-8 in a text", "{\"session_id\":\"\xc3\x28\"}", StatusLineInputError::invalidUTF8},
      {"an encoded surrogate", "{\"session_id\":\"\xed\xa0\x80\"}", StatusLineInputError::invalidUTF8},
      {"binary garbage", garbage, StatusLineInputError::invalidUTF8},
      {"control bytes", std::string("\0\1\2{}", 5), StatusLineInputError::notJSON},
      {"deep nesting", deep, StatusLineInputError::nestingTooDeep},
      {"empty input", "", StatusLineInputError::notJSON},
      {"truncated", std::string(kClaudeDocument).substr(0, 200), StatusLineInputError::notJSON},
      {"two documents", "{}{}", StatusLineInputError::notJSON},
      {"a bare number", "42", StatusLineInputError::malformed},
      {"no usable limit", R"({"rate_limits":{"five_hour":{"used_percentage":101}}})",
       StatusLineInputError::noUsableLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto claudeResult = parseClaudeDocument(c.doc, kNow, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(claudeResult.ok());
    EXPECT_EQ(claudeResult.error(), c.expected);
    // This holds for the truncated case too: its first 200 bytes contain the complete session_id,
    // but a document that does not end properly gives no identifier.
    EXPECT_FALSE(claudeSessionID(c.doc));
    if (c.expected != StatusLineInputError::noUsableLimit) {
      auto antigravityResult = parseAntigravityDocument(c.doc, kNow, std::nullopt, std::nullopt);
      ASSERT_FALSE(antigravityResult.ok());
      EXPECT_EQ(antigravityResult.error(), c.expected);
    }
  }
  EXPECT_TRUE(claude(atLimit)) << "exactly at the limit is read";
  EXPECT_EQ(rawValue(StatusLineInputError::documentTooLarge), "document_too_large");
}

// GoogleTest builds a new fixture for each test, so each gets its own key directory, while the
// parses inside one test share it and their fingerprints can be compared.
struct AntigravityStatusLineTest : ::testing::Test {
  TempDir keys;
  std::optional<BridgeInboxEnvelope> parse(const std::string& doc,
                                           std::optional<std::string> accountKey = std::nullopt) {
    return parseAntigravity(doc, kNow, accountKey, keys.path());
  }
  // Puts one entry into a quota of its own and gives back the only item, or nothing, whether the
  // entry was unusable or the whole document was refused. The id is pasted in as it is, so it must
  // need no JSON escaping.
  std::optional<BridgeObservationItem> single(const std::string& entry, const std::string& id = "bucket") {
    auto envelope = parse(R"({"quota":{")" + id + "\":" + entry + "}}");
    if (!envelope) return std::nullopt;
    // EXPECT, since the ASSERT macros return without a value and so do not compile in a function
    // with a result.
    EXPECT_EQ(envelope->items.size(), 1u);
    return envelope->items.at(0);
  }
};

TEST_F(AntigravityStatusLineTest, DocumentAsTheCLISendsIt) {
  auto envelope = parse(kAntigravityDocument, std::string("google-1"));
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->provider, BridgeProvider::antigravity);
  EXPECT_EQ(envelope->schemaVersion, 1);
  EXPECT_TRUE(isUUIDString(envelope->eventId));
  EXPECT_EQ(envelope->accountKey, "google-1");
  EXPECT_EQ(envelope->planLabel, "Pro");
  EXPECT_FALSE(envelope->configDirHash);
  // Both expected fingerprints use the directory the parse used. The address is trimmed first, and
  // the sync fingerprint equals the one of the lower-case address.
  EXPECT_EQ(envelope->accountFingerprint, AccountHasher::fingerprint("google", "Person@Example.com", keys.path()));
  EXPECT_EQ(envelope->accountSyncFingerprint,
            AccountHasher::syncFingerprint("google", "person@example.com", keys.path()));

  using B = BridgeResetBasis;
  // Items come sorted by identifier, without disabled-model. Each label repeats the identifier, so
  // the fixture's label Gemini does not show up. The reset 05:00:00.500+09:00 is 20:00:00.5 UTC on
  // the day before, about four hours before kNow, so a reset in the past is kept.
  const std::vector<BridgeObservationItem> expected = {
      {"3p-5h", "3p-5h", "five_hour", 300, percent(100), std::nullopt, kNow.addingTimeInterval(3600), B::relative},
      {"credits", "credits", "daily", 1440,
       BridgeRemainingValue{BridgeRemainingKind::amount, 120, std::string("credits")}, std::nullopt, std::nullopt,
       std::nullopt},
      {"gemini-5h", "gemini-5h", "five_hour", 300, percent(25), std::nullopt, Date(1767225600 - 4 * 3600 + 0.5),
       B::absolute},
      {"gemini-weekly", "gemini-weekly", "seven_day", 10080, percent(50), std::nullopt, Date(1767571200), B::absolute},
  };
  EXPECT_EQ(envelope->items, expected);
}

TEST_F(AntigravityStatusLineTest, NoEnvelopeWithoutUsableQuota) {
  // Each document fails for its own reason: quota is missing, null or empty, all entries are
  // disabled, entries have neither value nor reset, or a fraction of 1.5 is out of range and the
  // amount beside it does not step in.
  const char* docs[] = {
      R"({"product":"antigravity"})",
      R"({"quota":null})",
      R"({"quota":{}})",
      R"({"quota":{"a":{"remaining_fraction":0.5,"disabled":true},"b":{"disabled":true}}})",
      R"({"quota":{"a":{},"b":{"window":"weekly"}}})",
      R"({"quota":{"a":{"remaining_fraction":1.5,"remaining_amount":3}}})",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    EXPECT_FALSE(parse(doc));
  }
}

// A fraction must lie in 0 to 1 and is reported times 100, so 0.25 gives 25 percent. When present
// it decides alone: 1.5 beside an amount of 3 gives no item. An amount must not be negative, but
// even 1e300 is taken.
TEST_F(AntigravityStatusLineTest, RemainingValueRules) {
  struct Case {
    const char* name;
    std::string entry;
    std::optional<BridgeRemainingValue> expected;  // absent: no item at all
  };
  const auto amount = [](double v, std::optional<std::string> unit) {
    return BridgeRemainingValue{BridgeRemainingKind::amount, v, std::move(unit)};
  };
  // The key unit counts whenever it holds a text, even a blank one, which leaves the amount
  // without a unit; amount_unit is used only when unit is absent or null.
  const Case cases[] = {
      {"fraction as percent", R"({"remaining_fraction":0.25})", percent(25)},
      {"fraction 0", R"({"remaining_fraction":0})", percent(0)},
      {"fraction 1", R"({"remaining_fraction":1})", percent(100)},
      {"fraction above 1, no fallback to amount", R"({"remaining_fraction":1.5,"remaining_amount":3})", std::nullopt},
      {"negative fraction", R"({"remaining_fraction":-0.1})", std::nullopt},
      {"fraction given as percent is out of range", R"({"remaining_fraction":58})", std::nullopt},
      {"disabled false is used", R"({"remaining_fraction":0.5,"disabled":false})", percent(50)},
      {"amount with unit", R"({"remaining_amount":3,"unit":" req "})", amount(3, "req")},
      {"blank unit wins over amount unit", R"({"remaining_amount":3,"unit":"  ","amount_unit":"credits"})",
       amount(3, std::nullopt)},
      {"amount unit when unit absent", R"({"remaining_amount":3,"amount_unit":"credits"})", amount(3, "credits")},
      {"amount unit when unit null", R"({"remaining_amount":3,"unit":null,"amount_unit":"credits"})",
       amount(3, "credits")},
      {"amount without unit", R"({"remaining_amount":0})", amount(0, std::nullopt)},
      {"negative amount", R"({"remaining_amount":-1,"reset_in_seconds":10})", std::nullopt},
      {"huge amount", R"({"remaining_amount":1e300})", amount(1e300, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = single(c.entry);
    // No item is expected even for the amount -1 beside reset_in_seconds 10: a bad value spoils
    // the entry, although an entry with a reset and no value is fine.
    if (!c.expected) {
      EXPECT_FALSE(item);
      continue;
    }
    ASSERT_TRUE(item);
    EXPECT_EQ(item->remaining, c.expected);
  }
}

// reset_time is tried first and gives an absolute basis; when it is absent or unusable,
// reset_in_seconds is added to the observation time and gives a relative one. With kNow and 90
// seconds the reset is 1767225690. A reset_time of a wrong type does not fail the document, unlike
// a wrong type in remaining_fraction.
TEST_F(AntigravityStatusLineTest, ResetRules) {
  using B = BridgeResetBasis;
  struct Case {
    const char* name;
    std::string entry;
    std::optional<Date> at;
    std::optional<B> basis;
  };
  // The epoch counts as no time in either form: the number 0 and 1970-01-01T00:00:00Z both fall
  // through. For reset_in_seconds, zero is valid and means now, while -1 is dropped.
  const Case cases[] = {
      {"ISO 8601 text", R"({"remaining_fraction":1,"reset_time":"2026-01-02T00:00:00Z"})", Date(1767312000),
       B::absolute},
      {"ISO 8601 with fraction and offset", R"({"remaining_fraction":1,"reset_time":"2026-01-02T01:00:00.25+01:00"})",
       Date(1767312000.25), B::absolute},
      {"seconds since 1970", R"({"remaining_fraction":1,"reset_time":1767312000})", Date(1767312000), B::absolute},
      {"digits as text fall through", R"({"remaining_fraction":1,"reset_time":"1767312000","reset_in_seconds":90})",
       kNow.addingTimeInterval(90), B::relative},
      {"boolean falls through", R"({"remaining_fraction":1,"reset_time":true,"reset_in_seconds":90})",
       kNow.addingTimeInterval(90), B::relative},
      {"object falls through", R"({"remaining_fraction":1,"reset_time":{"at":1},"reset_in_seconds":90})",
       kNow.addingTimeInterval(90), B::relative},
      {"zero falls through", R"({"remaining_fraction":1,"reset_time":0,"reset_in_seconds":90})",
       kNow.addingTimeInterval(90), B::relative},
      {"the epoch itself falls through", R"({"remaining_fraction":1,"reset_time":"1970-01-01T00:00:00Z"})",
       std::nullopt, std::nullopt},
      {"unparsable text, nothing else", R"({"remaining_fraction":1,"reset_time":"next Tuesday"})", std::nullopt,
       std::nullopt},
      {"zero seconds is now", R"({"remaining_fraction":1,"reset_in_seconds":0})", kNow, B::relative},
      {"negative seconds", R"({"remaining_fraction":1,"reset_in_seconds":-1})", std::nullopt, std::nullopt},
      {"reset only", R"({"reset_in_seconds":60})", kNow.addingTimeInterval(60), B::relative},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = single(c.entry);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->resetsAt, c.at);
    EXPECT_EQ(item->resetBasis, c.basis);
  }
  auto resetOnly = single(R"({"reset_in_seconds":60})");
  ASSERT_TRUE(resetOnly);
  EXPECT_FALSE(resetOnly->remaining);
  EXPECT_FALSE(single(R"({"reset_time":"soon"})")) << "neither a value nor a reset";
  EXPECT_FALSE(single(R"({"remaining_fraction":"0.5"})")) << "a number in a text fails the document";
}

// The window text, when present, replaces the identifier completely, even when it is empty;
// otherwise the identifier is searched. Matching ignores case and looks for weekly marks first,
// then five-hour, then daily, so weekly-5h gives seven_day and daily 5h gives five_hour. Without a
// match the key is default and there is no duration.
TEST_F(AntigravityStatusLineTest, WindowTable) {
  struct Case {
    const char* name;
    std::string id;
    std::optional<std::string> window;
    std::string key;
    std::optional<std::int64_t> minutes;
  };
  const Case cases[] = {
      {"identifier five-hour", "gemini-5h", std::nullopt, "five_hour", 300},
      {"identifier weekly", "3p-weekly", std::nullopt, "seven_day", 10080},
      {"window text wins", "gemini-5h", "Weekly", "seven_day", 10080},
      {"7d", "x", "7d rolling", "seven_day", 10080},
      {"seven_day", "x", "SEVEN_DAY", "seven_day", 10080},
      {"weekly before 5h", "x", "weekly-5h", "seven_day", 10080},
      {"five_hour", "x", "five_hour", "five_hour", 300},
      {"5h before daily", "x", "daily 5h", "five_hour", 300},
      {"daily", "x", "Daily", "daily", 1440},
      {"24h", "x", "last 24h", "daily", 1440},
      {"nothing matches", "gemini-pro", std::nullopt, "default", std::nullopt},
      {"empty window does not fall back", "gemini-5h", "", "default", std::nullopt},
      {"empty identifier", "", std::nullopt, "default", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string entry = R"({"remaining_fraction":0.5)";
    if (c.window) entry += R"(,"window":")" + *c.window + "\"";
    auto item = single(entry + "}", c.id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->bucketId, c.id);
    EXPECT_EQ(item->bucketLabel, c.id);
    EXPECT_EQ(item->windowKey, c.key);
    EXPECT_EQ(item->windowDurationMinutes, c.minutes);
  }
}

// Sorting compares the composed form, yet each item keeps its identifier as the document spelled
// it. Byte order would put e plus U+0301 plus x before U+00E9, since e is 0x65; composed, both
// start with U+00E9 and the shorter one comes first.
TEST_F(AntigravityStatusLineTest, ItemsInIdentifierOrderWhateverTheDocumentOrder) {
  auto envelope =
      parse(R"({"quota":{"b":{"remaining_fraction":1},"\u00e9":{"remaining_fraction":1},"A":{"remaining_fraction":1},)"
            R"("a":{"remaining_fraction":1},"":{"remaining_fraction":1},"e\u0301x":{"remaining_fraction":1}}})");
  ASSERT_TRUE(envelope);
  std::vector<std::string> ids;
  for (const auto& item : envelope->items) ids.push_back(item.bucketId);
  // By scalar values of the composed texts: "é" (U+00E9) before "éx".
  const std::vector<std::string> expected = {"", "A", "a", "b", "\u00e9", "e\u0301x"};
  EXPECT_EQ(ids, expected);
}

TEST_F(AntigravityStatusLineTest, AccountFields) {
  const std::string quota = R"("quota":{"a":{"remaining_fraction":1}})";
  auto trimmed = parse("{" + quota + R"(,"email":" \n p@example.com\t"})");
  auto bare = parse("{" + quota + R"(,"email":"p@example.com"})");
  ASSERT_TRUE(trimmed && bare);
  // Both parses use the fixture's one key directory, so equal fingerprints show that the
  // surrounding whitespace has no effect on the hash.
  EXPECT_EQ(trimmed->accountFingerprint, bare->accountFingerprint);
  EXPECT_EQ(trimmed->accountSyncFingerprint, bare->accountSyncFingerprint);
  EXPECT_TRUE(startsWith(*bare->accountFingerprint, "hmac-v1:"));
  EXPECT_TRUE(startsWith(*bare->accountSyncFingerprint, "sync-v1:"));

  // Blank, null and absent are the same for the address and the plan: no fingerprint and no label,
  // but the envelope is still made.
  for (const char* extra : {R"(,"email":"  ","plan_tier":" ")", R"(,"email":null,"plan_tier":null)", ""}) {
    SCOPED_TRACE(extra);
    auto envelope = parse("{" + quota + extra + "}");
    ASSERT_TRUE(envelope);
    EXPECT_FALSE(envelope->accountFingerprint);
    EXPECT_FALSE(envelope->accountSyncFingerprint);
    EXPECT_FALSE(envelope->planLabel);
  }
  auto plan = parse("{" + quota + R"(,"plan_tier":"g1-ultra-tier"})");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->planLabel, "g1-ultra-tier") << "not mapped to another name";
  EXPECT_FALSE(parse("{" + quota + R"(,"email":42})")) << "wrong type fails the document";
}

// What Tessgate takes from one parse: the address it keeps for the account, and the same envelope
// as `parseAntigravity` gives.
TEST_F(AntigravityStatusLineTest, UpdateGivesTheAddressBesideTheEnvelope) {
  const std::string quota = R"("quota":{"a":{"remaining_fraction":1}})";
  struct Case {
    const char* name;
    std::string doc;
    bool parsed;
    std::optional<std::string> email;
    bool envelope;
  };
  // The parsed flag tells whether the document could be read at all, the envelope flag whether it
  // had a usable limit. An address survives without limits, so an update can carry an email and no
  // envelope; an address of the wrong type loses both.
  const Case cases[] = {
      {"address and limits", "{" + quota + R"(,"email":" \n P@example.com\t"})", true, "P@example.com", true},
      {"limits without an address", "{" + quota + "}", true, std::nullopt, true},
      {"blank address", "{" + quota + R"(,"email":"  "})", true, std::nullopt, true},
      {"an address without usable limits", R"({"quota":{"a":{"disabled":true}},"email":"p@example.com"})", true,
       "p@example.com", false},
      {"an address without limits", R"({"email":"p@example.com"})", true, "p@example.com", false},
      {"address of the wrong type", "{" + quota + R"(,"email":42})", false, std::nullopt, false},
      {"not JSON", "email=p@example.com", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto update = parseAntigravityUpdate(c.doc, kNow, std::string("google-1"), keys.path());
    ASSERT_EQ(update.has_value(), c.parsed);
    if (!update) continue;
    EXPECT_EQ(update->email, c.email);
    ASSERT_EQ(update->envelope.has_value(), c.envelope);
    if (!update->envelope) continue;
    auto alone = parse(c.doc, std::string("google-1"));
    ASSERT_TRUE(alone);
    // eventId differs from parse to parse, so it is copied over before the whole envelopes are
    // compared.
    alone->eventId = update->envelope->eventId;
    EXPECT_EQ(*update->envelope, *alone);
  }
}

TEST_F(AntigravityStatusLineTest, UsageReportBuilderCarriesNoFingerprints) {
  std::map<std::string, AntigravityQuotaEntry> quota;
  // operator[] creates each entry with its defaults, so only one field has to be set. The map
  // sorts 3p-5h before gemini-weekly, which is the order the items have.
  quota["gemini-weekly"].remainingFraction = 0.4;
  quota["3p-5h"].resetInSeconds = 120;
  auto envelope = antigravityEnvelope(quota, std::nullopt, std::nullopt, kNow, std::nullopt, std::nullopt);
  ASSERT_TRUE(envelope);
  ASSERT_EQ(envelope->items.size(), 2u);
  EXPECT_EQ(envelope->items[0].bucketId, "3p-5h");
  EXPECT_FALSE(envelope->accountFingerprint || envelope->accountSyncFingerprint || envelope->accountKey);

  quota.clear();
  quota["x"].disabled = true;
  EXPECT_FALSE(antigravityEnvelope(quota, std::nullopt, std::nullopt, kNow, std::nullopt, std::nullopt));

  auto entry = json::decode<AntigravityQuotaEntry>(R"({"reset_time":null,"window":"Weekly","disabled":false})");
  ASSERT_TRUE(entry.ok());
  EXPECT_FALSE(entry->resetTime);
  EXPECT_EQ(entry->window, "Weekly");
  // An array is no usable time, but decoding keeps it as JSONValue::other() and succeeds, so an
  // unusable reset_time can fall through to reset_in_seconds without refusing the document.
  auto other = json::decode<AntigravityQuotaEntry>(R"({"reset_time":[1,2]})");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->resetTime, JSONValue::other());
}

TEST(StatusLinePayloadsDedupTest, ExampleGivesItsKeyExactly) {
  BridgeInboxEnvelope envelope;
  envelope.eventId = makeUUIDString();
  envelope.provider = BridgeProvider::claude;
  envelope.observedAt = kNow;
  envelope.items.push_back({"plan-all-models", std::nullopt, "five_hour", 300, percent(58), std::nullopt, Date(600),
                            BridgeResetBasis::absolute});
  // The first six lines are the provider, account key, fingerprint, plan label, configuration
  // digest and sync fingerprint, with - for an absent one; then comes one line per item with
  // bucket, window, remaining, status and reset. The eventId set above does not appear.
  EXPECT_EQ(dedupText(envelope), "claude\n-\n-\n-\n-\n-\nplan-all-models|five_hour|percent:58.0000:%||abs:600");
  EXPECT_EQ(dedupKey(envelope), "e1476b59cee077fbe322c8de1d90d49244c443fa870be7d7c1436065a747a8b7");
}

TEST(StatusLinePayloadsDedupTest, TextOfEveryFieldKind) {
  BridgeInboxEnvelope envelope;
  envelope.provider = BridgeProvider::antigravity;
  envelope.accountKey = "k";
  envelope.accountFingerprint = "f";
  envelope.planLabel = "p";
  envelope.configDirHash = "c";
  envelope.accountSyncFingerprint = "s";
  // Date(-89.5) is relative and counts in minutes: -89.5 / 60 is about -1.49, which rounds to -1.
  // Date(-0.5) is absolute and counts in seconds, and it gives -1, not 0.
  envelope.items = {
      {"a", "label", "daily", 1440, BridgeRemainingValue{BridgeRemainingKind::amount, 2.25, std::nullopt}, "ok",
       Date(-89.5), BridgeResetBasis::relative},
      {"b", std::nullopt, "default", std::nullopt, std::nullopt, std::nullopt, Date(1e300), std::nullopt},
      {"c", std::nullopt, "default", std::nullopt, percent(1.0 / 3), std::nullopt, Date(-0.5),
       BridgeResetBasis::absolute},
  };
  // An absent remaining value is written nil, an absent unit or status leaves its place empty, and
  // a date without a basis is written as abs. 1e300 is too large for a built-in integer and comes
  // out in exponent form. Values have four decimals, so a third gives 0.3333.
  EXPECT_EQ(dedupText(envelope),
            "antigravity\nk\nf\np\nc\ns\n"
            "a|daily|amount:2.2500:|ok|rel:-1\n"
            "b|default|nil||abs:1e+300\n"
            "c|default|percent:0.3333:%||abs:-1");
}

TEST(StatusLinePayloadsDedupTest, KeyDependsOnContentOnly) {
  const std::string doc = claudeWith(R"({"five_hour":{"used_percentage":42,"resets_at":1767240000}})");
  auto first = parseClaude(doc, kNow, std::nullopt, std::nullopt, std::nullopt);
  // Thirty seconds later and with a new eventId, the same document must give the same key, or a
  // status line sent again could not be recognised as a repeat.
  auto later = parseClaude(doc, kNow.addingTimeInterval(30), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(first && later);
  EXPECT_NE(first->eventId, later->eventId);
  EXPECT_EQ(dedupKey(*first), dedupKey(*later));
  EXPECT_EQ(dedupKey(*first).size(), 64u);

  // Relative resets count to the minute: 10:00:20 and 10:00:29 after the observation round alike.
  TempDir keys;
  auto relative = [&](Date observedAt, int seconds) {
    auto doc2 = R"({"quota":{"a":{"remaining_fraction":0.5,"reset_in_seconds":)" + std::to_string(seconds) + "}}}";
    return dedupKey(*parseAntigravity(doc2, observedAt, std::nullopt, keys.path()));
  };
  // kNow plus 600 seconds is exactly minute 29453770 since 1970, and nine seconds later it is
  // 29453770.15, which rounds to the same minute. 660 seconds lead to minute 29453771.
  EXPECT_EQ(relative(kNow, 600), relative(kNow.addingTimeInterval(9), 600));
  EXPECT_NE(relative(kNow, 600), relative(kNow, 660));

  BridgeInboxEnvelope base = *first;
  const std::string baseKey = dedupKey(base);
  struct Change {
    const char* name;
    std::function<void(BridgeInboxEnvelope&)> apply;
    bool changesKey;
  };
  // The used share 42 leaves 58, written 58.0000. Adding 0.0001 makes 58.0001 and another key;
  // adding 0.00001 still prints 58.0000. An absolute reset is rounded to whole seconds, so 0.4
  // more is lost and 1 more is seen.
  const Change changes[] = {
      {"remaining at the fourth decimal", [](auto& e) { e.items[0].remaining->value += 0.0001; }, true},
      {"remaining below the fourth decimal", [](auto& e) { e.items[0].remaining->value += 0.00001; }, false},
      {"unit", [](auto& e) { e.items[0].remaining->unit = "pct"; }, true},
      {"absolute reset by a second", [](auto& e) { e.items[0].resetsAt = e.items[0].resetsAt->addingTimeInterval(1); },
       true},
      {"absolute reset by 0.4 s", [](auto& e) { e.items[0].resetsAt = e.items[0].resetsAt->addingTimeInterval(0.4); },
       false},
      {"account key", [](auto& e) { e.accountKey = "x"; }, true},
      {"fingerprint", [](auto& e) { e.accountFingerprint = "x"; }, true},
      {"sync fingerprint", [](auto& e) { e.accountSyncFingerprint = "x"; }, true},
      {"configuration digest", [](auto& e) { e.configDirHash = "x"; }, true},
      {"provider status", [](auto& e) { e.items[0].providerStatus = "x"; }, true},
      {"provider", [](auto& e) { e.provider = BridgeProvider::antigravity; }, true},
      {"bucket label", [](auto& e) { e.items[0].bucketLabel = "x"; }, false},
      {"duration", [](auto& e) { e.items[0].windowDurationMinutes = 1; }, false},
      {"schema version", [](auto& e) { e.schemaVersion = 2; }, false},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    // A new copy each time keeps the changes from adding up.
    BridgeInboxEnvelope changed = base;
    c.apply(changed);
    EXPECT_EQ(dedupKey(changed) != baseKey, c.changesKey);
  }
}

// Seeded truncations and byte flips of the fixtures: every outcome is an envelope that keeps the
// parser's promises or a refusal; nothing crashes, hangs or throws.
TEST(StatusLinePayloadsFuzzTest, MutatedFixturesNeverBreakTheParsers) {
  TempDir keys;
  std::mt19937 random(20260101);
  // An ASSERT in the lambda ends only that call, so the test goes on with the next document.
  auto checkEnvelope = [](const BridgeInboxEnvelope& envelope) {
    ASSERT_FALSE(envelope.items.empty());
    for (const auto& item : envelope.items) {
      if (item.remaining) {
        ASSERT_TRUE(std::isfinite(item.remaining->value));
        ASSERT_GE(item.remaining->value, 0);
        if (item.remaining->kind == BridgeRemainingKind::percent) {
          ASSERT_LE(item.remaining->value, 100);
        }
      }
      if (item.resetsAt) {
        ASSERT_TRUE(item.resetsAt->isFinite());
      }
    }
    ASSERT_EQ(dedupKey(envelope).size(), 64u);
    ASSERT_TRUE(json::encode(envelope).ok());
  };
  const std::string fixtures[] = {kClaudeDocument, kAntigravityDocument};
  int envelopes = 0;
  for (const auto& fixture : fixtures) {
    // Cutting runs from the empty text to the whole fixture, hence <=. Both fixtures end with
    // their closing brace, so just the last, uncut round is a complete JSON object.
    for (std::size_t cut = 0; cut <= fixture.size(); ++cut) {
      const std::string truncated = fixture.substr(0, cut);
      (void)claudeSessionID(truncated);
      if (auto e = parseClaude(truncated, kNow, std::nullopt, std::nullopt, std::nullopt)) checkEnvelope(*e);
      if (auto e = parseAntigravity(truncated, kNow, std::nullopt, keys.path())) checkEnvelope(*e);
    }
    // Each round starts from the intact fixture and makes one to four changes; a change flips a
    // bit, writes a character common in JSON syntax and numbers, or removes up to eight bytes.
    for (int round = 0; round < 1500; ++round) {
      std::string mutated = fixture;
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips; ++i) {
        const std::size_t at = random() % mutated.size();
        switch (random() % 3) {
          case 0:
            mutated[at] = static_cast<char>(mutated[at] ^ (1 << (random() % 8)));
            break;
          case 1:
            // The literal has 20 characters besides its NUL: ten digits and ten others. The
            // modulus has to follow when it is edited.
            mutated[at] = "0123456789-.e\"{}[],:"[random() % 20];
            break;
          default:
            mutated.erase(at, 1 + random() % 8);
            break;
        }
        // An empty text would make the next random() % mutated.size() divide by zero.
        if (mutated.empty()) mutated = "{";
      }
      (void)claudeSessionID(mutated);
      if (auto e = parseClaude(mutated, kNow, std::nullopt, std::nullopt, std::nullopt)) {
        checkEnvelope(*e);
        ++envelopes;
      }
      if (auto e = parseAntigravity(mutated, kNow, std::nullopt, keys.path())) {
        checkEnvelope(*e);
        ++envelopes;
      }
    }
  }
  // Only envelopes from the mutation rounds are counted. Without this bound the test could pass
  // while all mutated documents were refused and checkEnvelope saw none of them.
  EXPECT_GT(envelopes, 50) << "the mutations should leave many documents usable";
}

}  // namespace
}  // namespace status_line_payloads_test
}  // namespace brelt
