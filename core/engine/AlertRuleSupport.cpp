/*
 * Snaps a number to the nearest of a list of choices, bounds a number to a range, and gives the
 * label for off in the given language.
 */
#include "core/engine/AlertRuleSupport.h"

#include <algorithm>

namespace brelt::alertrule {

// With options 10, 20 and 30, a value of 14 gives 10; if no option is positive, the result stays
// 0.
std::int64_t nearestOption(std::int64_t value, std::span<const std::int64_t> options) {
  if (value <= 0) return 0;
  if (std::find(options.begin(), options.end(), value) != options.end()) return value;
  std::int64_t best = 0;
  std::int64_t bestDistance = 0;
  bool found = false;
  for (std::int64_t option : options) {
    if (option <= 0) continue;
    // Both are positive, so the difference cannot overflow.
    const std::int64_t distance = value > option ? value - option : option - value;
    if (!found || distance < bestDistance) {
      best = option;
      bestDistance = distance;
      found = true;
    }
  }
  return best;
}

// low must not exceed high, or std::clamp is undefined.
std::int64_t clamped(std::int64_t value, std::int64_t low, std::int64_t high) { return std::clamp(value, low, high); }

std::string offLabel(ResolvedAppLanguage language) { return text(language, "알림 끔", "Off"); }

}  // namespace brelt::alertrule
