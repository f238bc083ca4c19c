#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/AppLanguage.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// The name of a limit window as the dashboard and the alert texts show it: for Google the caption
/// of its bucket ("5h", "Claude·GPT · Weekly") when the bucket has one; otherwise, and for the
/// other providers, the label of its key and duration ("5h", "Weekly", "90m").
[[nodiscard]] std::string windowDisplayTitle(AIProvider provider, std::string_view bucketId,
                                             const std::string& windowKey, std::optional<std::int64_t> durationMinutes,
                                             ResolvedAppLanguage language);

}  // namespace brelt
