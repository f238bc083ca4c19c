// The widget snapshot file: what decodes reads back the same after writing; the reader takes a
// file of version 1 exactly as decoded and anything else as the placeholder, never partly.

#include <fstream>

#include "fuzz/FuzzSupport.h"
#include "snapshot/SnapshotReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelt;
  constexpr Date kNow{1'767'236'400};
  const auto input = fuzz::bytes(data, size);
  auto decoded = json::decode<WidgetSnapshotV1>(input);
  if (decoded) (void)FUZZ_ROUND_TRIP(*decoded);

  const Path file = fuzz::freshFolder("snapshot") / "snapshot-v1.json";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const WidgetSnapshotV1 loaded = SnapshotReader::load(file, kNow);
  if (decoded && decoded->schemaVersion == WidgetSnapshotV1::kSchemaVersion) {
    FUZZ_CHECK(loaded == *decoded, "the reader changed a readable snapshot");
  } else {
    const bool placeholder = loaded == WidgetSnapshotV1::placeholder(kNow, ResolvedAppLanguage::en) ||
                             loaded == WidgetSnapshotV1::placeholder(kNow, ResolvedAppLanguage::ko);
    FUZZ_CHECK(placeholder, "an unreadable snapshot gave something other than the placeholder");
  }
  return 0;
}
