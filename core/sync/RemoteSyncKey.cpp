/*
 * Builds a sync key from its parts without checking its length.
 */
#include "core/sync/RemoteSyncKey.h"

#include "base/AccountHasher.h"

namespace brelt {

// The hash reads the member `keyData`, initialised first; the parameter is moved from by then.
RemoteSyncKey::RemoteSyncKey(SecretBytes keyData_, std::optional<std::string> keyID_, Date createdAt_,
                             std::string createdByDeviceID_)
    : keyData(std::move(keyData_)),
      keyID(keyID_ ? std::move(*keyID_) : AccountHasher::keyID(keyData)),
      createdAt(createdAt_),
      createdByDeviceID(std::move(createdByDeviceID_)) {}

}  // namespace brelt
