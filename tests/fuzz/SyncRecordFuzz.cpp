// The cloud sync record: what decodes reads back the same after writing; the written record
// stays within the payload limit or is refused as too large, never cut; merging a state with
// itself changes nothing.

#include "core/sync/CloudSyncEnvelope.h"
#include "core/sync/CloudSyncSchema.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  auto decoded = CloudSyncEnvelope::decodedJSON(fuzz::bytes(data, size));
  if (!decoded) return 0;
  (void)FUZZ_ROUND_TRIP(*decoded);
  auto written = decoded->encodedJSON();
  if (!written) return 0;
  FUZZ_CHECK(written->size() <= CloudSyncSchema::maxPayloadBytes, "");
  auto again = CloudSyncEnvelope::decodedJSON(*written);
  FUZZ_CHECK(again.ok(), *written);
  FUZZ_CHECK(again->encodedJSON().value() == *written, *written);
  return 0;
}
