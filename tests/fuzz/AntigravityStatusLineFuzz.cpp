// The Antigravity CLI's status-line document: the envelope it gives has one item per usable
// quota entry in ascending bucket order, each with a remaining value, fits the inbox's file limit,
// reads back the same and has a de-duplication key that does not depend on the event id.

#include "base/StatusLinePayloads.h"
#include "fuzz/FuzzSupport.h"

namespace brelt {
namespace antigravity_status_line_fuzz {
namespace {

constexpr Date kObservedAt{1'767'236'400};

void checkEnvelope(const BridgeInboxEnvelope& envelope) {
  FUZZ_CHECK(envelope.provider == BridgeProvider::antigravity, "");
  FUZZ_CHECK(!envelope.items.empty(), "");
  for (std::size_t i = 0; i < envelope.items.size(); ++i) {
    const auto& item = envelope.items[i];
    if (i > 0) FUZZ_CHECK(envelope.items[i - 1].bucketId <= item.bucketId, item.bucketId);
    if (item.remaining && item.remaining->kind == BridgeRemainingKind::percent) {
      FUZZ_CHECK(item.remaining->value >= 0 && item.remaining->value <= 100, std::to_string(item.remaining->value));
    }
  }
  const std::string written = FUZZ_ROUND_TRIP(envelope);
  FUZZ_CHECK(static_cast<std::int64_t>(written.size()) <= BridgeInboxEnvelope::kMaxFileBytes, "");
  const std::string key = StatusLinePayloads::dedupKey(envelope);
  FUZZ_CHECK(key.size() == 64 && key.find_first_not_of("0123456789abcdef") == std::string::npos, key);
}

}  // namespace
}  // namespace antigravity_status_line_fuzz
}  // namespace brelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  // The fingerprint key of an e-mail address is made once in the scratch folder and then reused.
  static const Path keys = fuzz::freshFolder("keys");
  const auto document = fuzz::bytes(data, size);
  const std::optional<std::string> account = "google-local-1";
  auto parsed =
      StatusLinePayloads::parseAntigravityDocument(document, antigravity_status_line_fuzz::kObservedAt, account, keys);
  if (!parsed) return 0;
  antigravity_status_line_fuzz::checkEnvelope(*parsed);
  auto again =
      StatusLinePayloads::parseAntigravityDocument(document, antigravity_status_line_fuzz::kObservedAt, account, keys);
  FUZZ_CHECK(again.ok(), "a second reading of the same document fails");
  FUZZ_CHECK(again->eventId != parsed->eventId, "event ids repeat");
  FUZZ_CHECK(StatusLinePayloads::dedupKey(*again) == StatusLinePayloads::dedupKey(*parsed), "");
  FUZZ_CHECK(again->accountFingerprint == parsed->accountFingerprint, "the fingerprint of one address changes");
  return 0;
}
