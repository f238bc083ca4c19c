#include "core/store/StateEncoder.h"

#include <functional>
#include <string_view>
#include <utility>

namespace brelt {

namespace {

std::size_t entryKey(const CompletedUsageCycle& cycle) { return std::hash<std::string_view>{}(cycle.id); }

std::size_t entryKey(const DailyUsageRecord& record) {
  return std::hash<std::string_view>{}(record.dayKey) ^ (std::hash<std::string_view>{}(record.accountKey) << 1);
}

std::size_t entryKey(const DiagnosticLogEntry& entry) { return std::hash<std::string_view>{}(entry.id); }

}  // namespace

template <class T>
const std::string* StateEncoder::EncodedList<T>::keptText(const T& item, std::size_t at) const {
  // Most entries stay where they were; a list that dropped its oldest entry shifted by one.
  if (at < items_.size() && items_[at] == item) return &texts_[at];
  auto [first, last] = byKey_.equal_range(entryKey(item));
  for (auto it = first; it != last; ++it) {
    if (items_[it->second] == item) return &texts_[it->second];
  }
  return nullptr;
}

template <class T>
Result<std::string, json::EncodingError> StateEncoder::EncodedList<T>::encode(const std::vector<T>& items,
                                                                              Reuse& reuse) {
  std::vector<std::string> texts;
  texts.reserve(items.size());
  std::size_t length = 2;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (const std::string* kept = keptText(items[i], i)) {
      texts.push_back(*kept);
      ++reuse.kept;
    } else {
      auto text = json::encode(items[i]);
      if (!text) {
        *this = EncodedList{};
        return text.error();
      }
      texts.push_back(std::move(*text));
      ++reuse.encoded;
    }
    length += texts.back().size() + 1;
  }
  std::string out;
  out.reserve(length);
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    out += texts[i];
  }
  out += ']';

  items_ = items;
  texts_ = std::move(texts);
  byKey_.clear();
  byKey_.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) byKey_.emplace(entryKey(items_[i]), i);
  return out;
}

Result<std::string, json::EncodingError> StateEncoder::encode(const AppPrivateState& state) {
  lastReuse_ = {};
  std::string out;
  try {
    json::ObjectWriter writer(json::ObjectWriter::Output::text);
    state.encodeJsonWithoutLongLists(writer);
    const auto add = [&](std::string_view key, auto& list, const auto& items) {
      auto text = list.encode(items, lastReuse_);
      if (!text) throw json::EncodingFailure(std::move(text.error().description));
      writer.writtenText(key, std::move(*text));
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
