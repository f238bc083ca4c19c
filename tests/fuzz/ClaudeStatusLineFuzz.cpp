// Claude Code's status-line document: the envelope it gives holds at most the five-hour and the
// weekly window with a remaining share within 0...100, fits the inbox's file limit, reads back
// the same and has a de-duplication key that does not depend on the event id.

#include "base/StatusLinePayloads.h"
#include "fuzz/FuzzSupport.h"

namespace brelt {
namespace claude_status_line_fuzz {
namespace {

// Both readings of a document get this one instant, so a difference between them cannot come from
// the clock.
constexpr Date kObservedAt{1'767'236'400};

void checkEnvelope(const BridgeInboxEnvelope& envelope) {
  FUZZ_CHECK(envelope.provider == BridgeProvider::claude, "");
  FUZZ_CHECK(!envelope.items.empty() && envelope.items.size() <= 2, std::to_string(envelope.items.size()));
  for (const auto& item : envelope.items) {
    FUZZ_CHECK(item.bucketId == StatusLinePayloads::kClaudeBucketId, item.bucketId);
    FUZZ_CHECK(item.windowKey == StatusLinePayloads::kFiveHourWindowKey ||
                   item.windowKey == StatusLinePayloads::kSevenDayWindowKey,
               item.windowKey);
    // Has to come before the range check, which dereferences the value.
    FUZZ_CHECK(item.remaining.has_value(), "");
    FUZZ_CHECK(item.remaining->value >= 0 && item.remaining->value <= 100, std::to_string(item.remaining->value));
  }
  // The loop has admitted just two window keys, so two items with different keys are one of each;
  // two five-hour items fail here.
  if (envelope.items.size() == 2) FUZZ_CHECK(envelope.items[0].windowKey != envelope.items[1].windowKey, "");
  const std::string written = FUZZ_ROUND_TRIP(envelope);
  // The size is taken from the text that the round trip returns, its first encoding of the
  // envelope.
  FUZZ_CHECK(static_cast<std::int64_t>(written.size()) <= BridgeInboxEnvelope::kMaxFileBytes, "");
  const std::string key = StatusLinePayloads::dedupKey(envelope);
  // Uppercase digits fail too: the key must be exactly 64 lowercase hexadecimal characters.
  FUZZ_CHECK(key.size() == 64 && key.find_first_not_of("0123456789abcdef") == std::string::npos, key);
}

}  // namespace
}  // namespace claude_status_line_fuzz
}  // namespace brelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  const auto document = fuzz::bytes(data, size);
  const std::optional<std::string> account = "anthropic-local-1";
  auto parsed = StatusLinePayloads::parseClaudeDocument(document, claude_status_line_fuzz::kObservedAt, account,
                                                        std::nullopt, std::nullopt);
  // Checked before the early return, so that a document which gives no envelope still has its
  // session id tested for emptiness and length.
  if (auto session = StatusLinePayloads::claudeSessionID(document)) {
    FUZZ_CHECK(!session->empty() && session->size() <= StatusLinePayloads::kMaxSessionIDBytes, *session);
  }
  if (!parsed) return 0;
  claude_status_line_fuzz::checkEnvelope(*parsed);
  // Repeats the call with identical arguments, so whatever differs between the two envelopes was
  // made by the parser itself.
  auto again = StatusLinePayloads::parseClaudeDocument(document, claude_status_line_fuzz::kObservedAt, account,
                                                       std::nullopt, std::nullopt);
  FUZZ_CHECK(again.ok(), "a second reading of the same document fails");
  // Needed before the key comparison: equal keys show independence from the event id only once the
  // two ids are known to differ.
  FUZZ_CHECK(again->eventId != parsed->eventId, "event ids repeat");
  FUZZ_CHECK(StatusLinePayloads::dedupKey(*again) == StatusLinePayloads::dedupKey(*parsed), "");
  return 0;
}
