#pragma once

// Helpers shared by the under-use and over-use rules.

#include <cstdint>
#include <span>
#include <string>

#include "base/AppLanguage.h"

namespace brelt::alertrule {

/// 0 for 0 or less; a value in `options` as it is; otherwise the nearest positive option, the
/// smaller one on a tie (options ascending, a later one wins only when strictly nearer).
[[nodiscard]] std::int64_t nearestOption(std::int64_t value, std::span<const std::int64_t> options);

[[nodiscard]] std::int64_t clamped(std::int64_t value, std::int64_t low, std::int64_t high);

/// "Off" / "알림 끔": the label of every value of 0 or less.
[[nodiscard]] std::string offLabel(ResolvedAppLanguage language);

}  // namespace brelt::alertrule
