/*
 * Holds the result of an availability check as a plain value; the coordinator goes on with a pass
 * only when it is available and otherwise returns it inside the error.
 */
#pragma once

#include <string>

#include "base/AppLanguage.h"

namespace brelt {

/// Whether the cloud database can be used now. `error` carries the text of a failed check.
struct CloudSyncAvailability {
  enum class Case { available, entitlementMissing, noAccount, restricted, temporarilyUnavailable, error };

  // A default-constructed value counts as available, so a failure has to set the kind.
  Case kind = Case::available;
  std::string message;

  static CloudSyncAvailability available() { return {Case::available, {}}; }
  static CloudSyncAvailability entitlementMissing() { return {Case::entitlementMissing, {}}; }
  static CloudSyncAvailability noAccount() { return {Case::noAccount, {}}; }
  static CloudSyncAvailability restricted() { return {Case::restricted, {}}; }
  static CloudSyncAvailability temporarilyUnavailable() { return {Case::temporarilyUnavailable, {}}; }
  static CloudSyncAvailability error(std::string message) { return {Case::error, std::move(message)}; }

  [[nodiscard]] bool isAvailable() const { return kind == Case::available; }
  [[nodiscard]] std::string description(ResolvedAppLanguage language) const;

  // The message counts only between two errors: error("a") and error("b") differ, while two
  // noAccount values are equal whatever their messages hold.
  friend bool operator==(const CloudSyncAvailability& a, const CloudSyncAvailability& b) {
    return a.kind == b.kind && (a.kind != Case::error || a.message == b.message);
  }
};

}  // namespace brelt
