#include "core/store/EncodedEntries.h"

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
const std::string* EncodedEntries<T>::keptText(const T& item, std::size_t at) const {
  // Most entries stay where they were; a list that dropped its oldest entry shifted by one.
  if (at < items_.size() && items_[at] == item) return &texts_[at];
  auto [first, last] = byKey_.equal_range(entryKey(item));
  for (auto it = first; it != last; ++it) {
    if (items_[it->second] == item) return &texts_[it->second];
  }
  return nullptr;
}

template <class T>
Result<Ok, json::EncodingError> EncodedEntries<T>::encode(const std::vector<T>& items, EntryReuse& reuse) {
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (const std::string* kept = keptText(items[i], i)) {
      texts.push_back(*kept);
      ++reuse.kept;
    } else {
      auto text = json::encode(items[i]);
      if (!text) {
        *this = EncodedEntries{};
        return text.error();
      }
      texts.push_back(std::move(*text));
      ++reuse.encoded;
    }
  }
  items_ = items;
  texts_ = std::move(texts);
  byKey_.clear();
  byKey_.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) byKey_.emplace(entryKey(items_[i]), i);
  return Ok{};
}

template <class T>
std::string EncodedEntries<T>::joined() const {
  std::size_t length = 2;
  for (const auto& text : texts_) length += text.size() + 1;
  std::string out;
  out.reserve(length);
  out += '[';
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (i > 0) out += ',';
    out += texts_[i];
  }
  out += ']';
  return out;
}

template class EncodedEntries<CompletedUsageCycle>;
template class EncodedEntries<DailyUsageRecord>;
template class EncodedEntries<DiagnosticLogEntry>;

}  // namespace brelt
