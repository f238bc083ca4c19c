#pragma once

#include <optional>

#include "snapshot/AppAppearance.h"

namespace brelt {

/// The named appearance a window is forced to; none means it follows the system.
enum class WindowAppearanceName { light, dark };

/// Puts the appearance chosen in the settings onto a window: `system` clears a forced appearance,
/// `light` and `dark` force theirs.
namespace WindowAppearanceApplier {

[[nodiscard]] std::optional<WindowAppearanceName> targetAppearance(AppAppearance appearance);

/// The window's appearance must change: the current and the target differ (both absent counts as
/// the same). A window that already matches is left untouched.
[[nodiscard]] bool needsChange(std::optional<WindowAppearanceName> current, std::optional<WindowAppearanceName> target);

}  // namespace WindowAppearanceApplier
}  // namespace brelt
