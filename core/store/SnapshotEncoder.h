#pragma once

#include <string>
#include <vector>

#include "base/Json.h"
#include "base/Result.h"
#include "core/store/EncodedEntries.h"
#include "snapshot/DisplayRowSnapshot.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// Encodes the widget snapshot to the bytes `json::encode` gives, remembering the text of each
/// row: a row equal to one that the previous encoding had in the same place of the section list
/// keeps its text. A reading changes the rows of one provider, so a publish encodes those rows and
/// the small rest (the build time, the sections' own fields), not every window again.
class SnapshotEncoder {
 public:
  [[nodiscard]] Result<std::string, json::EncodingError> encode(const WidgetSnapshotV1& snapshot);

  /// How many rows the last `encode` took from earlier encodings, and how many it encoded.
  [[nodiscard]] const EntryReuse& lastReuse() const { return lastReuse_; }

 private:
  /// The rows of each section, by the section's place in the list.
  std::vector<EncodedEntries<DisplayRowSnapshot>> rows_;
  EntryReuse lastReuse_;
};

}  // namespace brelt
