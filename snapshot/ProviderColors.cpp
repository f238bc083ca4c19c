/*
 * Turns a provider, with the appearance or style where it matters, into plain colour values for a
 * view to draw. fill() and border() take the provider's tint from accentColor, so a changed accent
 * reaches the section frame too; the menu-bar dot has its own table and must be changed
 * separately.
 */
#include "snapshot/ProviderColors.h"

namespace brelt {

AccentColor accentColor(AIProvider provider) {
  switch (provider) {
    case AIProvider::openai:
      return {true, {}};
    case AIProvider::anthropic:
      return {false, {0.85, 0.47, 0.34}};
    case AIProvider::google:
      return {false, {0.26, 0.52, 0.96}};
  }
  // Reached only when no case matches. The switch has no default label, so a compiler can warn
  // about a provider added without a colour.
  return {true, {}};
}

RGBColor menuBarDotRGB(AIProvider provider, bool isDarkAppearance) {
  switch (provider) {
    case AIProvider::openai:
      return isDarkAppearance ? RGBColor{1.00, 1.00, 1.00} : RGBColor{0.10, 0.10, 0.10};
    case AIProvider::anthropic:
      return isDarkAppearance ? RGBColor{0.91, 0.53, 0.38} : RGBColor{0.85, 0.47, 0.34};
    case AIProvider::google:
      return isDarkAppearance ? RGBColor{0.36, 0.65, 1.00} : RGBColor{0.24, 0.50, 0.95};
  }
  return {};
}

ProviderSectionBackground::Fill ProviderSectionBackground::fill() const {
  switch (style) {
    case ProviderColorStyle::background:
      return {accentColor(provider), colorScheme == ColorScheme::dark ? 0.17 : 0.11};
    case ProviderColorStyle::outline:
      return {AccentColor{true, {}}, 0.045};
  }
  return {};
}

std::optional<ProviderSectionBackground::Border> ProviderSectionBackground::border() const {
  switch (style) {
    case ProviderColorStyle::background:
      return std::nullopt;
    case ProviderColorStyle::outline:
      return Border{accentColor(provider), 0.85, 1.25, 10};
  }
  return std::nullopt;
}

}  // namespace brelt
