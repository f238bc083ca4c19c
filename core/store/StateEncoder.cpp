/*
 * Joins a fresh encoding of the state's small fields with the cached text of its long lists, and
 * returns the whole text or the first encoding error.
 */
#include "core/store/StateEncoder.h"

#include <utility>

namespace brelt {

Result<std::string, json::EncodingError> StateEncoder::encode(const AppPrivateState& state,
                                                              std::optional<std::uint64_t> cyclesRevision) {
  lastReuse_ = {};
  std::string out;
  try {
    json::ObjectWriter writer(json::ObjectWriter::Output::text);
    state.encodeJsonWithoutLongLists(writer);
    const auto add = [&](std::string_view key, auto& list, const auto& items) {
      auto encoded = list.encode(items, lastReuse_);
      if (!encoded) throw json::EncodingFailure(std::move(encoded.error().description));
      writer.writtenText(key, list.joined());
    };
    if (state.completedCycles) {
      // Without a revision the cycles go through their cache on every call; with revision 7 given
      // twice running, the second call takes the stored text.
      if (!cyclesRevision || cyclesRevision != cyclesRevision_) {
        // Forgotten until the new text is in place, so after a failed encoding the next call
        // encodes the cycles again, whatever its revision.
        cyclesRevision_.reset();
        auto encoded = cycles_.encode(*state.completedCycles, lastReuse_);
        if (!encoded) throw json::EncodingFailure(std::move(encoded.error().description));
        cyclesText_ = cycles_.joined();
        cyclesRevision_ = cyclesRevision;
      } else {
        lastReuse_.kept += state.completedCycles->size();
      }
      writer.writtenText(AppPrivateState::kCompletedCyclesKey, cyclesText_);
    }
    if (state.dailyUsageRecords) add(AppPrivateState::kDailyUsageRecordsKey, dailyRecords_, *state.dailyUsageRecords);
    add(AppPrivateState::kDiagnosticLogsKey, diagnostics_, state.diagnosticLogs);
    writer.writeTo(out);
  } catch (const json::EncodingFailure& failure) {
    return failure.error;
  }
  return out;
}

}  // namespace brelt
