#pragma once

// The snapshot builders of the usage-model tests, shared by the widget's tests.
#include "../snapshot/SnapshotTestValues.h"
#include "base/TimeZone.h"

namespace brelt::testing {

inline const TimeZone& utcZone() {
  static const TimeZone zone = TimeZone::utc();
  return zone;
}

}  // namespace brelt::testing
