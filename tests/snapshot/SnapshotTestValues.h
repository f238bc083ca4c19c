/*
 * Builds snapshot values from the bottom up: windows go into rows, and rows into a provider
 * section. Times are offsets from one fixed instant, so no value depends on the clock. The
 * builders fill part of each struct and leave its other members at their defaults; a test that
 * needs one of those sets it on the returned value.
 */
#pragma once

// Small builders for windows, rows and sections, so that each test states only what matters.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "snapshot/DisplayRowSnapshot.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/ProviderSnapshotSection.h"

namespace brelt::testing {

/// 2023-11-14T22:13:20Z.
inline constexpr Date kNow{1'700'000'000};

inline Date at(double secondsFromNow) { return kNow.addingTimeInterval(secondsFromNow); }

/// A window holding a remaining percent, observed a minute before kNow.
inline DisplayWindowSnapshot percentWindow(std::string key, double percent,
                                           std::optional<std::int64_t> minutes = std::nullopt,
                                           std::optional<Date> resetsAt = std::nullopt) {
  DisplayWindowSnapshot w;
  // The key is copied here and moved only on the next line, so both members get the full text.
  w.windowKey = key;
  w.windowLabel = std::move(key);
  w.windowDurationMinutes = minutes;
  w.remaining = RemainingValue{RemainingKind::percent, percent, std::string("%")};
  w.observedAt = at(-60);
  w.resetsAt = resetsAt;
  return w;
}

// Pass std::nullopt for a window with no reset, since leaving the argument out gives one an hour
// after kNow.
inline DisplayWindowSnapshot fiveHour(double percent, std::optional<Date> resetsAt = at(3600)) {
  return percentWindow("five_hour", percent, 300, resetsAt);
}

inline DisplayWindowSnapshot weekly(double percent, std::optional<Date> resetsAt = at(86400)) {
  return percentWindow("seven_day", percent, 10080, resetsAt);
}

/// A window with only a provider status and no number.
inline DisplayWindowSnapshot statusWindow(std::string key, std::optional<std::int64_t> minutes, std::string status) {
  DisplayWindowSnapshot w;
  w.windowKey = key;
  w.windowLabel = std::move(key);
  w.windowDurationMinutes = minutes;
  w.providerStatus = std::move(status);
  w.observedAt = at(-60);
  return w;
}

// The provider set here is the row's own. section() does not write its provider into the rows, so
// a test for a provider other than Google passes it to both.
inline DisplayRowSnapshot row(std::string id, std::string bucketId, std::vector<DisplayWindowSnapshot> windows,
                              UsageScope scope = UsageScope::code, AIProvider provider = AIProvider::google) {
  DisplayRowSnapshot r;
  r.id = std::move(id);
  r.provider = provider;
  r.scope = scope;
  r.title = r.id + " title";
  r.bucketId = std::move(bucketId);
  r.windows = std::move(windows);
  return r;
}

inline ProviderSnapshotSection section(AIProvider provider, std::vector<DisplayRowSnapshot> rows) {
  ProviderSnapshotSection s;
  s.provider = provider;
  s.accountKey = std::string(rawValue(provider)) + "-local-1";
  s.accountAlias = "Personal";
  s.rows = std::move(rows);
  return s;
}

inline std::vector<std::string> idsOf(const std::vector<DisplayRowSnapshot>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

}  // namespace brelt::testing
