#include "snapshot/DiagnosticLogEntry.h"

#include "base/Hasher.h"
#include "base/Text.h"

namespace brelt {

namespace {

std::string uppercasedUUID(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

DiagnosticLogEntry DiagnosticLogEntry::decodeJson(const json::ObjectReader& r) {
  auto id = r.required<std::string>("id");
  if (!isUUIDString(id)) json::failDecoding(r.childPath("id"), "Attempted to decode UUID from invalid UUID string.");
  return {uppercasedUUID(std::move(id)), r.required<Date>("timestamp"), r.optional<AIProvider>("provider"),
          r.required<std::string>("code")};
}

void DiagnosticLogEntry::encodeJson(json::ObjectWriter& w) const {
  w.required("id", id);
  w.required("timestamp", timestamp);
  w.optional("provider", provider);
  w.required("code", code);
}

bool operator==(const DiagnosticLogEntry& a, const DiagnosticLogEntry& b) {
  return a.id == b.id && a.timestamp == b.timestamp && a.provider == b.provider && canonicallyEqual(a.code, b.code);
}

std::size_t DiagnosticLogEntry::hashValue() const {
  Hasher h;
  h.text(id);
  h.date(timestamp);
  h.optional(provider, [&](AIProvider p) { h.text(rawValue(p)); });
  h.text(code);
  return h.finalize();
}

}  // namespace brelt
