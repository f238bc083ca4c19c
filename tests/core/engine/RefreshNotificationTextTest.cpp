/*
 * Checks the English and Korean wording of notifications about refreshes, failures and usage
 * alerts. Error codes are looked up in one place, and the refresh summary and the automatic-check
 * message embed the result, falling back to a general sentence that quotes an unknown code. Alert
 * messages are built from a candidate and an explicit current time, so the remaining time in the
 * text is predictable. The equality of refresh outcomes is tested at the end.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixtures.h"
#include "core/engine/RefreshNotificationText.h"

namespace brelt {
namespace refresh_notification_text_test {
namespace {

using namespace fixtures;
using Message = RefreshNotificationText::Message;
constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;

TEST(RefreshNotificationTextTest, FailureTextsInBothLanguages) {
  struct Case {
    const char* code;
    const char* en;
    const char* ko;
  };
  // Some codes are matched whole and others by their ending. A usage ending such as _usage_exit
  // works after any provider name, after an invented one like anything_usage_format, and with
  // nothing before it. Not all entries are failures: an adopted sync key and a repaired status
  // line are reported through the same lookup.
  const Case cases[] = {
      {"codex_not_installed", "Codex CLI was not found", "Codex CLI를 찾지 못했습니다"},
      {"codex_logged_out", "Sign in to Codex", "Codex 로그인이 필요합니다"},
      {"codex_non_subscription", "Sign in with a subscription account", "구독 계정으로 로그인해야 합니다"},
      {"codex_rate_limited", "Too many requests; try again shortly", "요청이 잦아 잠시 거절됐습니다"},
      {"codex_timeout", "The request timed out", "응답 시간이 초과됐습니다"},
      {"codex_connection_failed", "Could not connect to the Codex app server", "Codex 앱 서버에 연결하지 못했습니다"},
      {"codex_account_mismatch", "The signed-in account differs from the selected profile",
       "선택한 프로필과 로그인한 계정이 다릅니다"},
      {"claude_account_mismatch", "The signed-in account differs from the selected profile",
       "선택한 프로필과 로그인한 계정이 다릅니다"},
      {"codex_untrusted_oauth_url", "Blocked an OpenAI OAuth URL that is not allowed",
       "허용되지 않은 OpenAI OAuth URL이 차단됐습니다"},
      {"antigravity_profile_ambiguous", "Several Google profiles exist, so the account could not be told apart",
       "Google 프로필이 여러 개라 계정을 구분하지 못했습니다"},
      {"device_sync_failed", "Device sync failed", "기기 간 동기화에 실패했습니다"},
      {"device_sync_key_adopted", "Adopted the shared sync key from another device",
       "다른 기기의 동기화 키를 받아 적용했습니다"},
      {"claude_usage_spent_tokens", "The CLI spent tokens reading usage, so automatic checks stopped",
       "CLI가 사용량 조회 중 토큰을 소모해 자동 조회를 중지했습니다"},
      {"antigravity_usage_timeout", "The request timed out", "응답 시간이 초과됐습니다"},
      {"claude_usage_launch", "Could not launch the CLI", "CLI를 실행하지 못했습니다"},
      {"antigravity_usage_exit", "The CLI exited with an error", "CLI가 오류로 끝났습니다"},
      {"claude_usage_output", "Could not read the CLI's response", "CLI 응답을 읽지 못했습니다"},
      {"anything_usage_format", "Could not read the CLI's response", "CLI 응답을 읽지 못했습니다"},
      {"codex_usage_storage", "Could not save the received values", "받은 값을 저장하지 못했습니다"},
      {"claude_statusline_repaired", "Pointed the status line command at this app's helper and data folder",
       "상태 표시줄 명령을 이 앱의 도우미와 데이터 폴더로 고쳤습니다"},
      {"antigravity_statusline_repair_failed", "Could not fix the status line command. Check the CLI settings file",
       "상태 표시줄 명령을 고치지 못했습니다. CLI 설정 파일을 확인하세요"},
      {"_usage_exit", "The CLI exited with an error", "CLI가 오류로 끝났습니다"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(RefreshNotificationText::failureMessage(c.code, en), c.en);
    EXPECT_EQ(RefreshNotificationText::failureMessage(c.code, ko), c.ko);
    // For a known code the fallback variant returns the plain text, without adding the code in
    // brackets.
    EXPECT_EQ(RefreshNotificationText::failureMessageOrFallback(c.code, en), c.en);
  }
}

TEST(RefreshNotificationTextTest, UnknownCodesFallBackWithTheCode) {
  struct Case {
    const char* name;
    const char* code;
  };
  // These sit close to known codes. Lower case is required, and claude_usage_exit_now contains a
  // known ending but does not finish with it. An empty code is unknown as well and leaves empty
  // brackets in the text.
  const Case cases[] = {
      {"unknown", "claude_weird"},
      {"exact codes are case-sensitive", "CODEX_TIMEOUT"},
      {"an ending must end the code", "claude_usage_exit_now"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The absent result lets a caller tell an unknown code from a known one; the fallback below
    // hides that difference.
    EXPECT_EQ(RefreshNotificationText::failureMessage(c.code, en), std::nullopt);
    EXPECT_EQ(RefreshNotificationText::failureMessageOrFallback(c.code, en),
              std::string("Could not read the usage (") + c.code + ")");
    EXPECT_EQ(RefreshNotificationText::failureMessageOrFallback(c.code, ko),
              std::string("조회하지 못했습니다 (") + c.code + ")");
  }
}

TEST(RefreshNotificationTextTest, RefreshSummaries) {
  using Results = std::vector<std::pair<AIProvider, RefreshOutcome>>;
  struct Case {
    const char* name;
    // A list and not a map, because the lines of the message follow the order given: in the case
    // with two failures google comes before openai.
    Results results;
    UsageValueBasis basis;
    Message en;
    Message ko;
  };
  // A single provider is named in the title; with several, the title gives the number of failures
  // or says that all were refreshed. A skip does not count as a failure, and its reason is shown
  // as given, in the same words in both languages. The figure is already in the chosen basis and
  // is only rounded, not converted: 57.5 with the used basis reads 58% used, and 0.4 reads 0%. An
  // empty list counts as all refreshed and has an empty body.
  const Case cases[] = {
      {"one provider without a figure",
       {{AIProvider::anthropic, RefreshOutcome::updated(std::nullopt)}},
       UsageValueBasis::remaining,
       {"Claude refreshed", "Claude no figure received"},
       {"Claude 새로고침 완료", "Claude 받은 수치 없음"}},
      {"one provider failed",
       {{AIProvider::openai, RefreshOutcome::failed("codex_rate_limited")}},
       UsageValueBasis::remaining,
       {"ChatGPT refresh failed", "ChatGPT: Too many requests; try again shortly"},
       {"ChatGPT 새로고침 실패", "ChatGPT: 요청이 잦아 잠시 거절됐습니다"}},
      {"one provider skipped is no failure",
       {{AIProvider::google, RefreshOutcome::skipped("Turned off")}},
       UsageValueBasis::remaining,
       {"Gemini refreshed", "Gemini: Turned off"},
       {"Gemini 새로고침 완료", "Gemini: Turned off"}},
      {"three, one failed and one skipped",
       {{AIProvider::openai, RefreshOutcome::updated(42)},
        {AIProvider::anthropic, RefreshOutcome::failed("claude_usage_exit")},
        {AIProvider::google, RefreshOutcome::skipped("Sign in first")}},
       UsageValueBasis::remaining,
       {"1 service failed to refresh", "ChatGPT 42% left\nClaude: The CLI exited with an error\nGemini: Sign in first"},
       {"새로고침 중 1개 서비스 실패", "ChatGPT 잔여 42%\nClaude: CLI가 오류로 끝났습니다\nGemini: Sign in first"}},
      {"three, two failed",
       {{AIProvider::google, RefreshOutcome::failed("odd_code")},
        {AIProvider::openai, RefreshOutcome::failed("codex_timeout")},
        {AIProvider::anthropic, RefreshOutcome::updated(57.5)}},
       UsageValueBasis::used,
       {"2 services failed to refresh",
        "Gemini: Could not read the usage (odd_code)\nChatGPT: The request timed out\nClaude 58% used"},
       {"새로고침 중 2개 서비스 실패",
        "Gemini: 조회하지 못했습니다 (odd_code)\nChatGPT: 응답 시간이 초과됐습니다\nClaude 사용 58%"}},
      {"two, all refreshed",
       {{AIProvider::openai, RefreshOutcome::updated(0.4)}, {AIProvider::google, RefreshOutcome::updated(100)}},
       UsageValueBasis::remaining,
       {"All refreshed", "ChatGPT 0% left\nGemini 100% left"},
       {"전체 새로고침 완료", "ChatGPT 잔여 0%\nGemini 잔여 100%"}},
      {"empty list", {}, UsageValueBasis::remaining, {"All refreshed", ""}, {"전체 새로고침 완료", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Title and body are compared together, so the line breaks between providers are checked too.
    EXPECT_EQ(RefreshNotificationText::refreshSummaryMessage(c.results, c.basis, en), c.en);
    EXPECT_EQ(RefreshNotificationText::refreshSummaryMessage(c.results, c.basis, ko), c.ko);
  }
}

TEST(RefreshNotificationTextTest, SyncFailure) {
  // The failure text has no full stop of its own; the message adds one before the sentence about
  // the values kept.
  EXPECT_EQ(RefreshNotificationText::syncFailureMessage(AIProvider::anthropic, "claude_usage_exit", en),
            (Message{"Claude automatic check failed",
                     "The CLI exited with an error. Brelt keeps showing the values it received before."}));
  EXPECT_EQ(RefreshNotificationText::syncFailureMessage(AIProvider::anthropic, "claude_usage_exit", ko),
            (Message{"Claude 자동 조회 실패", "CLI가 오류로 끝났습니다. 이전에 받은 값을 계속 표시합니다."}));
  // An unknown code goes through the same fallback as in a summary, so the user can still read the
  // code.
  EXPECT_EQ(RefreshNotificationText::syncFailureMessage(AIProvider::openai, "strange", en).body,
            "Could not read the usage (strange). Brelt keeps showing the values it received before.");
  EXPECT_EQ(RefreshNotificationText::syncFailureMessage(AIProvider::google, "strange", ko),
            (Message{"Gemini 자동 조회 실패", "조회하지 못했습니다 (strange). 이전에 받은 값을 계속 표시합니다."}));
}

// A failed limit read and a failed pass of sync between machines are told apart by their names
// in both languages: the one is a check, the other device sync, and neither takes the other's word.
TEST(RefreshNotificationTextTest, LimitReadAndDeviceSyncFailuresAreNamedApart) {
  struct Case {
    ResolvedAppLanguage language;
    const char* checkWord;
    const char* syncWord;
  };
  for (const Case& c : {Case{en, "check", "sync"}, Case{ko, "조회", "동기화"}}) {
    // The two texts come from different functions: this one is the title for a failed automatic
    // check, the next is the looked-up text of an ordinary error code.
    const std::string readFailure =
        RefreshNotificationText::syncFailureMessage(AIProvider::anthropic, "claude_usage_exit", c.language).title;
    const std::string deviceFailure = RefreshNotificationText::failureMessage("device_sync_failed", c.language).value();
    // The search is case-sensitive and looks for a part of a word, so the words in the table must
    // be written as they stand in the middle of a sentence.
    EXPECT_NE(readFailure.find(c.checkWord), std::string::npos) << readFailure;
    EXPECT_EQ(readFailure.find(c.syncWord), std::string::npos) << readFailure;
    EXPECT_NE(deviceFailure.find(c.syncWord), std::string::npos) << deviceFailure;
    EXPECT_EQ(deviceFailure.find(c.checkWord), std::string::npos) << deviceFailure;
  }
  // The earlier code is not one of today's: log entries stored under it are read under today's.
  EXPECT_EQ(RefreshNotificationText::failureMessage("icloud_sync_failed", en), std::nullopt);
}

// Both candidate types take the same nine values in the same order, so one template builds either.
// The used share is derived from the remaining one, and a negative resetIn gives a reset that has
// already passed.
template <class Candidate>
Candidate candidate(AIProvider provider, std::string bucketId, std::string windowKey,
                    std::optional<std::int64_t> duration, double remaining, double resetIn) {
  return Candidate{"key",    provider,  accountOf(provider), std::move(bucketId), std::move(windowKey),
                   duration, remaining, 100 - remaining,     Date(kNow + resetIn)};
}

TEST(RefreshNotificationTextTest, UnderuseAlerts) {
  struct Case {
    const char* name;
    UnderuseAlertCandidate candidate;
    Message en;
    Message ko;
  };
  // Remaining and used are rounded separately with halves going up, so 49.5 and 50.5 read as 50%
  // and 51% and add up to 101. Of the time left the two largest units are shown: 5400 s is 1h 30m
  // and 90000 s is 1d 1h. A reset in the past reads as soon. A google bucket with a caption puts
  // it before the window, and one without shows the window label, which for window_90m comes from
  // the key because no duration is given.
  const Case cases[] = {
      {"five-hour window, halves round up",
       candidate<UnderuseAlertCandidate>(AIProvider::anthropic, "plan-all-models", "five_hour", 300, 49.5, 5400),
       {"Claude 5h resets soon", "1h 30m until it resets, and 50% is left (51% used). Use it before it expires."},
       {"Claude 5시간 초기화 임박",
        "초기화까지 1시간 30분 남았는데 잔여 50% (사용 51%)입니다. 만료 전에 활용해 보세요."}},
      {"reset already passed",
       candidate<UnderuseAlertCandidate>(AIProvider::openai, "codex", "seven_day", 10080, 49.4, -30),
       {"ChatGPT Weekly resets soon", "It resets soon, and 49% is left (51% used). Use it before it expires."},
       {"ChatGPT 주간 초기화 임박", "초기화까지 곧 남았는데 잔여 49% (사용 51%)입니다. 만료 전에 활용해 보세요."}},
      {"Google bucket with a caption",
       candidate<UnderuseAlertCandidate>(AIProvider::google, "3p-5h", "five_hour", 300, 80, 600),
       {"Gemini Claude·GPT · 5h resets soon",
        "10m until it resets, and 80% is left (20% used). Use it before it expires."},
       {"Gemini Claude·GPT · 5시간 초기화 임박",
        "초기화까지 10분 남았는데 잔여 80% (사용 20%)입니다. 만료 전에 활용해 보세요."}},
      {"Google bucket without a caption uses the window label",
       candidate<UnderuseAlertCandidate>(AIProvider::google, "antigravity-default", "window_90m", std::nullopt, 60,
                                         90000),
       {"Gemini 90m resets soon", "1d 1h until it resets, and 60% is left (40% used). Use it before it expires."},
       {"Gemini 90분 초기화 임박",
        "초기화까지 1일 1시간 남았는데 잔여 60% (사용 40%)입니다. 만료 전에 활용해 보세요."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The current time is passed in and equals the base of resetIn, so the time left in the text
    // is exactly the offset from the table.
    EXPECT_EQ(RefreshNotificationText::underuseAlertMessage(c.candidate, Date(kNow), en), c.en);
    EXPECT_EQ(RefreshNotificationText::underuseAlertMessage(c.candidate, Date(kNow), ko), c.ko);
  }
}

TEST(RefreshNotificationTextTest, OveruseAlerts) {
  struct Case {
    const char* name;
    OveruseAlertCandidate candidate;
    Message en;
    Message ko;
  };
  // The used share leads here and the remaining one is in brackets, the reverse of the underuse
  // text. 3 * 86400 + 7200 s reads 3d 2h. Half a second is too short to show as a duration, so the
  // text speaks of time in general; 95.5 and 4.5 round up to 96 and 5.
  const Case cases[] = {
      {"weekly Gemini group",
       candidate<OveruseAlertCandidate>(AIProvider::google, "gemini-weekly", "seven_day", 10080, 20, 3 * 86400 + 7200),
       {"Gemini Weekly usage is climbing fast",
        "80% is already used with 3d 2h still to go before it resets (20% left). Consider slowing down."},
       {"Gemini 주간 사용량 급증",
        "초기화까지 3일 2시간 남았는데 이미 80% 사용했습니다 (잔여 20%). 사용 속도를 조절해 보세요."}},
      {"no time left to count",
       candidate<OveruseAlertCandidate>(AIProvider::anthropic, "plan-all-models", "five_hour", 300, 4.5, 0.5),
       {"Claude 5h usage is climbing fast",
        "96% is already used with time still to go before it resets (5% left). Consider slowing down."},
       {"Claude 5시간 사용량 급증",
        "초기화까지 여유 시간 남았는데 이미 96% 사용했습니다 (잔여 5%). 사용 속도를 조절해 보세요."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The candidate of this alert is a separate type from the underuse one, so the two messages
    // cannot be mixed up by passing the wrong candidate.
    EXPECT_EQ(RefreshNotificationText::overuseAlertMessage(c.candidate, Date(kNow), en), c.en);
    EXPECT_EQ(RefreshNotificationText::overuseAlertMessage(c.candidate, Date(kNow), ko), c.ko);
  }
}

TEST(RefreshOutcomeTest, EqualityComparesFiguresNumerically) {
  struct Case {
    const char* name;
    RefreshOutcome a;
    RefreshOutcome b;
    bool equal;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Figures compare as numbers, so an outcome holding not-a-number is unequal even to a copy of
  // itself, and a search for an equal one will not find it. An absent figure differs from 0, since
  // nothing received is not the same as nothing left. The kind counts as well: failed and skipped
  // differ even with the same text.
  const Case cases[] = {
      {"both absent", RefreshOutcome::updated(std::nullopt), RefreshOutcome::updated(std::nullopt), true},
      {"equal numbers", RefreshOutcome::updated(42), RefreshOutcome::updated(42.0), true},
      {"absent and present", RefreshOutcome::updated(std::nullopt), RefreshOutcome::updated(0), false},
      {"not a number equals nothing", RefreshOutcome::updated(nan), RefreshOutcome::updated(nan), false},
      {"same code", RefreshOutcome::failed("x"), RefreshOutcome::failed("x"), true},
      {"a code is no reason", RefreshOutcome::failed("x"), RefreshOutcome::skipped("x"), false},
      {"different reasons", RefreshOutcome::skipped("x"), RefreshOutcome::skipped("y"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result of the comparison is checked against a flag, so one table covers both equal and
    // unequal pairs.
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

}  // namespace
}  // namespace refresh_notification_text_test
}  // namespace brelt
