/*
 * Turns the Codex app server's decoded JSON into typed records and maps their rate limits onto
 * usage observations. The record decoders check presence and type but not ranges, so a value that
 * makes no sense is dealt with later, in the mapping. There, a whole response is split into
 * limits, duplicates are skipped, and every remaining limit gets a base observation that is copied
 * and completed for its windows. Nothing here keeps state between calls; the time of observation
 * is passed in by the caller.
 */
#include "providers/CodexProtocol.h"

#include <set>
#include <utility>

#include "base/NumberFormat.h"
#include "base/Text.h"
#include "snapshot/AIProvider.h"
#include "snapshot/ProviderStatusCode.h"

namespace brelt {

CodexRateLimitWindow CodexRateLimitWindow::decodeJson(const json::ObjectReader& r) {
  CodexRateLimitWindow w;
  // The only field a window must have. Its range is not checked here: a value of 150 still
  // decodes, and windowObservation later drops that one window instead of the whole response
  // failing.
  w.usedPercent = r.required<std::int64_t>("usedPercent");
  w.windowDurationMins = r.optional<std::int64_t>("windowDurationMins");
  w.resetsAt = r.optional<std::int64_t>("resetsAt");
  return w;
}

CodexRateLimitSnapshot CodexRateLimitSnapshot::decodeJson(const json::ObjectReader& r) {
  CodexRateLimitSnapshot s;
  s.limitId = r.optional<std::string>("limitId");
  s.limitName = r.optional<std::string>("limitName");
  s.planType = r.optional<std::string>("planType");
  s.primary = r.optional<CodexRateLimitWindow>("primary");
  s.secondary = r.optional<CodexRateLimitWindow>("secondary");
  return s;
}

CodexRateLimitsResponse CodexRateLimitsResponse::decodeJson(const json::ObjectReader& r) {
  CodexRateLimitsResponse response;
  // Required even when rateLimitsByLimitId is sent and the mapping reads only that map.
  response.rateLimits = r.required<CodexRateLimitSnapshot>("rateLimits");
  response.rateLimitsByLimitId = r.optional<std::map<std::string, CodexRateLimitSnapshot>>("rateLimitsByLimitId");
  return response;
}

CodexRateLimitsUpdatedNotification CodexRateLimitsUpdatedNotification::decodeJson(const json::ObjectReader& r) {
  return {r.required<CodexRateLimitSnapshot>("rateLimits")};
}

// Like the other factories, sets only the fields of its own case. The rest keep their defaults, so
// the defaulted equality compares accounts of one case by what belongs to it.
CodexAccount CodexAccount::chatgpt(std::optional<std::string> email, std::string planType) {
  CodexAccount a;
  a.kind = Case::chatgpt;
  a.email = std::move(email);
  a.planType = std::move(planType);
  return a;
}

CodexAccount CodexAccount::apiKey() {
  CodexAccount a;
  a.kind = Case::apiKey;
  return a;
}

CodexAccount CodexAccount::amazonBedrock() {
  CodexAccount a;
  a.kind = Case::amazonBedrock;
  return a;
}

CodexAccount CodexAccount::unknown(std::string type) {
  CodexAccount a;
  a.kind = Case::unknown;
  a.type = std::move(type);
  return a;
}

CodexAccount CodexAccount::decodeJson(const json::ObjectReader& r) {
  auto type = r.required<std::string>("type");
  if (type == "chatgpt") {
    // The key must be there; its value may be null (see the field).
    if (r.find("email") == nullptr) {
      // optional() reads a missing key and a null alike, so without this test a missing "email"
      // would pass as an unknown address.
      json::failDecoding(r.childPath("email"), "No value associated with key \"email\"");
    }
    // Read into a local first because C++ leaves the order of argument evaluation open; this way a
    // bad email is always met before a bad planType.
    auto email = r.optional<std::string>("email");
    return chatgpt(std::move(email), r.required<std::string>("planType"));
  }
  if (type == "apiKey") return apiKey();
  if (type == "amazonBedrock") return amazonBedrock();
  // A type not known here still decodes, with its text kept, so a new kind of account does not
  // fail the whole answer.
  return unknown(std::move(type));
}

CodexAccountResponse CodexAccountResponse::decodeJson(const json::ObjectReader& r) {
  CodexAccountResponse response;
  response.requiresOpenaiAuth = r.required<bool>("requiresOpenaiAuth");
  response.account = r.optional<CodexAccount>("account");
  return response;
}

CodexLoginStartResponse CodexLoginStartResponse::decodeJson(const json::ObjectReader& r) {
  CodexLoginStartResponse response;
  // Only the type is required. An answer without authUrl or loginId decodes too, so users of the
  // record must test both before reading them.
  response.type = r.required<std::string>("type");
  response.authUrl = r.optional<std::string>("authUrl");
  response.loginId = r.optional<std::string>("loginId");
  return response;
}

CodexLoginCompletedNotification CodexLoginCompletedNotification::decodeJson(const json::ObjectReader& r) {
  CodexLoginCompletedNotification n;
  n.loginId = r.optional<std::string>("loginId");
  n.success = r.required<bool>("success");
  n.error = r.optional<std::string>("error");
  return n;
}

CodexInitializeResponse CodexInitializeResponse::decodeJson(const json::ObjectReader& r) {
  // Filled by position: both fields have the same type, so reordering them in the struct would
  // swap the values without a compile error.
  return {r.optional<std::string>("userAgent"), r.optional<std::string>("platformOs")};
}

namespace CodexProtocol {

namespace {

constexpr std::string_view kFiveHourKey = "five_hour";
constexpr std::string_view kSevenDayKey = "seven_day";
// Must stay equal to the 300 case in windowKey, so that the status-only row carries the same key
// and length as a real five-hour window.
constexpr std::int64_t kFiveHourMinutes = 300;

std::optional<UsageObservation> windowObservation(const std::optional<CodexRateLimitWindow>& window,
                                                  std::string_view fallbackKey, const UsageObservation& base) {
  // The bounds themselves are valid: 0 used leaves 100 percent, 100 used leaves 0.
  if (!window || window->usedPercent < 0 || window->usedPercent > 100) return std::nullopt;
  UsageObservation o = base;
  o.windowKey = windowKey(window->windowDurationMins, fallbackKey);
  o.windowDurationMinutes = window->windowDurationMins;
  // The server reports the share used, the observation holds the share left: 37 becomes 63.
  o.remaining = RemainingValue{RemainingKind::percent, 100.0 - static_cast<double>(window->usedPercent), "%"};
  // A reset time of zero or below counts as none; time and basis are set together or not at all.
  if (window->resetsAt && *window->resetsAt > 0) {
    o.resetsAt = Date(static_cast<double>(*window->resetsAt));
    o.resetBasis = ResetBasis::absolute;
  }
  return o;
}

}  // namespace

std::string windowKey(std::optional<std::int64_t> durationMinutes, std::string_view fallback) {
  // The fallback serves only an absent length. A length of 0 is a value like any other and gives
  // "window_0m".
  if (!durationMinutes) return std::string(fallback);
  switch (*durationMinutes) {
    case 300:
      return std::string(kFiveHourKey);
    case 1440:
      return "daily";
    case 10080:
      return std::string(kSevenDayKey);
    default:
      return "window_" + formatInteger(*durationMinutes) + "m";
  }
}

std::vector<UsageObservation> observations(const CodexRateLimitSnapshot& snapshot, const std::string& limitKey,
                                           const std::string& accountKey, bool sharedChatCodexConfirmed,
                                           const std::optional<std::string>& sharedCodexBucketId, Date observedAt) {
  const std::string bucketId = snapshot.limitId && !snapshot.limitId->empty() ? *snapshot.limitId : limitKey;
  std::optional<std::string> bucketLabel;
  if (snapshot.limitName && !snapshot.limitName->empty()) bucketLabel = snapshot.limitName;
  const std::string sharedBucketId = sharedCodexBucketId.value_or(std::string(defaultLimitKey));
  // Shared needs both the confirmation and the matching bucket. Confirmed and with no shared id
  // given, "codex" is shared while a bucket "other" stays code.
  const UsageScope scope =
      sharedChatCodexConfirmed && bucketId == sharedBucketId ? UsageScope::shared : UsageScope::code;

  UsageObservation base;
  base.schemaVersion = 1;
  base.accountKey = accountKey;
  base.provider = AIProvider::openai;
  base.scope = scope;
  base.bucketId = bucketId;
  base.bucketLabel = bucketLabel;
  base.source = ObservationSource::codexAppServer;
  base.observedAt = observedAt;

  std::vector<UsageObservation> list;
  // The distinct fallback keys keep the two windows apart when neither reports a length.
  if (auto o = windowObservation(snapshot.primary, "primary", base)) list.push_back(std::move(*o));
  if (auto o = windowObservation(snapshot.secondary, "secondary", base)) list.push_back(std::move(*o));

  // The Codex bucket keeps its five-hour row, marked unavailable, when the server reports only
  // the weekly window.
  if (bucketId == defaultLimitKey || bucketId == sharedBucketId) {
    bool hasWeekly = false;
    bool hasFiveHour = false;
    for (const auto& o : list) {
      if (o.windowKey == kSevenDayKey) hasWeekly = true;
      if (o.windowKey == kFiveHourKey || o.windowDurationMinutes == kFiveHourMinutes) hasFiveHour = true;
    }
    // Judged by the mapped list, not the snapshot, so a five-hour window dropped for its
    // percentage counts as missing. With only a 10080-minute window, the result is five_hour
    // without a remaining value, then seven_day.
    if (hasWeekly && !hasFiveHour) {
      UsageObservation statusOnly = base;
      statusOnly.windowKey = std::string(kFiveHourKey);
      statusOnly.windowDurationMinutes = kFiveHourMinutes;
      statusOnly.providerStatus = std::string(ProviderStatusCode::unavailable);
      list.insert(list.begin(), std::move(statusOnly));
    }
  }
  return list;
}

std::vector<UsageObservation> observations(const CodexRateLimitsResponse& from, const std::string& accountKey,
                                           bool sharedChatCodexConfirmed,
                                           const std::optional<std::string>& sharedCodexBucketId, Date observedAt) {
  // Holds pointers into `from`, which outlives this call, so no snapshot is copied.
  std::vector<std::pair<std::string, const CodexRateLimitSnapshot*>> pairs;
  if (from.rateLimitsByLimitId && !from.rateLimitsByLimitId->empty()) {
    // std::map walks its keys in ascending byte order.
    for (const auto& [key, snapshot] : *from.rateLimitsByLimitId) pairs.emplace_back(key, &snapshot);
  } else {
    pairs.emplace_back(from.rateLimits.limitId.value_or(std::string(defaultLimitKey)), &from.rateLimits);
  }

  std::vector<UsageObservation> result;
  std::set<std::string> seen;
  for (const auto& [key, snapshot] : pairs) {
    const bool hasOwnId = snapshot->limitId && !trimmingWhitespaceAndNewlines(*snapshot->limitId).empty();
    const std::string& limitKey = hasOwnId ? *snapshot->limitId : key;
    // Map keys are unique, but two entries may carry the same limitId. If "a" and "b" both say
    // "codex", "a" is mapped and "b" skipped, even when "a" yields no observations.
    if (!seen.insert(limitKey).second) continue;
    auto mapped =
        observations(*snapshot, limitKey, accountKey, sharedChatCodexConfirmed, sharedCodexBucketId, observedAt);
    result.insert(result.end(), std::make_move_iterator(mapped.begin()), std::make_move_iterator(mapped.end()));
  }
  return result;
}

}  // namespace CodexProtocol
}  // namespace brelt
