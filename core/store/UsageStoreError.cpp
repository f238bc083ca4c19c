/*
 * Builds the store's two kinds of write error and words them for the person. Each factory sets the
 * kind together with the one payload that belongs to it, and the description is picked by that
 * kind.
 */
#include "core/store/UsageStoreError.h"

namespace brelt {

UsageStoreError UsageStoreError::encodingFailed(json::EncodingError error) {
  UsageStoreError out(Case::encodingFailed);
  out.encodingError_ = std::move(error);
  return out;
}

UsageStoreError UsageStoreError::fileSystem(AtomicFileIOError error) {
  UsageStoreError out(Case::fileSystem);
  out.fileError_ = std::move(error);
  return out;
}

std::string UsageStoreError::errorDescription(ResolvedAppLanguage language) const {
  switch (kind_) {
    case Case::encodingFailed:
      return text(language, "데이터를 JSON으로 변환하지 못했습니다: ", "Could not encode the data as JSON: ") +
             (encodingError_ ? encodingError_->description : std::string());
    case Case::fileSystem:
      // The file error words itself, so no prefix is added here.
      return fileError_ ? fileError_->errorDescription(language) : std::string();
  }
  return {};
}

}  // namespace brelt
