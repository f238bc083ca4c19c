/*
 * Converts the bridge's three nested value types to and from JSON, and gives them equality and a
 * matching hash. An envelope decodes, encodes, compares and hashes its items through the item's
 * own functions, and an item does the same with its remaining value. A field therefore appears in
 * four places per type, and a new one has to be added to all of them. No state is kept between
 * calls.
 */
#include "base/BridgeInboxEnvelope.h"

#include "base/Hasher.h"

namespace brelt {

// The braced list fills the members by position, so its order must follow the declaration order in
// the struct.
BridgeRemainingValue BridgeRemainingValue::decodeJson(const json::ObjectReader& r) {
  return {r.required<BridgeRemainingKind>("kind"), r.required<double>("value"), r.optional<std::string>("unit")};
}

void BridgeRemainingValue::encodeJson(json::ObjectWriter& w) const {
  w.required("kind", kind);
  // Required members are written whatever they hold, matching the `required` reads in decodeJson;
  // a field must be required or optional on both sides.
  w.required("value", value);
  w.optional("unit", unit);
}

bool operator==(const BridgeRemainingValue& a, const BridgeRemainingValue& b) {
  // Canonical equality lets one text match in different Unicode forms: "é" as one code point
  // equals "e" followed by a combining accent. The numbers are compared exactly, without
  // tolerance.
  return a.kind == b.kind && a.value == b.value && canonicallyEqualOptional(a.unit, b.unit);
}

// Values that compare equal must hash alike, so this takes in the same three fields as operator==
// and hands texts to h.text rather than hashing raw bytes here.
std::size_t BridgeRemainingValue::hashValue() const {
  Hasher h;
  h.text(rawValue(kind));
  h.number(value);
  h.optional(unit, [&](const std::string& s) { h.text(s); });
  return h.finalize();
}

BridgeObservationItem BridgeObservationItem::decodeJson(const json::ObjectReader& r) {
  // Several neighbours share a type, so swapping two of them, such as `remaining` aside, the text
  // fields, would still compile and put values in the wrong members.
  return {r.required<std::string>("bucketId"),
          r.optional<std::string>("bucketLabel"),
          r.required<std::string>("windowKey"),
          r.optional<std::int64_t>("windowDurationMinutes"),
          r.optional<BridgeRemainingValue>("remaining"),
          r.optional<std::string>("providerStatus"),
          r.optional<Date>("resetsAt"),
          r.optional<BridgeResetBasis>("resetBasis")};
}

void BridgeObservationItem::encodeJson(json::ObjectWriter& w) const {
  w.required("bucketId", bucketId);
  w.optional("bucketLabel", bucketLabel);
  w.required("windowKey", windowKey);
  w.optional("windowDurationMinutes", windowDurationMinutes);
  w.optional("remaining", remaining);
  w.optional("providerStatus", providerStatus);
  w.optional("resetsAt", resetsAt);
  w.optional("resetBasis", resetBasis);
}

bool operator==(const BridgeObservationItem& a, const BridgeObservationItem& b) {
  return canonicallyEqual(a.bucketId, b.bucketId) && canonicallyEqualOptional(a.bucketLabel, b.bucketLabel) &&
         canonicallyEqual(a.windowKey, b.windowKey) && a.windowDurationMinutes == b.windowDurationMinutes &&
         a.remaining == b.remaining && canonicallyEqualOptional(a.providerStatus, b.providerStatus) &&
         a.resetsAt == b.resetsAt && a.resetBasis == b.resetBasis;
}

std::size_t BridgeObservationItem::hashValue() const {
  Hasher h;
  h.text(bucketId);
  h.optional(bucketLabel, [&](const std::string& s) { h.text(s); });
  h.text(windowKey);
  h.optional(windowDurationMinutes, [&](std::int64_t i) { h.integer(i); });
  // The nested value is reduced to its own hash first, so a field added to BridgeRemainingValue
  // needs no change here.
  h.optional(remaining, [&](const BridgeRemainingValue& v) { h.combine(v.hashValue()); });
  h.optional(providerStatus, [&](const std::string& s) { h.text(s); });
  h.optional(resetsAt, [&](Date d) { h.date(d); });
  h.optional(resetBasis, [&](BridgeResetBasis b) { h.text(rawValue(b)); });
  return h.finalize();
}

BridgeInboxEnvelope BridgeInboxEnvelope::decodeJson(const json::ObjectReader& r) {
  // The version is taken as found and not compared with kSchemaVersion, so an envelope of another
  // version can still be decoded and its number examined.
  return {r.required<std::int64_t>("schemaVersion"),
          r.required<std::string>("eventId"),
          r.required<BridgeProvider>("provider"),
          r.required<Date>("observedAt"),
          r.optional<std::string>("accountKey"),
          r.optional<std::string>("accountFingerprint"),
          r.optional<std::string>("planLabel"),
          r.optional<std::string>("configDirHash"),
          r.required<std::vector<BridgeObservationItem>>("items"),
          r.optional<std::string>("accountSyncFingerprint")};
}

void BridgeInboxEnvelope::encodeJson(json::ObjectWriter& w) const {
  w.required("schemaVersion", schemaVersion);
  w.required("eventId", eventId);
  w.required("provider", provider);
  w.required("observedAt", observedAt);
  w.optional("accountKey", accountKey);
  w.optional("accountFingerprint", accountFingerprint);
  w.optional("planLabel", planLabel);
  w.optional("configDirHash", configDirHash);
  w.required("items", items);
  w.optional("accountSyncFingerprint", accountSyncFingerprint);
}

bool operator==(const BridgeInboxEnvelope& a, const BridgeInboxEnvelope& b) {
  // Vector equality is by position, so two envelopes with the same items in a different order are
  // unequal.
  return a.schemaVersion == b.schemaVersion && canonicallyEqual(a.eventId, b.eventId) && a.provider == b.provider &&
         a.observedAt == b.observedAt && canonicallyEqualOptional(a.accountKey, b.accountKey) &&
         canonicallyEqualOptional(a.accountFingerprint, b.accountFingerprint) &&
         canonicallyEqualOptional(a.planLabel, b.planLabel) &&
         canonicallyEqualOptional(a.configDirHash, b.configDirHash) && a.items == b.items &&
         canonicallyEqualOptional(a.accountSyncFingerprint, b.accountSyncFingerprint);
}

std::size_t BridgeInboxEnvelope::hashValue() const {
  Hasher h;
  auto text = [&](const std::string& s) { h.text(s); };
  h.integer(schemaVersion);
  h.text(eventId);
  h.text(rawValue(provider));
  h.date(observedAt);
  h.optional(accountKey, text);
  h.optional(accountFingerprint, text);
  h.optional(planLabel, text);
  h.optional(configDirHash, text);
  // The count goes in before the items, so that the list's length is part of the hash and an empty
  // list still contributes a 0.
  h.integer(static_cast<std::int64_t>(items.size()));
  for (const auto& item : items) h.combine(item.hashValue());
  h.optional(accountSyncFingerprint, text);
  return h.finalize();
}

}  // namespace brelt
