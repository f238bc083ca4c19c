#pragma once

#include <QIcon>

namespace brelt::AppIcon {

/// The icon's name in the desktop's icon theme (installed as hicolor/scalable/apps/brelt.svg); the
/// desktop entries and the notifications name it too.
inline constexpr const char* kThemeName = "brelt";

/// The compiled-in copy of the icon, drawn at the sizes trays, menus and windows ask for.
[[nodiscard]] QIcon fallback();

/// The theme's icon of that name when the desktop has one, else `fallback()`. Needs a
/// QGuiApplication.
[[nodiscard]] QIcon icon();

}  // namespace brelt::AppIcon
