#include "core/store/EncodedEntries.h"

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

std::size_t entryKey(const DisplayRowSnapshot& row) { return std::hash<std::string_view>{}(row.id); }

}  // namespace

template <class T>
std::optional<std::size_t> EncodedEntries<T>::kept(const T& item, std::size_t at) const {
  // Most entries stay where they were; a list that dropped its oldest entry shifted by one.
  if (at < items_.size() && items_[at] == item) return at;
  auto [first, last] = byKey_.equal_range(entryKey(item));
  for (auto it = first; it != last; ++it) {
    if (items_[it->second] == item) return it->second;
  }
  return std::nullopt;
}

template <class T>
Result<Ok, json::EncodingError> EncodedEntries<T>::encode(const std::vector<T>& items, EntryReuse& reuse) {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::string> texts(items.size());
  // Where each earlier text went: the first entry that keeps it takes it, a second one copies it.
  std::vector<std::size_t> takenBy(texts_.size(), none);
  // Every entry kept in its place or changed under the same key: the kept entries and their keys
  // stay as they are, and only the changed entries are copied in.
  bool inPlace = items.size() == items_.size();
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (const auto from = kept(items[i], i)) {
      if (takenBy[*from] == none) {
        texts[i] = std::move(texts_[*from]);
        takenBy[*from] = i;
      } else {
        texts[i] = texts[takenBy[*from]];
      }
      inPlace = inPlace && *from == i;
      ++reuse.kept;
    } else {
      auto text = json::encode(items[i]);
      if (!text) {
        *this = EncodedEntries{};
        return text.error();
      }
      texts[i] = std::move(*text);
      inPlace = inPlace && entryKey(items[i]) == entryKey(items_[i]);
      changed.push_back(i);
      ++reuse.encoded;
    }
  }
  texts_ = std::move(texts);
  if (inPlace) {
    for (const std::size_t i : changed) items_[i] = items[i];
    return Ok{};
  }
  items_ = items;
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
template class EncodedEntries<DisplayRowSnapshot>;

}  // namespace brelt
