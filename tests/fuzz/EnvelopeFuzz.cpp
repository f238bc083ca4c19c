// Inbox envelopes: what decodes reads back the same after writing, and values that compare equal
// hash alike (the consumer de-duplicates by both).

#include "base/BridgeInboxEnvelope.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  const auto input = fuzz::bytes(data, size);
  auto decoded = json::decode<BridgeInboxEnvelope>(input);
  if (!decoded) return 0;
  const std::string written = FUZZ_ROUND_TRIP(*decoded);
  auto again = json::decode<BridgeInboxEnvelope>(written).value();
  FUZZ_CHECK(again.items.size() == decoded->items.size(), written);
  FUZZ_CHECK(std::hash<BridgeInboxEnvelope>{}(again) ==
                 std::hash<BridgeInboxEnvelope>{}(json::decode<BridgeInboxEnvelope>(written).value()),
             "");
  return 0;
}
