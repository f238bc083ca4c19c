#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Json.h"
#include "base/Result.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "snapshot/DiagnosticLogEntry.h"
#include "snapshot/DisplayRowSnapshot.h"

namespace brelt {

/// How many entries an encoding took from earlier encodings, and how many it encoded.
struct EntryReuse {
  std::size_t kept = 0;
  std::size_t encoded = 0;
};

/// The JSON texts of a long list's entries as last encoded: an entry equal to one of the previous
/// encoding keeps its text, so that encoding a list of hundreds in which one or two entries changed
/// encodes those entries only. Entries are found by a cheap key (equal entries have equal keys; the
/// entry itself decides). For completed cycles, daily records, diagnostic entries and the widget
/// snapshot's rows.
template <class T>
class EncodedEntries {
 public:
  /// Encodes every entry (or keeps its earlier text); an entry that fails to encode fails the list
  /// and forgets what was kept.
  Result<Ok, json::EncodingError> encode(const std::vector<T>& items, EntryReuse& reuse);
  /// The entries' texts of the last encoding, in the list's order.
  [[nodiscard]] const std::vector<std::string>& texts() const { return texts_; }
  /// The last encoding as one JSON array.
  [[nodiscard]] std::string joined() const;

 private:
  /// The place in the last encoding of an entry equal to `item`, which is at `at` in the new list.
  [[nodiscard]] std::optional<std::size_t> kept(const T& item, std::size_t at) const;
  std::vector<T> items_;
  std::vector<std::string> texts_;
  std::unordered_multimap<std::size_t, std::size_t> byKey_;
};

extern template class EncodedEntries<CompletedUsageCycle>;
extern template class EncodedEntries<DailyUsageRecord>;
extern template class EncodedEntries<DiagnosticLogEntry>;
extern template class EncodedEntries<DisplayRowSnapshot>;

}  // namespace brelt
