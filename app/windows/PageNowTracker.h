#pragma once

#include <optional>

#include "base/Date.h"

namespace brelt {

/// A page's current time, for the ages and countdowns it shows: renewed to the current time
/// whenever the published snapshot's `generatedAt` changes; the first snapshot seen only sets the
/// reference.
struct PageNowTracker {
  Date now{};
  std::optional<Date> seenGeneratedAt;

  /// True when `now` was renewed.
  bool snapshotPublished(Date generatedAt, Date currentTime) {
    const bool changed = seenGeneratedAt && *seenGeneratedAt != generatedAt;
    seenGeneratedAt = generatedAt;
    if (changed) now = currentTime;
    return changed;
  }
};

}  // namespace brelt
