#pragma once

#include <optional>
#include <string>

namespace brelt {

/// Why libpq cannot be loaded, or none when it can. libpq is loaded on first use (the first sync
/// pass through a PostgreSQL server), not at start-up.
[[nodiscard]] std::optional<std::string> libpqLoadError();

}  // namespace brelt
