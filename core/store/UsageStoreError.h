#pragma once

#include <optional>
#include <string>

#include "base/AppLanguage.h"
#include "base/AtomicFileIO.h"
#include "base/Json.h"

namespace brelt {

/// Why the store could not write: the state or the snapshot could not be encoded, or a file could
/// not be written (the file error says which and why).
class UsageStoreError final : public LocalizedAppError {
 public:
  enum class Case { encodingFailed, fileSystem };

  [[nodiscard]] static UsageStoreError encodingFailed(json::EncodingError error);
  [[nodiscard]] static UsageStoreError fileSystem(AtomicFileIOError error);

  [[nodiscard]] Case kind() const { return kind_; }
  /// Present for `encodingFailed`.
  [[nodiscard]] const std::optional<json::EncodingError>& encodingError() const { return encodingError_; }
  /// Present for `fileSystem`.
  [[nodiscard]] const std::optional<AtomicFileIOError>& fileError() const { return fileError_; }

  [[nodiscard]] std::string errorDescription(ResolvedAppLanguage language) const override;

  friend bool operator==(const UsageStoreError& a, const UsageStoreError& b) {
    return a.kind_ == b.kind_ && a.encodingError_ == b.encodingError_ && a.fileError_ == b.fileError_;
  }

 private:
  explicit UsageStoreError(Case kind) : kind_(kind) {}

  Case kind_;
  std::optional<json::EncodingError> encodingError_;
  std::optional<AtomicFileIOError> fileError_;
};

}  // namespace brelt
