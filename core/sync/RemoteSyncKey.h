#pragma once

#include <optional>
#include <string>

#include "base/Date.h"
#include "base/SecretBytes.h"

namespace brelt {

/// The shared sync key as the cloud holds it. Valid only with exactly 32 bytes of key data.
struct RemoteSyncKey {
  static constexpr std::size_t keyLength = 32;

  SecretBytes keyData;
  std::string keyID;
  Date createdAt{};
  std::string createdByDeviceID;

  RemoteSyncKey() = default;
  /// Without a key id, it is `AccountHasher::keyID` of the key data.
  RemoteSyncKey(SecretBytes keyData, std::optional<std::string> keyID, Date createdAt, std::string createdByDeviceID);

  [[nodiscard]] bool hasValidLength() const { return keyData.size() == keyLength; }

  friend bool operator==(const RemoteSyncKey&, const RemoteSyncKey&) = default;
};

}  // namespace brelt
