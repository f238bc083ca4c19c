#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/AtomicFileIO.h"
#include "base/BridgeInboxEnvelope.h"
#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Result.h"

namespace brelt {

/// Why a status-line document gave no envelope. Raw values are stable codes for diagnostics.
enum class StatusLineInputError {
  /// Longer than StatusLinePayloads::kMaxDocumentBytes.
  documentTooLarge,
  invalidUTF8,
  /// Arrays and objects nested deeper than the JSON layer accepts.
  nestingTooDeep,
  /// Not a JSON text at all (binary garbage, truncation, trailing bytes).
  notJSON,
  /// JSON, but not an object, or a key read here holds a value of the wrong type.
  malformed,
  /// A well-formed document without any usable window or quota entry.
  noUsableLimit,
};

template <>
struct EnumTraits<StatusLineInputError> {
  static constexpr std::array<std::pair<StatusLineInputError, std::string_view>, 6> cases{
      {{StatusLineInputError::documentTooLarge, "document_too_large"},
       {StatusLineInputError::invalidUTF8, "invalid_utf8"},
       {StatusLineInputError::nestingTooDeep, "nesting_too_deep"},
       {StatusLineInputError::notJSON, "not_json"},
       {StatusLineInputError::malformed, "malformed"},
       {StatusLineInputError::noUsableLimit, "no_usable_limit"}}};
};

/// Turns the status-line documents of Claude Code and of the Antigravity CLI into inbox envelopes.
/// Stateless; safe on any thread. Nothing here throws, logs or writes, apart from the fingerprint
/// key that an Antigravity e-mail address needs (created on first use by AccountHasher).
namespace StatusLinePayloads {

/// The bridge reads at most this much of its standard input; a longer document is refused.
inline constexpr std::size_t kMaxDocumentBytes = 2'097'152;
/// Longest accepted session identifier, in UTF-8 bytes.
inline constexpr std::size_t kMaxSessionIDBytes = 256;

inline constexpr const char* kClaudeBucketId = "plan-all-models";
inline constexpr const char* kFiveHourWindowKey = "five_hour";
inline constexpr std::int64_t kFiveHourMinutes = 300;
inline constexpr const char* kSevenDayWindowKey = "seven_day";
inline constexpr std::int64_t kSevenDayMinutes = 10080;
inline constexpr const char* kPercentUnit = "%";
/// Provider text of the Antigravity e-mail fingerprints.
inline constexpr const char* kGoogleFingerprintProvider = "google";

/// One limit window of a Claude Code document ("five_hour" or "seven_day" under "rate_limits").
struct ClaudeWindow {
  /// Used share in percent (key "used_percentage").
  std::optional<double> usedPercentage;
  /// Reset instant in seconds since 1970 (key "resets_at").
  std::optional<double> resetsAt;

  static ClaudeWindow decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
};

/// A value that may come as a text or as a number. Decoding never fails: anything that is
/// neither (a boolean, an object, an array) is `other`.
struct JSONValue {
  enum class Case { string, number, other };

  Case kind = Case::other;
  std::string text;  // string
  double value = 0;  // number

  static JSONValue string(std::string s) { return {Case::string, std::move(s), 0}; }
  static JSONValue number(double d) { return {Case::number, {}, d}; }
  static JSONValue other() { return {}; }

  friend bool operator==(const JSONValue&, const JSONValue&) = default;
};

}  // namespace StatusLinePayloads

namespace json {
template <>
struct Coder<StatusLinePayloads::JSONValue> {
  static StatusLinePayloads::JSONValue decode(const Value& v, const std::string& path);
  static Value encode(const StatusLinePayloads::JSONValue& j);
};
}  // namespace json

namespace StatusLinePayloads {

/// One quota entry of an Antigravity document, also one bucket of the Antigravity `/usage` report.
struct AntigravityQuotaEntry {
  std::optional<double> remainingFraction;  // "remaining_fraction", 0 to 1
  std::optional<double> remainingAmount;    // "remaining_amount"
  std::optional<std::string> unit;          // "unit"
  std::optional<std::string> amountUnit;    // "amount_unit"
  std::optional<JSONValue> resetTime;       // "reset_time": ISO 8601 text or seconds since 1970
  std::optional<double> resetInSeconds;     // "reset_in_seconds", from the observation
  std::optional<bool> disabled;             // "disabled"
  std::optional<std::string> window;        // "window": a free text naming the window

  static AntigravityQuotaEntry decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
};

/// The document's "session_id", trimmed, when it has 1 to 256 UTF-8 bytes. Reads no other key.
[[nodiscard]] std::optional<std::string> claudeSessionID(std::string_view from);

/// The envelope of a Claude Code document: the five-hour item, then the weekly item. Absent when
/// the document is refused or has no usable window.
[[nodiscard]] std::optional<BridgeInboxEnvelope> parseClaude(std::string_view data, Date observedAt,
                                                             const std::optional<std::string>& accountKey,
                                                             const std::optional<std::string>& accountFingerprint,
                                                             const std::optional<std::string>& configDirHash);

/// What Tessgate takes from one Claude Code document, which it parses once: `claudeSessionID`,
/// and `parseClaude`'s envelope (without an account fingerprint), absent where `parseClaude` gives
/// none. The session id comes also from a document without limits, so that the session is bound
/// on its first update.
struct ClaudeUpdate {
  std::optional<std::string> sessionID;
  std::optional<BridgeInboxEnvelope> envelope;
};
/// Absent when the bytes are no JSON document at all.
[[nodiscard]] std::optional<ClaudeUpdate> parseClaudeUpdate(std::string_view data, Date observedAt,
                                                            const std::optional<std::string>& accountKey,
                                                            const std::optional<std::string>& configDirHash);

/// parseClaude with the reason of a refusal.
[[nodiscard]] Result<BridgeInboxEnvelope, StatusLineInputError> parseClaudeDocument(
    std::string_view data, Date observedAt, const std::optional<std::string>& accountKey,
    const std::optional<std::string>& accountFingerprint, const std::optional<std::string>& configDirHash);

/// One Claude item: absent unless the used percent is finite and within 0 to 100.
[[nodiscard]] std::optional<BridgeObservationItem> makeClaudeItem(const ClaudeWindow& window,
                                                                  std::string_view windowKey,
                                                                  std::int64_t durationMinutes);

/// The envelope of an Antigravity CLI document; `fingerprintKeyDirectory` is the folder of the
/// fingerprint keys (the application-support folder when absent). Absent when the document is
/// refused or has no usable quota entry.
[[nodiscard]] std::optional<BridgeInboxEnvelope> parseAntigravity(std::string_view data, Date observedAt,
                                                                  const std::optional<std::string>& accountKey,
                                                                  const std::optional<Path>& fingerprintKeyDirectory);

/// parseAntigravity with the reason of a refusal.
[[nodiscard]] Result<BridgeInboxEnvelope, StatusLineInputError> parseAntigravityDocument(
    std::string_view data, Date observedAt, const std::optional<std::string>& accountKey,
    const std::optional<Path>& fingerprintKeyDirectory);

/// What Tessgate takes from one Antigravity CLI document, which it parses once: the signed-in
/// account's e-mail address (trimmed; absent when blank), and `parseAntigravity`'s envelope, absent
/// where `parseAntigravity` gives none.
struct AntigravityUpdate {
  std::optional<std::string> email;
  std::optional<BridgeInboxEnvelope> envelope;
};
/// Absent when the document is refused before its members are read (too large, not JSON, not an
/// object of the expected members).
[[nodiscard]] std::optional<AntigravityUpdate> parseAntigravityUpdate(
    std::string_view data, Date observedAt, const std::optional<std::string>& accountKey,
    const std::optional<Path>& fingerprintKeyDirectory);

/// One item per usable entry, in ascending order of bucket identifier; fingerprints only when a
/// non-blank e-mail address is given. Absent when no entry is usable.
[[nodiscard]] std::optional<BridgeInboxEnvelope> antigravityEnvelope(
    const std::map<std::string, AntigravityQuotaEntry>& quota, const std::optional<std::string>& email,
    const std::optional<std::string>& planTier, Date observedAt, const std::optional<std::string>& accountKey,
    const std::optional<Path>& fingerprintKeyDirectory);

/// The window key and duration that a free window text (or a bucket identifier) names.
struct WindowClass {
  std::string windowKey;
  std::optional<std::int64_t> durationMinutes;
  friend bool operator==(const WindowClass&, const WindowClass&) = default;
};
[[nodiscard]] WindowClass classifyWindow(std::string_view text);

/// The text that the de-duplication key digests: one line per account field, then one per item.
[[nodiscard]] std::string dedupText(const BridgeInboxEnvelope& envelope);

/// 64 lower-case hex digits over the envelope's content, never over `eventId` or `observedAt`, so
/// the same limits observed twice give the same key. Relative resets count to the minute.
[[nodiscard]] std::string dedupKey(const BridgeInboxEnvelope& envelope);

}  // namespace StatusLinePayloads
}  // namespace brelt
