/*
 * Turns the status-line JSON of two command-line tools, Claude and Antigravity, into a
 * BridgeInboxEnvelope of usage items, and boils an envelope down to a text and a digest for
 * de-duplication. Bytes pass the checks in readDocument, are decoded into a private input struct,
 * and then each limit is judged on its own, so that one unusable limit does not discard its
 * neighbours. An envelope without items is never handed out. The ...Document functions keep the
 * reason for a refusal, parseClaude and parseAntigravity drop it, and the ...Update functions also
 * return who sent the document when no limit was usable. Nothing is remembered between calls, and
 * the time of observation is passed in by the caller.
 */
#include "base/StatusLinePayloads.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/AccountHasher.h"
#include "base/NumberFormat.h"
#include "base/Text.h"
#include "base/UsageDateCodec.h"

namespace brelt {

namespace json {

// Tolerant by design: "reset_time" comes as a text, a number or something else from different
// CLI versions, and none of them may fail the document.
StatusLinePayloads::JSONValue Coder<StatusLinePayloads::JSONValue>::decode(const Value& v, const std::string&) {
  // No branch fails: whatever is neither text nor number, null included, becomes `other`, which
  // antigravityReset later treats like a missing reset time.
  if (v.is_string()) return StatusLinePayloads::JSONValue::string(v.get<std::string>());
  if (v.is_number()) return StatusLinePayloads::JSONValue::number(v.get<double>());
  return StatusLinePayloads::JSONValue::other();
}

Value Coder<StatusLinePayloads::JSONValue>::encode(const StatusLinePayloads::JSONValue& j) {
  // Not a full round trip: `other` does not remember what it was decoded from, so a boolean or an
  // object read by decode is written back as null.
  switch (j.kind) {
    case StatusLinePayloads::JSONValue::Case::string:
      return j.text;
    case StatusLinePayloads::JSONValue::Case::number:
      return Coder<double>::encode(j.value);
    case StatusLinePayloads::JSONValue::Case::other:
      return nullptr;
  }
  return nullptr;
}

}  // namespace json

namespace StatusLinePayloads {

namespace {

// ---- documents ----

// Size, encoding and nesting are checked before the JSON layer sees the bytes, so that each
// refusal carries its own code.
Result<json::Value, StatusLineInputError> readDocument(std::string_view bytes) {
  // The size comes first so that the scans below and the parser walk at most kMaxDocumentBytes; a
  // document of exactly that size still passes.
  if (bytes.size() > kMaxDocumentBytes) return StatusLineInputError::documentTooLarge;
  if (!isValidUTF8(bytes)) return StatusLineInputError::invalidUTF8;
  if (!json::nestingWithinLimit(bytes)) return StatusLineInputError::nestingTooDeep;
  auto parsed = json::parse(bytes);
  if (!parsed) return StatusLineInputError::notJSON;
  return std::move(parsed.value());
}

// Keeps two failures apart: a refusal from readDocument is passed on unchanged, while JSON that
// parses but does not fit T becomes `malformed`.
template <class T>
Result<T, StatusLineInputError> decodeDocument(std::string_view bytes) {
  auto document = readDocument(bytes);
  if (!document) return document.error();
  auto decoded = json::decodeFrom<T>(*document);
  if (!decoded) return StatusLineInputError::malformed;
  return std::move(*decoded);
}

// Either window may be absent without affecting the other; a document with a usable five_hour
// alone still yields an envelope of one item.
struct ClaudeRateLimits {
  std::optional<ClaudeWindow> fiveHour;
  std::optional<ClaudeWindow> sevenDay;
};

// A missing "rate_limits" and an explicit null both leave the member unset, which claudeEnvelopeOf
// reports as noUsableLimit rather than as a malformed document.
struct ClaudeInput {
  std::optional<ClaudeRateLimits> rateLimits;

  static ClaudeInput decodeJson(const json::ObjectReader& r) {
    ClaudeInput input;
    const json::Value* limits = r.find("rate_limits");
    if (limits != nullptr && !limits->is_null()) {
      json::ObjectReader lr(*limits, r.childPath("rate_limits"));
      input.rateLimits =
          ClaudeRateLimits{lr.optional<ClaudeWindow>("five_hour"), lr.optional<ClaudeWindow>("seven_day")};
    }
    return input;
  }
};

struct AntigravityInput {
  std::optional<std::string> product;
  std::optional<std::map<std::string, AntigravityQuotaEntry>> quota;
  std::optional<std::string> planTier;
  std::optional<std::string> email;

  // The values are matched to the members by position. planTier and email have the same type, so
  // swapping them would compile and put the address into the plan label.
  static AntigravityInput decodeJson(const json::ObjectReader& r) {
    return {r.optional<std::string>("product"), r.optional<std::map<std::string, AntigravityQuotaEntry>>("quota"),
            r.optional<std::string>("plan_tier"), r.optional<std::string>("email")};
  }
};

// Fills in what both providers share; items and account fields are left to the caller. Every call
// draws a new eventId, so two envelopes built from the same document differ there, and dedupText
// leaves that field out for this reason to hold them equal.
BridgeInboxEnvelope makeEnvelope(BridgeProvider provider, Date observedAt) {
  BridgeInboxEnvelope envelope;
  envelope.schemaVersion = BridgeInboxEnvelope::kSchemaVersion;
  envelope.eventId = makeUUIDString();
  envelope.provider = provider;
  envelope.observedAt = observedAt;
  return envelope;
}

// Folds missing and blank into one case, so callers need a single test; " pro " becomes "pro", and
// a text of spaces becomes nullopt.
std::optional<std::string> nonBlankTrimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trimmingWhitespaceAndNewlines(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// ---- Antigravity entries ----

struct Reset {
  // The instant and its basis travel together because resetPart rounds a relative instant to the
  // minute and an absolute one to the second.
  Date at;
  BridgeResetBasis basis;
};

// An absolute "reset_time" wins over "reset_in_seconds". An unusable one does not fail the entry
// but falls through: "reset_time" of "soon" with "reset_in_seconds" of 600, observed at 1000000,
// gives 1000600 with the relative basis.
std::optional<Reset> antigravityReset(const AntigravityQuotaEntry& entry, Date observedAt) {
  if (entry.resetTime) {
    switch (entry.resetTime->kind) {
      case JSONValue::Case::string:
        // A text of digits does not parse as ISO 8601 and falls through to the rules below.
        if (auto date = UsageDateCodec::parseISO8601(entry.resetTime->text); date && date->secondsSince1970 > 0) {
          return Reset{*date, BridgeResetBasis::absolute};
        }
        break;
      case JSONValue::Case::number:
        // Taken as seconds since 1970. Zero and negative numbers are treated as no reset time, so
        // the relative rule still gets its turn.
        if (std::isfinite(entry.resetTime->value) && entry.resetTime->value > 0) {
          return Reset{Date(entry.resetTime->value), BridgeResetBasis::absolute};
        }
        break;
      case JSONValue::Case::other:
        break;
    }
  }
  // Zero is allowed here, unlike above: it means a reset at the very moment of observation.
  if (entry.resetInSeconds && std::isfinite(*entry.resetInSeconds) && *entry.resetInSeconds >= 0) {
    const Date at = observedAt.addingTimeInterval(*entry.resetInSeconds);
    // The seconds are known to be finite, but observedAt need not be, so the sum is tested too.
    if (at.isFinite()) return Reset{at, BridgeResetBasis::relative};
  }
  return std::nullopt;
}

// nullopt: the entry is skipped. A present outer value with an absent inner one: no remaining
// value, which is allowed when there is a reset instant.
std::optional<std::optional<BridgeRemainingValue>> antigravityRemaining(const AntigravityQuotaEntry& entry) {
  using Remaining = std::optional<BridgeRemainingValue>;
  // A fraction wins over an amount and is turned into a percentage: 0.25 becomes 25. Both ends of
  // the range are valid, so 0 means used up and 1 means untouched.
  if (entry.remainingFraction) {
    // No fallback to the amount: a fraction out of range makes the whole entry unusable.
    const double fraction = *entry.remainingFraction;
    // NaN needs its own test, since both comparisons are false for it and would let it through.
    if (!std::isfinite(fraction) || fraction < 0 || fraction > 1) return std::nullopt;
    return Remaining(BridgeRemainingValue{BridgeRemainingKind::percent, fraction * 100, std::string(kPercentUnit)});
  }
  // An amount has no upper bound and keeps its own scale; only its unit is trimmed, and a blank
  // unit is dropped while the amount stays.
  if (entry.remainingAmount) {
    const double amount = *entry.remainingAmount;
    if (!std::isfinite(amount) || amount < 0) return std::nullopt;
    // A present "unit" wins over "amount_unit" before trimming, even when it is blank.
    const std::optional<std::string>& chosen = entry.unit ? entry.unit : entry.amountUnit;
    return Remaining(BridgeRemainingValue{BridgeRemainingKind::amount, amount, nonBlankTrimmed(chosen)});
  }
  // The outer optional is set and the inner one empty. Returning std::nullopt here would mean
  // "skip the entry" and lose buckets that report a reset time alone.
  return Remaining();
}

// Decides whether a bucket becomes an item. It is skipped when disabled (a missing flag counts as
// enabled), when its remaining value is invalid, or when it has neither a remaining value nor a
// reset instant.
std::optional<BridgeObservationItem> antigravityItem(const std::string& bucketId, const AntigravityQuotaEntry& entry,
                                                     Date observedAt) {
  if (entry.disabled.value_or(false)) return std::nullopt;
  auto remaining = antigravityRemaining(entry);
  if (!remaining) return std::nullopt;
  auto reset = antigravityReset(entry, observedAt);
  if (!*remaining && !reset) return std::nullopt;

  // The bucket id is searched for a window name only when "window" is absent. A present "window"
  // that matches nothing, such as "monthly", gives the default class even if the id contains "5h".
  // Both views point into strings owned by the caller, so no temporary is left dangling.
  WindowClass window = classifyWindow(entry.window ? std::string_view(*entry.window) : std::string_view(bucketId));
  BridgeObservationItem item;
  item.bucketId = bucketId;
  item.bucketLabel = bucketId;
  item.windowKey = std::move(window.windowKey);
  item.windowDurationMinutes = window.durationMinutes;
  item.remaining = std::move(*remaining);
  if (reset) {
    item.resetsAt = reset->at;
    item.resetBasis = reset->basis;
  }
  return item;
}

// ---- de-duplication ----

// "%.4f": four decimals and a point, whatever the locale.
std::string fourDecimals(double value) {
  // Four decimals hide noise in the last digits of a double: 63.00001 and 63.00002 both become
  // "63.0000" and so count as the same reading. NaN and the infinities are spelled out here
  // instead of being passed to formatFixed.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return formatFixed(value, 4);
}

// Seconds (or minutes) rounded half away from zero. An absurd instant beyond the range of int64
// cannot come from a parser here; it is written in its shortest decimal form instead.
std::string roundedNumber(double value) {
  // 2.5 becomes "3" and -2.5 becomes "-3". A value without an int64 form falls through to the
  // lines below, so every double gets some text.
  if (auto rounded = roundedToInt64(value)) return formatInteger(*rounded);
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return formatShortest(value);
}

// "nil" keeps a missing value distinct from a remaining value of zero, which is written with
// "0.0000". A missing unit and an empty one read the same.
std::string remainingPart(const std::optional<BridgeRemainingValue>& remaining) {
  if (!remaining) return "nil";
  return std::string(rawValue(remaining->kind)) + ":" + fourDecimals(remaining->value) + ":" +
         remaining->unit.value_or("");
}

// A relative instant is observation time plus a countdown, so it shifts by seconds between
// updates; whole minutes absorb most of that. 1200010 and 1200020 both give "rel:20000", while
// 1200031 is 20000.52 minutes and gives "rel:20001". An absolute instant keeps its seconds, as
// "abs:1200010".
std::string resetPart(const BridgeObservationItem& item) {
  if (!item.resetsAt) return "nil";
  const double t = item.resetsAt->secondsSince1970;
  if (item.resetBasis == BridgeResetBasis::relative) return "rel:" + roundedNumber(t / 60);
  return "abs:" + roundedNumber(t);
}

}  // namespace

// ---- records ----

ClaudeWindow ClaudeWindow::decodeJson(const json::ObjectReader& r) {
  // Matched by position: both values are optional doubles, so a swap would compile and read a
  // timestamp as a percentage.
  return {r.optional<double>("used_percentage"), r.optional<double>("resets_at")};
}

// The keys must stay the same as those in decodeJson, or a written window would not read back.
void ClaudeWindow::encodeJson(json::ObjectWriter& w) const {
  w.optional("used_percentage", usedPercentage);
  w.optional("resets_at", resetsAt);
}

// Matched by position, with neighbours of the same type (the two remaining values, the two units),
// so the order here must follow the order of the members.
AntigravityQuotaEntry AntigravityQuotaEntry::decodeJson(const json::ObjectReader& r) {
  return {r.optional<double>("remaining_fraction"),
          r.optional<double>("remaining_amount"),
          r.optional<std::string>("unit"),
          r.optional<std::string>("amount_unit"),
          r.optional<JSONValue>("reset_time"),
          r.optional<double>("reset_in_seconds"),
          r.optional<bool>("disabled"),
          r.optional<std::string>("window")};
}

// Uses the keys of decodeJson. A "reset_time" of kind `other` goes through the coder above and
// comes out as null.
void AntigravityQuotaEntry::encodeJson(json::ObjectWriter& w) const {
  w.optional("remaining_fraction", remainingFraction);
  w.optional("remaining_amount", remainingAmount);
  w.optional("unit", unit);
  w.optional("amount_unit", amountUnit);
  w.optional("reset_time", resetTime);
  w.optional("reset_in_seconds", resetInSeconds);
  w.optional("disabled", disabled);
  w.optional("window", window);
}

// ---- Claude ----

std::optional<BridgeObservationItem> makeClaudeItem(const ClaudeWindow& window, std::string_view windowKey,
                                                    std::int64_t durationMinutes) {
  // The document reports the share used, the item holds the share left: 37 used becomes 63
  // remaining. A missing or out-of-range percentage yields no item at all, even if the reset time
  // is good.
  if (!window.usedPercentage) return std::nullopt;
  const double used = *window.usedPercentage;
  if (!std::isfinite(used) || used < 0 || used > 100) return std::nullopt;

  BridgeObservationItem item;
  // Both Claude windows carry this same bucket id, so windowKey is what tells their items apart.
  item.bucketId = kClaudeBucketId;
  item.windowKey = std::string(windowKey);
  item.windowDurationMinutes = durationMinutes;
  item.remaining =
      BridgeRemainingValue{BridgeRemainingKind::percent, std::clamp(100 - used, 0.0, 100.0), std::string(kPercentUnit)};
  // A bad reset time costs only the reset: the item is kept without resetsAt and resetBasis.
  if (window.resetsAt && std::isfinite(*window.resetsAt) && *window.resetsAt > 0) {
    item.resetsAt = Date(*window.resetsAt);
    item.resetBasis = BridgeResetBasis::absolute;
  }
  return item;
}

namespace {

// Shared by parseClaudeDocument and parseClaudeUpdate. Five hours is added before seven days, and
// dedupText writes items in envelope order, so changing the order here would change the key of the
// same reading.
Result<BridgeInboxEnvelope, StatusLineInputError> claudeEnvelopeOf(const ClaudeInput& input, Date observedAt,
                                                                   const std::optional<std::string>& accountKey,
                                                                   const std::optional<std::string>& accountFingerprint,
                                                                   const std::optional<std::string>& configDirHash) {
  if (!input.rateLimits) return StatusLineInputError::noUsableLimit;

  BridgeInboxEnvelope envelope = makeEnvelope(BridgeProvider::claude, observedAt);
  const ClaudeRateLimits& limits = *input.rateLimits;
  if (limits.fiveHour) {
    if (auto item = makeClaudeItem(*limits.fiveHour, kFiveHourWindowKey, kFiveHourMinutes))
      envelope.items.push_back(std::move(*item));
  }
  if (limits.sevenDay) {
    if (auto item = makeClaudeItem(*limits.sevenDay, kSevenDayWindowKey, kSevenDayMinutes))
      envelope.items.push_back(std::move(*item));
  }
  // Reached with nothing when both windows are absent or were rejected; callers see the same code
  // as for absent rate limits.
  if (envelope.items.empty()) return StatusLineInputError::noUsableLimit;
  envelope.accountKey = accountKey;
  envelope.accountFingerprint = accountFingerprint;
  envelope.configDirHash = configDirHash;
  return envelope;
}

/// The session member of a Claude Code document.
struct ClaudeSession {
  std::optional<std::string> sessionId;

  static ClaudeSession decodeJson(const json::ObjectReader& r) { return {r.optional<std::string>("session_id")}; }
};

/// `claudeSessionID`'s rule on a parsed document.
std::optional<std::string> sessionIDOf(const json::Value& document) {
  // Decoded apart from ClaudeInput, so that limits of the wrong shape do not cost the session id.
  auto session = json::decodeFrom<ClaudeSession>(document);
  if (!session || !session->sessionId) return std::nullopt;
  std::string trimmed = trimmingWhitespaceAndNewlines(*session->sessionId);
  // The length is counted in bytes after trimming. An id that is too long is refused rather than
  // cut, since a shortened id could match another session.
  if (trimmed.empty() || trimmed.size() > kMaxSessionIDBytes) return std::nullopt;
  return trimmed;
}

}  // namespace

// A refused document and a document without a usable id give the same nullopt.
std::optional<std::string> claudeSessionID(std::string_view from) {
  auto document = readDocument(from);
  if (!document) return std::nullopt;
  return sessionIDOf(*document);
}

// Keeps the error code, for callers that need to tell why a document gave no envelope.
Result<BridgeInboxEnvelope, StatusLineInputError> parseClaudeDocument(
    std::string_view data, Date observedAt, const std::optional<std::string>& accountKey,
    const std::optional<std::string>& accountFingerprint, const std::optional<std::string>& configDirHash) {
  auto input = decodeDocument<ClaudeInput>(data);
  if (!input) return input.error();
  return claudeEnvelopeOf(*input, observedAt, accountKey, accountFingerprint, configDirHash);
}

// Parses the bytes once and decodes the tree twice. nullopt means the document itself was refused
// by readDocument; with unusable limits the update still comes back, carrying the session id if
// there is one and no envelope.
std::optional<ClaudeUpdate> parseClaudeUpdate(std::string_view data, Date observedAt,
                                              const std::optional<std::string>& accountKey,
                                              const std::optional<std::string>& configDirHash) {
  auto document = readDocument(data);
  if (!document) return std::nullopt;
  ClaudeUpdate update{sessionIDOf(*document), std::nullopt};
  auto input = json::decodeFrom<ClaudeInput>(*document);
  if (!input) return update;
  // No fingerprint is passed, so accountFingerprint stays unset and appears as "-" in dedupText.
  if (auto envelope = claudeEnvelopeOf(*input, observedAt, accountKey, std::nullopt, configDirHash)) {
    update.envelope = std::move(envelope.value());
  }
  return update;
}

// The same result as parseClaudeDocument with the reason dropped.
std::optional<BridgeInboxEnvelope> parseClaude(std::string_view data, Date observedAt,
                                               const std::optional<std::string>& accountKey,
                                               const std::optional<std::string>& accountFingerprint,
                                               const std::optional<std::string>& configDirHash) {
  auto envelope = parseClaudeDocument(data, observedAt, accountKey, accountFingerprint, configDirHash);
  if (!envelope) return std::nullopt;
  return std::move(envelope.value());
}

// ---- Antigravity ----

WindowClass classifyWindow(std::string_view text) {
  // Looks for the names anywhere in the text, ignoring case, and the first match wins:
  // "Pro-Weekly-5h" is a seven-day window because that test comes first. Text that matches nothing
  // gets the "default" key and no duration.
  const std::string lower = lowercased(text);
  auto contains = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  if (contains("weekly") || contains("7d") || contains("seven_day")) return {kSevenDayWindowKey, kSevenDayMinutes};
  if (contains("5h") || contains("five_hour")) return {kFiveHourWindowKey, kFiveHourMinutes};
  if (contains("daily") || contains("24h")) return {"daily", 1440};
  return {"default", std::nullopt};
}

std::optional<BridgeInboxEnvelope> antigravityEnvelope(const std::map<std::string, AntigravityQuotaEntry>& quota,
                                                       const std::optional<std::string>& email,
                                                       const std::optional<std::string>& planTier, Date observedAt,
                                                       const std::optional<std::string>& accountKey,
                                                       const std::optional<Path>& fingerprintKeyDirectory) {
  // Ascending by Unicode scalar values of the composed texts (UTF-8 byte order of the NFC form);
  // the raw bytes break ties between distinct keys that compose alike.
  std::vector<std::pair<std::string, const std::pair<const std::string, AntigravityQuotaEntry>*>> ordered;
  ordered.reserve(quota.size());
  // The loop variable must be a reference: its address is kept for the second loop, and the
  // address of a copy would dangle. The map's own order is not enough, because it compares raw
  // bytes: a decomposed "é" starts with 0x65 and sorts before "z" (0x7A), while its composed form
  // starts with 0xC3 and sorts after it.
  for (const auto& entry : quota) ordered.emplace_back(nfc(entry.first), &entry);
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second->first < b.second->first;
  });

  BridgeInboxEnvelope envelope = makeEnvelope(BridgeProvider::antigravity, observedAt);
  for (const auto& [composed, entry] : ordered) {
    // The composed text serves for ordering alone; the item gets the key exactly as the document
    // spelled it.
    if (auto item = antigravityItem(entry->first, entry->second, observedAt))
      envelope.items.push_back(std::move(*item));
  }
  // Returns before the account fields, so no fingerprint is computed for an envelope that would be
  // dropped.
  if (envelope.items.empty()) return std::nullopt;

  envelope.accountKey = accountKey;
  // Trimmed once for both fingerprints, so spaces around the address do not make it look like
  // another account. The address itself is not put into the envelope.
  if (auto address = nonBlankTrimmed(email)) {
    envelope.accountFingerprint =
        AccountHasher::fingerprint(kGoogleFingerprintProvider, *address, fingerprintKeyDirectory);
    envelope.accountSyncFingerprint =
        AccountHasher::syncFingerprint(kGoogleFingerprintProvider, *address, fingerprintKeyDirectory);
  }
  envelope.planLabel = nonBlankTrimmed(planTier);
  return envelope;
}

// noUsableLimit covers three cases: "quota" is missing, it is empty, or none of its entries became
// an item.
Result<BridgeInboxEnvelope, StatusLineInputError> parseAntigravityDocument(
    std::string_view data, Date observedAt, const std::optional<std::string>& accountKey,
    const std::optional<Path>& fingerprintKeyDirectory) {
  auto input = decodeDocument<AntigravityInput>(data);
  if (!input) return input.error();
  if (!input->quota || input->quota->empty()) return StatusLineInputError::noUsableLimit;
  auto envelope = antigravityEnvelope(*input->quota, input->email, input->planTier, observedAt, accountKey,
                                      fingerprintKeyDirectory);
  if (!envelope) return StatusLineInputError::noUsableLimit;
  return std::move(*envelope);
}

// The same result as parseAntigravityDocument with the reason dropped.
std::optional<BridgeInboxEnvelope> parseAntigravity(std::string_view data, Date observedAt,
                                                    const std::optional<std::string>& accountKey,
                                                    const std::optional<Path>& fingerprintKeyDirectory) {
  auto envelope = parseAntigravityDocument(data, observedAt, accountKey, fingerprintKeyDirectory);
  if (!envelope) return std::nullopt;
  return std::move(envelope.value());
}

// Returns the trimmed address even when no quota entry is usable. Unlike parseClaudeUpdate it
// decodes the document in one piece, so a member of the wrong type anywhere in AntigravityInput
// gives nullopt and the address is lost with it.
std::optional<AntigravityUpdate> parseAntigravityUpdate(std::string_view data, Date observedAt,
                                                        const std::optional<std::string>& accountKey,
                                                        const std::optional<Path>& fingerprintKeyDirectory) {
  auto input = decodeDocument<AntigravityInput>(data);
  if (!input) return std::nullopt;
  AntigravityUpdate update{nonBlankTrimmed(input->email), std::nullopt};
  if (input->quota && !input->quota->empty()) {
    update.envelope = antigravityEnvelope(*input->quota, input->email, input->planTier, observedAt, accountKey,
                                          fingerprintKeyDirectory);
  }
  return update;
}

// ---- de-duplication ----

std::string dedupText(const BridgeInboxEnvelope& envelope) {
  // "-" holds the place of a missing field, so the fields keep their lines. eventId and observedAt
  // are left out on purpose of the text: with them, no two updates would ever compare equal.
  auto field = [](const std::optional<std::string>& value) { return value ? *value : std::string("-"); };
  std::string text;
  text += rawValue(envelope.provider);
  text += "\n" + field(envelope.accountKey);
  text += "\n" + field(envelope.accountFingerprint);
  text += "\n" + field(envelope.planLabel);
  text += "\n" + field(envelope.configDirHash);
  text += "\n" + field(envelope.accountSyncFingerprint);
  // One line per item, in envelope order. A Claude item with 37 used and a reset at 1200010 gives
  // bucket id, window key, the kind with ":63.0000:" and the unit, an empty status, and
  // "abs:1200010", separated by "|". Changing this layout changes the key of unchanged content.
  for (const auto& item : envelope.items) {
    text += "\n";
    text += item.bucketId;
    text += "|" + item.windowKey;
    text += "|" + remainingPart(item.remaining);
    text += "|" + item.providerStatus.value_or("");
    text += "|" + resetPart(item);
  }
  return text;
}

// Depends on dedupText alone, so envelopes that differ just in fields missing from that text share
// a key.
std::string dedupKey(const BridgeInboxEnvelope& envelope) { return AccountHasher::contentDigest(dedupText(envelope)); }

}  // namespace StatusLinePayloads
}  // namespace brelt
