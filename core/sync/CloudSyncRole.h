#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "base/Enum.h"

namespace brelt {

/// A collector queues and publishes alert events and always writes its record to an empty cloud; a
/// companion publishes no events and writes to an empty cloud only a record that holds something.
/// Both receive the other devices' events. The application is always a collector.
enum class CloudSyncRole { collector, companion };

template <>
struct EnumTraits<CloudSyncRole> {
  static constexpr std::array<std::pair<CloudSyncRole, std::string_view>, 2> cases{{
      {CloudSyncRole::collector, "collector"},
      {CloudSyncRole::companion, "companion"},
  }};
};

}  // namespace brelt
