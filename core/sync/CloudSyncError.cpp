/*
 * Turns the failure a sync error holds into one line of text, probing the variant's alternatives
 * in turn.
 */
#include "core/sync/CloudSyncError.h"

namespace brelt {

std::string CloudSyncError::errorDescription(ResolvedAppLanguage language) const {
  if (const auto* e = std::get_if<CloudSyncTransportError>(&reason_)) return e->errorDescription(language);
  if (const auto* e = std::get_if<json::EncodingError>(&reason_)) return e->description;
  // Only this alternative is left once both checks above have failed.
  const auto& key = std::get<AdoptSyncKeyError>(reason_);
  if (key.writeError) return localizedMessage(*key.writeError, language);
  return text(language, "동기화 키 형식이 올바르지 않습니다.", "The sync key is not valid.");
}

}  // namespace brelt
