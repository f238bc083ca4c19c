#include "core/store/StateEncoder.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace brelt {

namespace {

std::size_t entryKey(const CompletedUsageCycle& cycle) { return std::hash<std::string_view>{}(cycle.id); }

std::size_t entryKey(const DailyUsageRecord& record) {
  return std::hash<std::string_view>{}(record.dayKey) ^ (std::hash<std::string_view>{}(record.accountKey) << 1);
}

std::size_t entryKey(const DiagnosticLogEntry& entry) { return std::hash<std::string_view>{}(entry.id); }

/// A text written in place of a member of the document's top-level object.
struct Member {
  std::string_view key;
  std::string text;
};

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
  json::Value rest;
  try {
    json::ObjectWriter writer;
    state.encodeJsonWithoutLongLists(writer);
    rest = writer.take();
  } catch (const json::EncodingFailure& failure) {
    return failure.error;
  }

  std::vector<Member> lists;
  const auto add = [&](std::string_view key, auto& cache, const auto& items) -> std::optional<json::EncodingError> {
    auto text = cache.encode(items, lastReuse_);
    if (!text) return text.error();
    lists.push_back({key, std::move(*text)});
    return std::nullopt;
  };
  if (state.completedCycles) {
    if (auto failed = add(AppPrivateState::kCompletedCyclesKey, cycles_, *state.completedCycles)) return *failed;
  }
  if (state.dailyUsageRecords) {
    if (auto failed = add(AppPrivateState::kDailyUsageRecordsKey, dailyRecords_, *state.dailyUsageRecords)) {
      return *failed;
    }
  }
  if (auto failed = add(AppPrivateState::kDiagnosticLogsKey, diagnostics_, state.diagnosticLogs)) return *failed;
  std::sort(lists.begin(), lists.end(), [](const Member& a, const Member& b) { return a.key < b.key; });

  // The members in the order of a whole-document encoding: keys sorted, compact.
  std::vector<Member> members;
  members.reserve(rest.size() + lists.size());
  for (auto it = rest.begin(); it != rest.end(); ++it) {
    auto text = json::dump(it.value());
    if (!text) return text.error();
    members.push_back({it.key(), std::move(*text)});
  }
  std::vector<Member> ordered;
  ordered.reserve(members.size() + lists.size());
  std::merge(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()),
             std::make_move_iterator(lists.begin()), std::make_move_iterator(lists.end()), std::back_inserter(ordered),
             [](const Member& a, const Member& b) { return a.key < b.key; });

  std::size_t length = 2;
  for (const auto& member : ordered) length += member.key.size() + member.text.size() + 4;
  std::string out;
  out.reserve(length);
  out += '{';
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (i > 0) out += ',';
    auto key = json::dump(json::Value(std::string(ordered[i].key)));
    if (!key) return key.error();
    out += *key;
    out += ':';
    out += ordered[i].text;
  }
  out += '}';
  return out;
}

}  // namespace brelt
