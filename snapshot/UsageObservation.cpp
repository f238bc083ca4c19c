/*
 * Converts usage readings to and from JSON, compares and hashes them, and supplies the texts for
 * their scope and source. A reading nests a remaining value and may carry an earlier numeric
 * reading, and each level delegates to the decode, encode, equality and hash of the level below.
 * Full equality asks whether two readings are the same in every field, while the record key asks
 * only whether they describe the same window. Each field therefore appears in several parallel
 * lists that have to change together.
 */
#include "snapshot/UsageObservation.h"

#include "base/Hasher.h"

namespace brelt {

std::string badgeLabel(UsageScope scope, ResolvedAppLanguage language) {
  switch (scope) {
    case UsageScope::chat:
      return text(language, "채팅", "Chat");
    case UsageScope::code:
      return text(language, "코딩", "Coding");
    case UsageScope::shared:
      return text(language, "공유", "Shared");
  }
  // Reached only by a value outside the enum. Without a default label, a compiler that checks
  // switches can report a case that was added but not handled.
  return {};
}

// Narrower than the "Auto" badge: a reading from claudeUsageCommand is shown as automatic but
// gives false here.
bool isAutomaticStatusLine(ObservationSource source) {
  switch (source) {
    case ObservationSource::claudeCodeStatusLine:
    case ObservationSource::antigravityStatusLine:
      return true;
    case ObservationSource::codexAppServer:
    case ObservationSource::claudeUsageCommand:
    case ObservationSource::antigravityUsageCommand:
    case ObservationSource::manualCheck:
      return false;
  }
  return false;
}

std::string displayBadge(ObservationSource source, ResolvedAppLanguage language) {
  switch (source) {
    case ObservationSource::manualCheck:
      return text(language, "직접 확인", "Manual");
    case ObservationSource::codexAppServer:
    case ObservationSource::claudeCodeStatusLine:
    case ObservationSource::antigravityStatusLine:
    case ObservationSource::claudeUsageCommand:
    case ObservationSource::antigravityUsageCommand:
      return text(language, "자동", "Auto");
  }
  return {};
}

// ---- RemainingValue ----

RemainingValue RemainingValue::decodeJson(const json::ObjectReader& r) {
  return {r.required<RemainingKind>("kind"), r.required<double>("value"), r.optional<std::string>("unit")};
}

void RemainingValue::encodeJson(json::ObjectWriter& w) const {
  w.required("kind", kind);
  w.required("value", value);
  w.optional("unit", unit);
}

// Units that differ only in how an accented letter is composed count as equal. A NaN value is
// unequal even to itself, so a copy of such a reading does not match the original.
bool operator==(const RemainingValue& a, const RemainingValue& b) {
  return a.kind == b.kind && a.value == b.value && canonicallyEqualOptional(a.unit, b.unit);
}

// Values that compare equal must hash equally, or hashed containers cannot find them. A field may
// be hashed here only if operator== compares it too.
std::size_t RemainingValue::hashValue() const {
  Hasher h;
  h.text(rawValue(kind));
  h.number(value);
  h.optional(unit, [&](const std::string& s) { h.text(s); });
  return h.finalize();
}

// ---- PreviousNumericSnapshot ----

PreviousNumericSnapshot PreviousNumericSnapshot::decodeJson(const json::ObjectReader& r) {
  return {r.required<RemainingValue>("remaining"), r.required<Date>("observedAt"),
          r.required<ObservationSource>("source")};
}

void PreviousNumericSnapshot::encodeJson(json::ObjectWriter& w) const {
  w.required("remaining", remaining);
  w.required("observedAt", observedAt);
  w.required("source", source);
}

bool operator==(const PreviousNumericSnapshot& a, const PreviousNumericSnapshot& b) {
  return a.remaining == b.remaining && a.observedAt == b.observedAt && a.source == b.source;
}

std::size_t PreviousNumericSnapshot::hashValue() const {
  Hasher h;
  // Folds in the nested value's own hash, so a change to how RemainingValue is compared and hashed
  // needs no second edit here.
  h.combine(remaining.hashValue());
  h.date(observedAt);
  h.text(rawValue(source));
  return h.finalize();
}

// ---- ObservationRecordKey ----

bool operator==(const ObservationRecordKey& a, const ObservationRecordKey& b) {
  // Scope, source and times are left out, so a later reading of the same window matches the
  // earlier one even after its scope was changed.
  return a.provider == b.provider && canonicallyEqual(a.accountKey, b.accountKey) &&
         canonicallyEqual(a.bucketId, b.bucketId) && canonicallyEqual(a.windowKey, b.windowKey);
}

std::size_t ObservationRecordKey::hashValue() const {
  Hasher h;
  // The order differs from the comparison above, which does no harm: a hash only needs the same
  // order on each call.
  h.text(accountKey);
  h.text(rawValue(provider));
  h.text(bucketId);
  h.text(windowKey);
  return h.finalize();
}

// ---- UsageObservation ----

std::string UsageObservation::id() const {
  // Joins the texts exactly as stored. Two account keys that are canonically equivalent but
  // spelled with different code points give different ids, whereas recordKey treats them as one.
  std::string out = accountKey;
  out += "::";
  out += rawValue(provider);
  out += "::";
  out += bucketId;
  out += "::";
  out += windowKey;
  return out;
}

ObservationRecordKey UsageObservation::recordKey() const { return {accountKey, provider, bucketId, windowKey}; }

UsageObservation UsageObservation::decodeJson(const json::ObjectReader& r) {
  // Values reach the fields by position, so this list must follow the declaration order of the
  // struct. Swapping two entries of the same type, such as bucketId and windowKey, would still
  // compile and silently exchange their contents.
  return {r.required<std::int64_t>("schemaVersion"),
          r.required<std::string>("accountKey"),
          r.required<AIProvider>("provider"),
          r.required<UsageScope>("scope"),
          r.required<std::string>("bucketId"),
          r.optional<std::string>("bucketLabel"),
          r.required<std::string>("windowKey"),
          r.optional<std::int64_t>("windowDurationMinutes"),
          r.optional<RemainingValue>("remaining"),
          r.optional<std::string>("providerStatus"),
          r.required<ObservationSource>("source"),
          r.required<Date>("observedAt"),
          r.optional<Date>("resetsAt"),
          r.optional<ResetBasis>("resetBasis"),
          r.optional<PreviousNumericSnapshot>("previousNumericObservation")};
}

// The key names must stay identical to those in decodeJson, since a renamed required key would
// make files written earlier lack a field the reader demands.
void UsageObservation::encodeJson(json::ObjectWriter& w) const {
  w.required("schemaVersion", schemaVersion);
  w.required("accountKey", accountKey);
  w.required("provider", provider);
  w.required("scope", scope);
  w.required("bucketId", bucketId);
  w.optional("bucketLabel", bucketLabel);
  w.required("windowKey", windowKey);
  w.optional("windowDurationMinutes", windowDurationMinutes);
  w.optional("remaining", remaining);
  w.optional("providerStatus", providerStatus);
  w.required("source", source);
  w.required("observedAt", observedAt);
  w.optional("resetsAt", resetsAt);
  w.optional("resetBasis", resetBasis);
  w.optional("previousNumericObservation", previousNumericObservation);
}

// Two readings with the same number taken at different moments are unequal, and so are two that
// differ only in the carried earlier reading. To find the reading that a new one replaces, compare
// recordKey instead.
bool operator==(const UsageObservation& a, const UsageObservation& b) {
  return a.schemaVersion == b.schemaVersion && canonicallyEqual(a.accountKey, b.accountKey) &&
         a.provider == b.provider && a.scope == b.scope && canonicallyEqual(a.bucketId, b.bucketId) &&
         canonicallyEqualOptional(a.bucketLabel, b.bucketLabel) && canonicallyEqual(a.windowKey, b.windowKey) &&
         a.windowDurationMinutes == b.windowDurationMinutes && a.remaining == b.remaining &&
         canonicallyEqualOptional(a.providerStatus, b.providerStatus) && a.source == b.source &&
         a.observedAt == b.observedAt && a.resetsAt == b.resetsAt && a.resetBasis == b.resetBasis &&
         a.previousNumericObservation == b.previousNumericObservation;
}

std::size_t UsageObservation::hashValue() const {
  Hasher h;
  // Shared by the two optional texts below. Inside this function the name hides the free function
  // text, which is not needed here.
  auto text = [&](const std::string& s) { h.text(s); };
  h.integer(schemaVersion);
  h.text(accountKey);
  h.text(rawValue(provider));
  h.text(rawValue(scope));
  h.text(bucketId);
  h.optional(bucketLabel, text);
  h.text(windowKey);
  h.optional(windowDurationMinutes, [&](std::int64_t i) { h.integer(i); });
  h.optional(remaining, [&](const RemainingValue& v) { h.combine(v.hashValue()); });
  h.optional(providerStatus, text);
  h.text(rawValue(source));
  h.date(observedAt);
  h.optional(resetsAt, [&](Date d) { h.date(d); });
  h.optional(resetBasis, [&](ResetBasis b) { h.text(rawValue(b)); });
  // The nesting ends here: the carried snapshot holds a plain remaining value and no further
  // observation, so hashing cannot recurse without bound.
  h.optional(previousNumericObservation, [&](const PreviousNumericSnapshot& p) { h.combine(p.hashValue()); });
  return h.finalize();
}

}  // namespace brelt
