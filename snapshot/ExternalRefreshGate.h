#pragma once

#include <optional>

#include "base/AtomicFileIO.h"
#include "base/Date.h"
#include "snapshot/ExternalRefreshChannel.h"

namespace brelt {

/// Admits refresh requests from the widget: at most one per cooldown over both channels, and only
/// against a fresh one-time token in the App Group folder; without that folder nothing is
/// admitted. A plain value that the controller changes on the executor.
class ExternalRefreshGate {
 public:
  /// Tokens older than this are stale.
  static constexpr double tokenMaxAgeSeconds = 30;

  explicit ExternalRefreshGate(double cooldownSeconds) : cooldownSeconds_(cooldownSeconds) {}

  /// True when the request is admitted; then `lastAcceptedAt` becomes `now`. Within the cooldown
  /// (a clock that went backwards counts as within it) the token file is not even read.
  bool shouldAllowRefresh(const ExternalRefreshChannel& channel, const std::optional<Path>& appGroupDirectory,
                          Date now);

  [[nodiscard]] double cooldownSeconds() const { return cooldownSeconds_; }
  [[nodiscard]] std::optional<Date> lastAcceptedAt() const { return lastAcceptedAt_; }

 private:
  double cooldownSeconds_;
  std::optional<Date> lastAcceptedAt_;
};

}  // namespace brelt
