#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/AppLanguage.h"
#include "base/Enum.h"

namespace brelt {

/// How a provider's section is tinted. Stored as its raw value (`providerColorStyleID`).
enum class ProviderColorStyle { background, outline };

/// The light or dark appearance chosen for the windows and the widgets. Stored as its raw value
/// (`appAppearanceID`).
enum class AppAppearance { system, light, dark };

/// A light or dark rendering.
enum class ColorScheme { light, dark };

/// The desktop's light or dark state: the freedesktop appearance setting "color-scheme" when it
/// states a preference (1 dark, 2 light), otherwise (0, another value or no setting service) the
/// scheme of the application's palette.
[[nodiscard]] ColorScheme systemColorScheme(std::optional<std::uint32_t> appearanceColorScheme,
                                            ColorScheme paletteScheme);

template <>
struct EnumTraits<ProviderColorStyle> {
  static constexpr std::array<std::pair<ProviderColorStyle, std::string_view>, 2> cases{
      {{ProviderColorStyle::background, "background"}, {ProviderColorStyle::outline, "outline"}}};
};
template <>
struct EnumTraits<AppAppearance> {
  static constexpr std::array<std::pair<AppAppearance, std::string_view>, 3> cases{
      {{AppAppearance::system, "system"}, {AppAppearance::light, "light"}, {AppAppearance::dark, "dark"}}};
};

/// "outline" gives `outline`; an absent value and every other text ("Outline", "") give `background`.
[[nodiscard]] ProviderColorStyle providerColorStyleFromSavedValue(const std::optional<std::string>& savedValue);
/// "배경" / "Background", "테두리" / "Outline".
[[nodiscard]] std::string title(ProviderColorStyle style, ResolvedAppLanguage language);

/// "light" and "dark" give those cases; an absent value and every other text give `system`.
[[nodiscard]] AppAppearance appAppearanceFromSavedValue(const std::optional<std::string>& savedValue);
/// "시스템" / "System", "라이트" / "Light", "다크" / "Dark".
[[nodiscard]] std::string title(AppAppearance appearance, ResolvedAppLanguage language);
/// Absent for `system` (follow the system), else the forced scheme.
[[nodiscard]] std::optional<ColorScheme> preferredColorScheme(AppAppearance appearance);

}  // namespace brelt
