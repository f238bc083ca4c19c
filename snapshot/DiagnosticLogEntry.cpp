/*
 * Reads, writes, compares and hashes one log entry. Decoding brings the data into today's form:
 * the id goes to upper case and old codes are renamed, while encoding writes the fields as they
 * stand. An entry read from an old file is therefore saved again with the new code.
 */
#include "snapshot/DiagnosticLogEntry.h"

#include "base/Hasher.h"
#include "base/Text.h"

namespace brelt {

namespace {

// Only a to f need changing, since the other characters of a UUID are digits and hyphens.
std::string uppercasedUUID(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

/// Codes an earlier version stored under the name of the platform it was designed for; entries in
/// saved state files read under today's names, so that a repeat of the problem counts on them.
std::string currentCode(std::string code) {
  if (code == "icloud_sync_failed") return std::string(DiagnosticLogEntry::deviceSyncFailedCode);
  if (code == "icloud_sync_key_adopted") return std::string(DiagnosticLogEntry::deviceSyncKeyAdoptedCode);
  return code;
}

}  // namespace

DiagnosticLogEntry DiagnosticLogEntry::decodeJson(const json::ObjectReader& r) {
  auto id = r.required<std::string>("id");
  // The check comes before the id is moved from below, and it reports the path of the `id` field.
  if (!isUUIDString(id)) json::failDecoding(r.childPath("id"), "Attempted to decode UUID from invalid UUID string.");
  return {uppercasedUUID(std::move(id)),           r.required<Date>("timestamp"),
          r.optional<AIProvider>("provider"),      currentCode(r.required<std::string>("code")),
          r.optional<std::int64_t>("repeatCount"), r.optional<Date>("lastTimestamp")};
}

void DiagnosticLogEntry::encodeJson(json::ObjectWriter& w) const {
  w.required("id", id);
  w.required("timestamp", timestamp);
  w.optional("provider", provider);
  w.required("code", code);
  w.optional("repeatCount", repeatCount);
  w.optional("lastTimestamp", lastTimestamp);
}

bool operator==(const DiagnosticLogEntry& a, const DiagnosticLogEntry& b) {
  // The ids are compared byte for byte, which relies on the upper case that decoding gives them.
  return a.id == b.id && a.timestamp == b.timestamp && a.provider == b.provider && canonicallyEqual(a.code, b.code) &&
         a.repeatCount == b.repeatCount && a.lastTimestamp == b.lastTimestamp;
}

std::size_t DiagnosticLogEntry::hashValue() const {
  Hasher h;
  h.text(id);
  h.date(timestamp);
  // The provider goes in as its raw text, so the hash does not depend on the order of the
  // enumerators.
  h.optional(provider, [&](AIProvider p) { h.text(rawValue(p)); });
  h.text(code);
  h.optional(repeatCount, [&](std::int64_t n) { h.integer(n); });
  h.optional(lastTimestamp, [&](Date d) { h.date(d); });
  return h.finalize();
}

}  // namespace brelt
