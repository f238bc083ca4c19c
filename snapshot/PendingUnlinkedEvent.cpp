/*
 * Carries a pending envelope to and from JSON, and compares and hashes it over the same four
 * fields. The stored reason is never rewritten; `displayReason` swaps in English only on the way
 * to the screen.
 */
#include "snapshot/PendingUnlinkedEvent.h"

#include "base/Hasher.h"
#include "base/Text.h"

namespace brelt {

std::string PendingUnlinkedEvent::displayReason(ResolvedAppLanguage language) const {
  if (language == ResolvedAppLanguage::en && canonicallyEqual(reason, noMatchingAccountReason)) {
    return "Kept as pending: no matching subscription account was found.";
  }
  return reason;
}

PendingUnlinkedEvent PendingUnlinkedEvent::decodeJson(const json::ObjectReader& r) {
  // The braces fill the members by position, so these reads must keep the struct's order. `id` and
  // `reason` are both strings: swapping them would still compile.
  return {r.required<std::string>("id"), r.required<BridgeInboxEnvelope>("envelope"), r.required<Date>("receivedAt"),
          r.required<std::string>("reason")};
}

void PendingUnlinkedEvent::encodeJson(json::ObjectWriter& w) const {
  w.required("id", id);
  w.required("envelope", envelope);
  w.required("receivedAt", receivedAt);
  w.required("reason", reason);
}

bool operator==(const PendingUnlinkedEvent& a, const PendingUnlinkedEvent& b) {
  return canonicallyEqual(a.id, b.id) && a.envelope == b.envelope && a.receivedAt == b.receivedAt &&
         canonicallyEqual(a.reason, b.reason);
}

std::size_t PendingUnlinkedEvent::hashValue() const {
  Hasher h;
  h.text(id);
  h.combine(envelope.hashValue());
  h.date(receivedAt);
  h.text(reason);
  return h.finalize();
}

}  // namespace brelt
