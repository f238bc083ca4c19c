#pragma once

namespace brelt {

class EffectiveWindowStatus;

/// The symbolic colours of the menu-bar views; a painter maps them onto the palette of the moment
/// (primary and secondary follow the light or dark scheme, the others are the system's tints).
enum class MenuBarColor { primary, secondary, red, orange, green, blue, teal, purple };

/// The colour of a window's remaining share: red at or below `redAtOrBelow` percent, orange at or
/// below `orangeAtOrBelow`, `plenty` above; amounts are primary, readings without a share orange
/// (or secondary when unavailable or in need of a check).
[[nodiscard]] MenuBarColor windowStatusColor(const EffectiveWindowStatus& status, double redAtOrBelow,
                                             double orangeAtOrBelow, MenuBarColor plenty);

}  // namespace brelt
