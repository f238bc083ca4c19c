/*
 * Builds the snapshot's JSON from the inside out: cached row text goes into each section's object,
 * and the joined sections go into the outer object.
 */
#include "core/store/SnapshotEncoder.h"

#include <utility>

namespace brelt {

Result<std::string, json::EncodingError> SnapshotEncoder::encode(const WidgetSnapshotV1& snapshot) {
  lastReuse_ = {};
  std::string out;
  try {
    // Caches go by position: when the list shrinks, those past its new end are dropped, and the
    // others keep their rows.
    rows_.resize(snapshot.providers.size());
    std::string sections = "[";
    for (std::size_t i = 0; i < snapshot.providers.size(); ++i) {
      const ProviderSnapshotSection& section = snapshot.providers[i];
      auto& rows = rows_[i];
      if (auto encoded = rows.encode(section.rows, lastReuse_); !encoded) {
        // Thrown so that a failed row leaves by the same catch as a failure inside the writers.
        throw json::EncodingFailure(std::move(encoded.error().description));
      }
      json::ObjectWriter writer(json::ObjectWriter::Output::text);
      section.encodeJsonWithoutRows(writer);
      writer.writtenText(ProviderSnapshotSection::kRowsKey, rows.joined());
      if (i > 0) sections += ',';
      writer.writeTo(sections);
    }
    sections += ']';
    json::ObjectWriter writer(json::ObjectWriter::Output::text);
    snapshot.encodeJsonWithoutProviders(writer);
    writer.writtenText(WidgetSnapshotV1::kProvidersKey, std::move(sections));
    writer.writeTo(out);
  } catch (const json::EncodingFailure& failure) {
    return failure.error;
  }
  return out;
}

}  // namespace brelt
