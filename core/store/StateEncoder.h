#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Json.h"
#include "base/Result.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/store/AppPrivateState.h"
#include "snapshot/DiagnosticLogEntry.h"

namespace brelt {

/// Encodes the private state to the bytes `json::encode` gives, remembering the text of each entry
/// of the three long lists (completed cycles, daily records, diagnostic entries): an entry equal to
/// one of the previous encoding keeps its text. A reading changes one or two entries of lists of
/// hundreds, so a save encodes the small rest of the state and those entries, not the whole.
class StateEncoder {
 public:
  [[nodiscard]] Result<std::string, json::EncodingError> encode(const AppPrivateState& state);

  /// How many entries the last `encode` took from earlier encodings, and how many it encoded.
  struct Reuse {
    std::size_t kept = 0;
    std::size_t encoded = 0;
  };
  [[nodiscard]] const Reuse& lastReuse() const { return lastReuse_; }

 private:
  /// One list's entries as last encoded, with their texts, found by a cheap key of each entry
  /// (equal entries have equal keys; the entry itself decides).
  template <class T>
  class EncodedList {
   public:
    /// The list's JSON text; an entry that fails to encode fails it and forgets what was kept.
    Result<std::string, json::EncodingError> encode(const std::vector<T>& items, Reuse& reuse);

   private:
    [[nodiscard]] const std::string* keptText(const T& item, std::size_t at) const;
    std::vector<T> items_;
    std::vector<std::string> texts_;
    std::unordered_multimap<std::size_t, std::size_t> byKey_;
  };

  EncodedList<CompletedUsageCycle> cycles_;
  EncodedList<DailyUsageRecord> dailyRecords_;
  EncodedList<DiagnosticLogEntry> diagnostics_;
  Reuse lastReuse_;
};

}  // namespace brelt
