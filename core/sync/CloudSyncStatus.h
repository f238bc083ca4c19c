#pragma once

#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "core/sync/CloudSyncAvailability.h"

namespace brelt {

/// The application's sync state as shown to the person.
struct CloudSyncStatus {
  enum class Case { disabled, idle, syncing, synced, failed, unavailable };

  Case kind = Case::disabled;
  Date at{};                             // synced
  std::string message;                   // failed
  CloudSyncAvailability availability{};  // unavailable

  static CloudSyncStatus disabled() { return {Case::disabled, {}, {}, {}}; }
  static CloudSyncStatus idle() { return {Case::idle, {}, {}, {}}; }
  static CloudSyncStatus syncing() { return {Case::syncing, {}, {}, {}}; }
  static CloudSyncStatus synced(Date at) { return {Case::synced, at, {}, {}}; }
  static CloudSyncStatus failed(std::string message) { return {Case::failed, {}, std::move(message), {}}; }
  static CloudSyncStatus unavailable(CloudSyncAvailability availability) {
    return {Case::unavailable, {}, {}, std::move(availability)};
  }

  /// The status line; a sync time is worded relative to `now` in the process's time zone.
  [[nodiscard]] std::string summary(Date now, ResolvedAppLanguage language) const;

  friend bool operator==(const CloudSyncStatus& a, const CloudSyncStatus& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case Case::disabled:
      case Case::idle:
      case Case::syncing:
        return true;
      case Case::synced:
        return a.at == b.at;
      case Case::failed:
        return a.message == b.message;
      case Case::unavailable:
        return a.availability == b.availability;
    }
    return false;
  }
};

}  // namespace brelt
