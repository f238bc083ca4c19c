#pragma once

#include <string>
#include <variant>

#include "base/AccountHasher.h"
#include "base/AppLanguage.h"
#include "base/Json.h"
#include "core/sync/CloudSyncTransportError.h"

namespace brelt {

/// What a transport operation or a sync pass fails with: the transport's own error, or one of the
/// two failures that pass through unchanged, the JSON encoder's and the sync-key store's.
class CloudSyncError final : public LocalizedAppError {
 public:
  using Reason = std::variant<CloudSyncTransportError, json::EncodingError, AdoptSyncKeyError>;

  CloudSyncError(CloudSyncTransportError error) : reason_(std::move(error)) {}  // NOLINT: implicit by design
  CloudSyncError(json::EncodingError error) : reason_(std::move(error)) {}      // NOLINT
  CloudSyncError(AdoptSyncKeyError error) : reason_(std::move(error)) {}        // NOLINT

  [[nodiscard]] const Reason& reason() const { return reason_; }
  /// The transport's error, or null when the failure came from the encoder or the key store.
  [[nodiscard]] const CloudSyncTransportError* transportError() const {
    return std::get_if<CloudSyncTransportError>(&reason_);
  }
  [[nodiscard]] bool is(CloudSyncTransportError::Case kind) const {
    const auto* e = transportError();
    return e != nullptr && e->kind == kind;
  }

  /// The transport's text in the language; the others untranslated.
  [[nodiscard]] std::string errorDescription(ResolvedAppLanguage language) const override;

  friend bool operator==(const CloudSyncError& a, const CloudSyncError& b) { return a.reason_ == b.reason_; }

 private:
  Reason reason_;
};

}  // namespace brelt
