#include "snapshot/ExternalRefreshGate.h"

#include "snapshot/WidgetRefreshTokenStore.h"

namespace brelt {

bool ExternalRefreshGate::shouldAllowRefresh(const ExternalRefreshChannel& channel,
                                             const std::optional<Path>& appGroupDirectory, Date now) {
  // A time that is not a number would never compare as within the cooldown, and once stored
  // would open the gate for good.
  if (!now.isFinite()) return false;
  if (lastAcceptedAt_ && now.timeIntervalSince(*lastAcceptedAt_) < cooldownSeconds_) return false;
  // Without the folder shared with the widget no token can be checked, and without a token nothing
  // shows that the widget asked: any program could make Brelt refresh over and over.
  if (!appGroupDirectory) return false;
  if (!WidgetRefreshTokenStore::consumeValidToken(*appGroupDirectory, channel, tokenMaxAgeSeconds, now)) return false;
  lastAcceptedAt_ = now;
  return true;
}

}  // namespace brelt
