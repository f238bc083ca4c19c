/*
 * Translates the appearance setting into an optional forced appearance and compares it with the
 * window's current one, where an empty optional stands for following the system.
 */
#include "app/windows/WindowAppearanceApplier.h"

namespace brelt::WindowAppearanceApplier {

std::optional<WindowAppearanceName> targetAppearance(AppAppearance appearance) {
  switch (appearance) {
    case AppAppearance::system:
      return std::nullopt;
    case AppAppearance::light:
      return WindowAppearanceName::light;
    case AppAppearance::dark:
      return WindowAppearanceName::dark;
  }
  return std::nullopt;
}

bool needsChange(std::optional<WindowAppearanceName> current, std::optional<WindowAppearanceName> target) {
  // Going from forced light to system compares light with empty, which counts as a change.
  return current != target;
}

}  // namespace brelt::WindowAppearanceApplier
