#pragma once

namespace brelt {

/// The symbolic colours of the menu-bar views; a painter maps them onto the palette of the moment
/// (primary and secondary follow the light or dark scheme, the others are the system's tints).
enum class MenuBarColor { primary, secondary, red, orange, green, blue, teal, purple };

}  // namespace brelt
