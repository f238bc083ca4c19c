/*
 * Builds the title and body of refresh and alert notifications from outcomes, failure codes and
 * alert candidates. Failure codes are looked up in two constant tables, first by whole code and
 * then by ending; the refresh summary and the automatic-check message both take their wording from
 * that lookup and quote the raw code when it finds nothing. The two alert messages share one step
 * that turns a candidate into display strings, then place these in a sentence per language. No
 * state is kept between calls.
 */
#include "core/engine/RefreshNotificationText.h"

#include <array>

#include "base/NumberFormat.h"
#include "base/Text.h"
#include "base/UsageTimeFormatter.h"
#include "core/engine/WindowDisplayTitle.h"

namespace brelt::RefreshNotificationText {
namespace {

// One table row. Whether `code` is a whole failure code or only its ending depends on the table
// that holds the row. The texts end without a full stop, because `syncFailureMessage` puts one
// after them.
struct FailureText {
  std::string_view code;
  std::string_view en;
  std::string_view ko;
};

// Wordings used by more than one row, so that the same problem reads the same whichever code
// reports it.
constexpr std::string_view kMismatchEn = "The signed-in account differs from the selected profile";
constexpr std::string_view kMismatchKo = "선택한 프로필과 로그인한 계정이 다릅니다";
constexpr std::string_view kTimeoutEn = "The request timed out";
constexpr std::string_view kTimeoutKo = "응답 시간이 초과됐습니다";
constexpr std::string_view kResponseEn = "Could not read the CLI's response";
constexpr std::string_view kResponseKo = "CLI 응답을 읽지 못했습니다";

// Compared with the whole code.
constexpr std::array<FailureText, 12> kExactCodes{{
    {"codex_not_installed", "Codex CLI was not found", "Codex CLI를 찾지 못했습니다"},
    {"codex_logged_out", "Sign in to Codex", "Codex 로그인이 필요합니다"},
    {"codex_non_subscription", "Sign in with a subscription account", "구독 계정으로 로그인해야 합니다"},
    {"codex_rate_limited", "Too many requests; try again shortly", "요청이 잦아 잠시 거절됐습니다"},
    {"codex_timeout", kTimeoutEn, kTimeoutKo},
    {"codex_connection_failed", "Could not connect to the Codex app server", "Codex 앱 서버에 연결하지 못했습니다"},
    {"codex_account_mismatch", kMismatchEn, kMismatchKo},
    {"claude_account_mismatch", kMismatchEn, kMismatchKo},
    {"codex_untrusted_oauth_url", "Blocked an OpenAI OAuth URL that is not allowed",
     "허용되지 않은 OpenAI OAuth URL이 차단됐습니다"},
    {"antigravity_profile_ambiguous", "Several Google profiles exist, so the account could not be told apart",
     "Google 프로필이 여러 개라 계정을 구분하지 못했습니다"},
    {"device_sync_failed", "Device sync failed", "기기 간 동기화에 실패했습니다"},
    {"device_sync_key_adopted", "Adopted the shared sync key from another device",
     "다른 기기의 동기화 키를 받아 적용했습니다"},
}};

// Compared with the end of the code, in this order; the provider word in front does not matter.
constexpr std::array<FailureText, 9> kCodeEndings{{
    {"_usage_spent_tokens", "The CLI spent tokens reading usage, so automatic checks stopped",
     "CLI가 사용량 조회 중 토큰을 소모해 자동 조회를 중지했습니다"},
    {"_usage_timeout", kTimeoutEn, kTimeoutKo},
    {"_usage_launch", "Could not launch the CLI", "CLI를 실행하지 못했습니다"},
    {"_usage_exit", "The CLI exited with an error", "CLI가 오류로 끝났습니다"},
    {"_usage_output", kResponseEn, kResponseKo},
    {"_usage_format", kResponseEn, kResponseKo},
    {"_usage_storage", "Could not save the received values", "받은 값을 저장하지 못했습니다"},
    {"_statusline_repaired", "Pointed the status line command at this app's helper and data folder",
     "상태 표시줄 명령을 이 앱의 도우미와 데이터 폴더로 고쳤습니다"},
    {"_statusline_repair_failed", "Could not fix the status line command. Check the CLI settings file",
     "상태 표시줄 명령을 고치지 못했습니다. CLI 설정 파일을 확인하세요"},
}};

// `text` takes the Korean wording first, while the row stores English first; swapping the two
// would still compile.
std::string chosen(const FailureText& row, ResolvedAppLanguage language) { return text(language, row.ko, row.en); }

// Candidates' percents are clamped by the evaluators; anything else shows as 0 rather than failing.
std::string wholePercent(double value) { return formatInteger(roundedToInt64(value).value_or(0)); }

std::string summaryLine(AIProvider provider, const RefreshOutcome& outcome, UsageValueBasis basis,
                        ResolvedAppLanguage language) {
  // Appended in place: GCC 12 at -O3 warns falsely (-Wrestrict) on `string + string&&`.
  std::string line = shortName(provider);
  // Only a received figure follows the name without a colon. `code()` and `reason()` read the same
  // stored string, so the case alone decides whether it is looked up as a code or shown as it is.
  switch (outcome.kind()) {
    case RefreshOutcome::Case::updated:
      if (const auto& percent = outcome.percent()) {
        line.append(" ").append(formatPercent(basis, *percent, language));
      } else {
        line.append(text(language, " 받은 수치 없음", " no figure received"));
      }
      return line;
    case RefreshOutcome::Case::failed:
      return line.append(": ").append(failureMessageOrFallback(outcome.code(), language));
    case RefreshOutcome::Case::skipped:
      return line.append(": ").append(outcome.reason());
  }
  return line;
}

// The pieces both alert texts are made of. `remaining` stays optional because each message has its
// own wording for a missing duration; the percents are whole numbers without the sign.
struct AlertParts {
  std::string name;
  std::string label;
  std::optional<std::string> remaining;
  std::string remainingPercent;
  std::string usedPercent;
};

// A template because the two candidate types are unrelated but have the same field names. The
// values are filled in by position: both percents are strings, so a changed order of fields would
// swap them without a compile error.
template <class Candidate>
AlertParts alertParts(const Candidate& c, Date now, ResolvedAppLanguage language) {
  return {shortName(c.provider),
          windowDisplayTitle(c.provider, c.bucketId, c.windowKey, c.windowDurationMinutes, language),
          UsageTimeFormatter::formatRemainingDuration(c.resetsAt, now, language), wholePercent(c.remainingPercent),
          wholePercent(c.usedPercent)};
}

}  // namespace

// For "claude_usage_exit" no exact row matches, and the ending "_usage_exit" then gives "The CLI
// exited with an error". "codex_timeout" is found in the first table; it would match no ending,
// since "_usage_timeout" is longer than its tail.
std::optional<std::string> failureMessage(std::string_view code, ResolvedAppLanguage language) {
  for (const FailureText& row : kExactCodes) {
    if (code == row.code) return chosen(row, language);
  }
  for (const FailureText& row : kCodeEndings) {
    // No ending in the table is itself the end of another, so at most one row can match; a new,
    // more general ending would have to go after the specific ones.
    if (endsWith(code, row.code)) return chosen(row, language);
  }
  return std::nullopt;
}

std::string failureMessageOrFallback(std::string_view code, ResolvedAppLanguage language) {
  if (auto message = failureMessage(code, language)) return *message;
  return text(language, "조회하지 못했습니다 (", "Could not read the usage (") + std::string(code) + ")";
}

// Only `failed` counts as a failure; a skipped provider shows its reason in the body but leaves
// the title alone. With one update and two failures the title is "2 services failed to refresh"
// above three body lines. An empty list gives "All refreshed" with an empty body.
Message refreshSummaryMessage(const std::vector<std::pair<AIProvider, RefreshOutcome>>& results, UsageValueBasis basis,
                              ResolvedAppLanguage language) {
  std::size_t failures = 0;
  for (const auto& [provider, outcome] : results) {
    if (outcome.kind() == RefreshOutcome::Case::failed) ++failures;
  }
  const std::string count = formatInteger(static_cast<std::int64_t>(failures));
  Message message;
  if (results.size() == 1) {
    const std::string name = shortName(results.front().first);
    // With a single result the count is 0 or 1, so anything but 1 means it did not fail.
    message.title = failures == 1 ? name + text(language, " 새로고침 실패", " refresh failed")
                                  : name + text(language, " 새로고침 완료", " refreshed");
  } else if (failures == 0) {
    message.title = text(language, "전체 새로고침 완료", "All refreshed");
  } else if (language == ResolvedAppLanguage::ko) {
    message.title = "새로고침 중 " + count + "개 서비스 실패";
  } else {
    // English needs its own singular; the Korean title has one form for every count.
    message.title = failures == 1 ? "1 service failed to refresh" : count + " services failed to refresh";
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The break goes before every line but the first, so the body does not end in an empty line.
    if (i > 0) message.body += '\n';
    message.body += summaryLine(results[i].first, results[i].second, basis, language);
  }
  return message;
}

// The reason comes without a full stop, so one is added before the closing sentence. An unknown
// code still gives a full message, with the code in parentheses.
Message syncFailureMessage(AIProvider provider, std::string_view code, ResolvedAppLanguage language) {
  const std::string name = shortName(provider);
  const std::string reason = failureMessageOrFallback(code, language);
  if (language == ResolvedAppLanguage::ko) {
    return {name + " 자동 조회 실패", reason + ". 이전에 받은 값을 계속 표시합니다."};
  }
  return {name + " automatic check failed", reason + ". Brelt keeps showing the values it received before."};
}

Message underuseAlertMessage(const UnderuseAlertCandidate& candidate, Date now, ResolvedAppLanguage language) {
  const AlertParts p = alertParts(candidate, now, language);
  if (language == ResolvedAppLanguage::ko) {
    return {p.name + " " + p.label + " 초기화 임박", "초기화까지 " + p.remaining.value_or("곧") + " 남았는데 잔여 " +
                                                         p.remainingPercent + "% (사용 " + p.usedPercent +
                                                         "%)입니다. 만료 전에 활용해 보세요."};
  }
  // Without a duration the English sentence needs another opening, not just another word: 40% left
  // gives "It resets soon, and 40% is left (60% used)."
  const std::string lead = p.remaining ? *p.remaining + " until it resets" : "It resets soon";
  return {p.name + " " + p.label + " resets soon",
          lead + ", and " + p.remainingPercent + "% is left (" + p.usedPercent + "% used). Use it before it expires."};
}

Message overuseAlertMessage(const OveruseAlertCandidate& candidate, Date now, ResolvedAppLanguage language) {
  const AlertParts p = alertParts(candidate, now, language);
  if (language == ResolvedAppLanguage::ko) {
    return {p.name + " " + p.label + " 사용량 급증", "초기화까지 " + p.remaining.value_or("여유 시간") +
                                                         " 남았는데 이미 " + p.usedPercent + "% 사용했습니다 (잔여 " +
                                                         p.remainingPercent + "%). 사용 속도를 조절해 보세요."};
  }
  // The fallback "time" has to fit the middle of the sentence: "with time still to go before it
  // resets".
  return {p.name + " " + p.label + " usage is climbing fast",
          p.usedPercent + "% is already used with " + p.remaining.value_or("time") + " still to go before it resets (" +
              p.remainingPercent + "% left). Consider slowing down."};
}

}  // namespace brelt::RefreshNotificationText
