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
