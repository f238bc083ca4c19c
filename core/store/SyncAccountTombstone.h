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

}  // namespace brelt
