#pragma once

#include <string>

#include "base/Date.h"
#include "base/Json.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// An account deleted on some device: every device removes its profile of the same provider and
/// sync fingerprint, with its data, unless one of them holds a reading of it taken after
/// `deletedAt` (the account was used again since). JSON: the field names, all required.
struct SyncAccountTombstone {
  AIProvider provider = AIProvider::openai;
  std::string syncFingerprint;
  Date deletedAt{};
  friend bool operator==(const SyncAccountTombstone&, const SyncAccountTombstone&) = default;

  static SyncAccountTombstone decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
};

/// A saved reading deleted on some device: every device removes the readings of that account's
/// window taken at or before `observedAt`; a later reading is a new one and stays. JSON: the field
/// names, all required.
struct SyncObservationTombstone {
  AIProvider provider = AIProvider::openai;
  std::string syncFingerprint;
  std::string bucketId;
  std::string windowKey;
  Date observedAt{};
  Date deletedAt{};
  friend bool operator==(const SyncObservationTombstone&, const SyncObservationTombstone&) = default;

  static SyncObservationTombstone decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
};

/// One account's completed cycles cleared on some device: every device removes that account's
/// cycles that reset at or before `clearedAt`. JSON: the field names, all required.
struct SyncAccountCyclesClear {
  AIProvider provider = AIProvider::openai;
  std::string syncFingerprint;
  Date clearedAt{};
  friend bool operator==(const SyncAccountCyclesClear&, const SyncAccountCyclesClear&) = default;

  static SyncAccountCyclesClear decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
};

}  // namespace brelt
