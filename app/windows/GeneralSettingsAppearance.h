#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/ProviderColors.h"

namespace brelt {

/// The "Menu Bar" and "Appearance" sections of the general settings page: labelled rows that hold
/// the shared pickers (supplied by the caller), the two footers and the service-colour preview.
namespace GeneralSettingsAppearance {

struct Input {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  /// The stored `providerOrderIDs` and `enabledProviderIDs`: the preview shows the AIs in use in
  /// the display order.
  std::optional<std::vector<std::string>> providerOrderIDs;
  std::optional<std::vector<std::string>> enabledProviderIDs;
  /// `providerColorStyleID` of the published snapshot.
  std::optional<std::string> snapshotProviderColorStyleID;
};

/// Row labels of the Menu Bar section ("Display", "Value Basis") and of the Appearance section
/// ("Language", "Theme", "Service Colors", "Preview").
struct Labels {
  std::string display;
  std::string valueBasis;
  std::string language;
  std::string theme;
  std::string serviceColors;
  std::string preview;
  std::string menuBarFooter;
  std::string appearanceFooter;
};
[[nodiscard]] Labels labels(ResolvedAppLanguage language);

/// One chip of the preview: the AI's short name drawn in its section look.
struct PreviewChip {
  AIProvider provider = AIProvider::openai;
  std::string title;
  ProviderSectionBackground background{};
};
/// Chip padding and spacing, in points.
inline constexpr double kChipHorizontalPadding = 9;
inline constexpr double kChipVerticalPadding = 4;
inline constexpr double kChipSpacing = 6;

/// `outline` only when the snapshot's style text is exactly "outline".
[[nodiscard]] ProviderColorStyle previewStyle(const std::optional<std::string>& snapshotProviderColorStyleID);
[[nodiscard]] std::vector<PreviewChip> preview(const Input& input, ColorScheme scheme);

}  // namespace GeneralSettingsAppearance
}  // namespace brelt
