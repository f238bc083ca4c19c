#include "core/store/StateEncoder.h"

#include <utility>

namespace brelt {

Result<std::string, json::EncodingError> StateEncoder::encode(const AppPrivateState& state) {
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
    if (state.completedCycles) add(AppPrivateState::kCompletedCyclesKey, cycles_, *state.completedCycles);
    if (state.dailyUsageRecords) add(AppPrivateState::kDailyUsageRecordsKey, dailyRecords_, *state.dailyUsageRecords);
    add(AppPrivateState::kDiagnosticLogsKey, diagnostics_, state.diagnosticLogs);
    writer.writeTo(out);
  } catch (const json::EncodingFailure& failure) {
    return failure.error;
  }
  return out;
}

}  // namespace brelt
