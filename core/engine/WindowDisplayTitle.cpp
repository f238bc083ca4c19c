/*
 * Picks the shown name of a limit window: a Google bucket's own caption wins, and without one the
 * label built from window key and duration is used.
 */
#include "core/engine/WindowDisplayTitle.h"

#include "base/UsageTimeFormatter.h"
#include "snapshot/UsageBucketOrder.h"

namespace brelt {

std::string windowDisplayTitle(AIProvider provider, std::string_view bucketId, const std::string& windowKey,
                               std::optional<std::int64_t> durationMinutes, ResolvedAppLanguage language) {
  if (provider == AIProvider::google) {
    if (auto caption = UsageBucketOrder::googleBucketCaption(bucketId, language)) return *caption;
  }
  return UsageTimeFormatter::windowLabel(windowKey, durationMinutes, language);
}

}  // namespace brelt
