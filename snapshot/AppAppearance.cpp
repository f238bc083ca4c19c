/*
 * Turns saved setting texts into appearance values and those values into Korean or English labels.
 * Unknown or missing saved text falls back to a default instead of failing, so the settings screen
 * can start from whatever was stored.
 */
#include "snapshot/AppAppearance.h"

namespace brelt {

ProviderColorStyle providerColorStyleFromSavedValue(const std::optional<std::string>& savedValue) {
  return savedValue && *savedValue == "outline" ? ProviderColorStyle::outline : ProviderColorStyle::background;
}

std::string title(ProviderColorStyle style, ResolvedAppLanguage language) {
  switch (style) {
    case ProviderColorStyle::background:
      return text(language, "배경", "Background");
    case ProviderColorStyle::outline:
      return text(language, "테두리", "Outline");
  }
  // Reached only for a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new case lacks a label.
  return {};
}

AppAppearance appAppearanceFromSavedValue(const std::optional<std::string>& savedValue) {
  if (!savedValue) return AppAppearance::system;
  // Both a missing text and an unmatched one end as `system`, so "Dark" does not select `dark`.
  return fromRawValue<AppAppearance>(*savedValue).value_or(AppAppearance::system);
}

std::string title(AppAppearance appearance, ResolvedAppLanguage language) {
  switch (appearance) {
    case AppAppearance::system:
      return text(language, "시스템", "System");
    case AppAppearance::light:
      return text(language, "라이트", "Light");
    case AppAppearance::dark:
      return text(language, "다크", "Dark");
  }
  return {};
}

std::optional<ColorScheme> preferredColorScheme(AppAppearance appearance) {
  switch (appearance) {
    case AppAppearance::system:
      return std::nullopt;
    case AppAppearance::light:
      return ColorScheme::light;
    case AppAppearance::dark:
      return ColorScheme::dark;
  }
  return std::nullopt;
}

ColorScheme systemColorScheme(std::optional<std::uint32_t> appearanceColorScheme, ColorScheme paletteScheme) {
  // An empty optional equals no number, so an absent setting falls through to the palette just as
  // 0 does.
  if (appearanceColorScheme == 1u) return ColorScheme::dark;
  if (appearanceColorScheme == 2u) return ColorScheme::light;
  return paletteScheme;
}

}  // namespace brelt
