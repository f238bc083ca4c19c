#pragma once

#include <cstdint>
#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "core/store/SyncState.h"
#include "core/sync/CloudSyncAvailability.h"

namespace brelt {

/// The application's sync state as shown to the person.
struct CloudSyncStatus {
  enum class Case { disabled, idle, syncing, synced, failed, unavailable };

  Case kind = Case::disabled;
  Date at{};                             // synced
  std::string message;                   // failed
  CloudSyncAvailability availability{};  // unavailable
  /// synced: profiles whose readings stay on this device, as they have no signed-in account.
  std::int64_t localOnlyProfiles = 0;
  /// synced: the database is the embedded one, so the copy stays on this computer.
  bool thisComputerOnly = false;

  static CloudSyncStatus disabled() { return {Case::disabled, {}, {}, {}, 0, false}; }
  static CloudSyncStatus idle() { return {Case::idle, {}, {}, {}, 0, false}; }
  static CloudSyncStatus syncing() { return {Case::syncing, {}, {}, {}, 0, false}; }
  static CloudSyncStatus synced(Date at, std::int64_t localOnlyProfiles = 0) {
    return {Case::synced, at, {}, {}, localOnlyProfiles, false};
  }
  /// Synced into the embedded database: nothing reaches another computer.
  static CloudSyncStatus savedOnThisComputer(Date at) { return {Case::synced, at, {}, {}, 0, true}; }
  static CloudSyncStatus failed(std::string message) { return {Case::failed, {}, std::move(message), {}, 0, false}; }
  static CloudSyncStatus unavailable(CloudSyncAvailability availability) {
    return {Case::unavailable, {}, {}, std::move(availability), 0, false};
  }

  /// The profiles of `state` that sync leaves on this device: those without a sync fingerprint
  /// that hold a reading, a cycle or a daily record.
  [[nodiscard]] static std::int64_t localOnlyProfileCount(const SyncState& state);

  /// The status line; a sync time is the short time of day (with the date when it is not today)
  /// in the process's time zone, as the settings show their other times.
  [[nodiscard]] std::string summary(Date now, ResolvedAppLanguage language) const;

  friend bool operator==(const CloudSyncStatus& a, const CloudSyncStatus& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case Case::disabled:
      case Case::idle:
      case Case::syncing:
        return true;
      case Case::synced:
        return a.at == b.at && a.localOnlyProfiles == b.localOnlyProfiles && a.thisComputerOnly == b.thisComputerOnly;
      case Case::failed:
        return a.message == b.message;
      case Case::unavailable:
        return a.availability == b.availability;
    }
    return false;
  }
};

}  // namespace brelt
