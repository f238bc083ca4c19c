#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Date.h"
#include "base/Json.h"
#include "snapshot/AIProvider.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

/// Whether a window at `percent` binds more than the best so far at `bestPercent`: lower by more
/// than 0.0001, else the shorter window (absent = longest), else the earlier reset (absent = never).
[[nodiscard]] bool windowBindsMore(double percent, const DisplayWindowSnapshot& window, double bestPercent,
                                   const DisplayWindowSnapshot& best);

/// Of `items` (not empty), the one whose window a widget shows first at `at`: the most constraining
/// available percent (near ties as `windowBindsMore` says, then list order), else the first
/// available amount, else the first status-or-reset window, else the first item. `windowOf` gives
/// an item's window.
template <class Item, class WindowOf>
[[nodiscard]] const Item& mostBindingWindow(const std::vector<Item>& items, Date at, WindowOf windowOf) {
  const Item* best = nullptr;
  double bestPercent = 0;
  const Item* firstAmount = nullptr;
  const Item* firstStatus = nullptr;
  for (const Item& item : items) {
    const DisplayWindowSnapshot& window = windowOf(item);
    const EffectiveWindowStatus status = window.effectiveStatus(at);
    switch (status.kind()) {
      case EffectiveWindowStatus::Case::availablePercent:
        if (best == nullptr || windowBindsMore(status.value(), window, bestPercent, windowOf(*best))) {
          best = &item;
          bestPercent = status.value();
        }
        break;
      case EffectiveWindowStatus::Case::availableAmount:
        if (firstAmount == nullptr) firstAmount = &item;
        break;
      case EffectiveWindowStatus::Case::statusOrResetOnly:
        if (firstStatus == nullptr) firstStatus = &item;
        break;
      case EffectiveWindowStatus::Case::awaitingRefresh:
      case EffectiveWindowStatus::Case::needsCheck:
        break;
    }
  }
  if (best != nullptr) return *best;
  if (firstAmount != nullptr) return *firstAmount;
  if (firstStatus != nullptr) return *firstStatus;
  return items.front();
}

/// One limit bucket (one row of a provider section) with its windows, as the widget snapshot
/// stores it. JSON keys are the field names; `id`, `provider`, `scope`, `title`, `bucketId` and
/// `windows` are required. Compared and hashed over every field.
struct DisplayRowSnapshot {
  std::string id{};
  AIProvider provider = AIProvider::openai;
  UsageScope scope = UsageScope::chat;
  std::string title{};
  std::string bucketId{};
  /// In the order the builder gave.
  std::vector<DisplayWindowSnapshot> windows{};
  std::optional<Date> lastObservedAt{};
  std::optional<Date> lastFailureAt{};
  std::optional<std::string> failureCode{};

  /// The window a widget shows for the row at `at`: the most constraining available percent (near
  /// ties within 0.0001 go to the shorter window, then the earlier reset, then list order), else
  /// the first available amount, else the first status-or-reset window, else the first window.
  /// Absent for a row without windows.
  [[nodiscard]] std::optional<DisplayWindowSnapshot> primaryWindowForWidget(Date at) const;

  static DisplayRowSnapshot decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const DisplayRowSnapshot& a, const DisplayRowSnapshot& b);
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::DisplayRowSnapshot> {
  std::size_t operator()(const brelt::DisplayRowSnapshot& v) const { return v.hashValue(); }
};
