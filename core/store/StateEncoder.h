#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Json.h"
#include "base/Result.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/store/AppPrivateState.h"
#include "core/store/EncodedEntries.h"
#include "snapshot/DiagnosticLogEntry.h"

namespace brelt {

/// Encodes the private state to the bytes `json::encode` gives, remembering the text of each entry
/// of the three long lists (completed cycles, daily records, diagnostic entries): an entry equal to
/// one of the previous encoding keeps its text. A reading changes one or two entries of lists of
/// hundreds, so a save encodes the small rest of the state and those entries, not the whole.
class StateEncoder {
 public:
  /// `cyclesRevision`, when given, is the store's `completedCyclesRevision`: cycles encoded last at
  /// the same revision keep their text without being compared.
  [[nodiscard]] Result<std::string, json::EncodingError> encode(
      const AppPrivateState& state, std::optional<std::uint64_t> cyclesRevision = std::nullopt);

  /// How many entries the last `encode` took from earlier encodings, and how many it encoded.
  using Reuse = EntryReuse;
  [[nodiscard]] const Reuse& lastReuse() const { return lastReuse_; }

 private:
  EncodedEntries<CompletedUsageCycle> cycles_;
  /// The cycles' text as last encoded, and the revision they had then.
  std::string cyclesText_;
  std::optional<std::uint64_t> cyclesRevision_;
  EncodedEntries<DailyUsageRecord> dailyRecords_;
  EncodedEntries<DiagnosticLogEntry> diagnostics_;
  Reuse lastReuse_;
};

}  // namespace brelt
