#pragma once

// The records into which the Codex app server's answers and notifications are decoded, and the
// mapping of its rate limits onto usage observations of one local OpenAI account.
//
// Every record is decoded from an object whose keys equal the field names. An optional field is
// absent when its key is missing or null; a required field that is missing, null or of the wrong
// type fails the whole result. Integers must be whole numbers within range. Unknown keys are
// ignored. The records are only decoded, never encoded.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "base/Json.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

/// One limit window.
struct CodexRateLimitWindow {
  std::int64_t usedPercent = 0;
  std::optional<std::int64_t> windowDurationMins;
  /// Seconds since 1970.
  std::optional<std::int64_t> resetsAt;

  static CodexRateLimitWindow decodeJson(const json::ObjectReader& r);
  friend bool operator==(const CodexRateLimitWindow&, const CodexRateLimitWindow&) = default;
};

/// The windows of one limit.
struct CodexRateLimitSnapshot {
  std::optional<std::string> limitId;
  std::optional<std::string> limitName;
  /// As the limit reports it; not used by the mapping.
  std::optional<std::string> planType;
  std::optional<CodexRateLimitWindow> primary;
  std::optional<CodexRateLimitWindow> secondary;

  static CodexRateLimitSnapshot decodeJson(const json::ObjectReader& r);
  friend bool operator==(const CodexRateLimitSnapshot&, const CodexRateLimitSnapshot&) = default;
};

/// The result of "account/rateLimits/read".
struct CodexRateLimitsResponse {
  /// The single limit, used when `rateLimitsByLimitId` is absent or empty.
  CodexRateLimitSnapshot rateLimits;
  std::optional<std::map<std::string, CodexRateLimitSnapshot>> rateLimitsByLimitId;

  static CodexRateLimitsResponse decodeJson(const json::ObjectReader& r);
  friend bool operator==(const CodexRateLimitsResponse&, const CodexRateLimitsResponse&) = default;
};

/// The `params` of the notification "account/rateLimits/updated".
struct CodexRateLimitsUpdatedNotification {
  CodexRateLimitSnapshot rateLimits;

  static CodexRateLimitsUpdatedNotification decodeJson(const json::ObjectReader& r);
  friend bool operator==(const CodexRateLimitsUpdatedNotification&,
                         const CodexRateLimitsUpdatedNotification&) = default;
};

/// The signed-in account of "account/read": selected by the exact text of `type`.
struct CodexAccount {
  enum class Case { chatgpt, apiKey, amazonBedrock, unknown };

  Case kind = Case::unknown;
  /// `chatgpt` only. The app server declares the key but may send null (an account whose address
  /// it does not know): null reads as absent, the key itself is required.
  std::optional<std::string> email;
  /// `chatgpt` only; required for that case.
  std::string planType;
  /// `unknown` only: the type text as sent.
  std::string type;

  static CodexAccount chatgpt(std::optional<std::string> email, std::string planType);
  static CodexAccount apiKey();
  static CodexAccount amazonBedrock();
  static CodexAccount unknown(std::string type);

  static CodexAccount decodeJson(const json::ObjectReader& r);
  friend bool operator==(const CodexAccount&, const CodexAccount&) = default;
};

/// The result of "account/read".
struct CodexAccountResponse {
  bool requiresOpenaiAuth = false;
  /// Absent when nobody is signed in.
  std::optional<CodexAccount> account;

  static CodexAccountResponse decodeJson(const json::ObjectReader& r);
  friend bool operator==(const CodexAccountResponse&, const CodexAccountResponse&) = default;
};

/// The result of "account/login/start".
struct CodexLoginStartResponse {
  std::string type;
  std::optional<std::string> authUrl;
  std::optional<std::string> loginId;

  static CodexLoginStartResponse decodeJson(const json::ObjectReader& r);
  friend bool operator==(const CodexLoginStartResponse&, const CodexLoginStartResponse&) = default;
};

/// The `params` of the notification "account/login/completed".
struct CodexLoginCompletedNotification {
  std::optional<std::string> loginId;
  bool success = false;
  std::optional<std::string> error;

  static CodexLoginCompletedNotification decodeJson(const json::ObjectReader& r);
  friend bool operator==(const CodexLoginCompletedNotification&, const CodexLoginCompletedNotification&) = default;
};

/// The result of "initialize"; the client only waits for its arrival.
struct CodexInitializeResponse {
  std::optional<std::string> userAgent;
  std::optional<std::string> platformOs;

  static CodexInitializeResponse decodeJson(const json::ObjectReader& r);
  friend bool operator==(const CodexInitializeResponse&, const CodexInitializeResponse&) = default;
};

/// Turns rate limits into observations. Pure functions: no state, no input or output.
namespace CodexProtocol {

/// The limit key under which a lone `rateLimits` snapshot without `limitId` is mapped.
inline constexpr std::string_view defaultLimitKey = "codex";

/// Every limit of the response, each mapped once: the map's entries in ascending key order (or
/// the single snapshot when the map is absent or empty), a limit whose effective key was already
/// mapped skipped.
[[nodiscard]] std::vector<UsageObservation> observations(const CodexRateLimitsResponse& from,
                                                         const std::string& accountKey, bool sharedChatCodexConfirmed,
                                                         const std::optional<std::string>& sharedCodexBucketId,
                                                         Date observedAt);

/// One limit: the status-only five-hour window when it applies, then the primary and the
/// secondary window, each only when present with a used share within 0...100.
[[nodiscard]] std::vector<UsageObservation> observations(const CodexRateLimitSnapshot& snapshot,
                                                         const std::string& limitKey, const std::string& accountKey,
                                                         bool sharedChatCodexConfirmed,
                                                         const std::optional<std::string>& sharedCodexBucketId,
                                                         Date observedAt);

/// "five_hour", "daily", "seven_day" for 300, 1440 and 10080 minutes; "window_<n>m" for any other
/// length; the fallback without one.
[[nodiscard]] std::string windowKey(std::optional<std::int64_t> durationMinutes, std::string_view fallback);

}  // namespace CodexProtocol

namespace json {

/// The Codex records decode only.
template <class T>
struct CodexRecordCoder {
  static T decode(const Value& v, const std::string& path) { return T::decodeJson(ObjectReader(v, path)); }
};

template <>
struct Coder<CodexRateLimitWindow> : CodexRecordCoder<CodexRateLimitWindow> {};
template <>
struct Coder<CodexRateLimitSnapshot> : CodexRecordCoder<CodexRateLimitSnapshot> {};
template <>
struct Coder<CodexRateLimitsResponse> : CodexRecordCoder<CodexRateLimitsResponse> {};
template <>
struct Coder<CodexRateLimitsUpdatedNotification> : CodexRecordCoder<CodexRateLimitsUpdatedNotification> {};
template <>
struct Coder<CodexAccount> : CodexRecordCoder<CodexAccount> {};
template <>
struct Coder<CodexAccountResponse> : CodexRecordCoder<CodexAccountResponse> {};
template <>
struct Coder<CodexLoginStartResponse> : CodexRecordCoder<CodexLoginStartResponse> {};
template <>
struct Coder<CodexLoginCompletedNotification> : CodexRecordCoder<CodexLoginCompletedNotification> {};
template <>
struct Coder<CodexInitializeResponse> : CodexRecordCoder<CodexInitializeResponse> {};

}  // namespace json
}  // namespace brelt
