#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "providers/CLIStatusLineManager.h"
#include "providers/VerifiedInstallScript.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/ProviderColors.h"

namespace brelt {

/// The page the detail window shows; the controller's sidebar selection as the view sees it (the
/// same four cases, in the controller's order).
struct DetailWindowPage {
  enum class Case { dashboard, settings, provider, diagnostics };

  Case kind = Case::dashboard;
  AIProvider provider = AIProvider::openai;  // only for `provider`

  [[nodiscard]] static DetailWindowPage dashboard() { return {Case::dashboard, AIProvider::openai}; }
  [[nodiscard]] static DetailWindowPage settings() { return {Case::settings, AIProvider::openai}; }
  [[nodiscard]] static DetailWindowPage forProvider(AIProvider p) { return {Case::provider, p}; }
  [[nodiscard]] static DetailWindowPage diagnostics() { return {Case::diagnostics, AIProvider::openai}; }

  friend bool operator==(const DetailWindowPage& a, const DetailWindowPage& b) {
    return a.kind == b.kind && (a.kind != Case::provider || a.provider == b.provider);
  }
};

/// What the detail window reads from the controller.
struct DetailWindowInput {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  AppAppearance appAppearance = AppAppearance::system;
  DetailWindowPage selectedDetailTab = DetailWindowPage::dashboard();
  /// The stored state's `providerOrderIDs` and `enabledProviderIDs`.
  std::optional<std::vector<std::string>> providerOrderIDs;
  std::optional<std::vector<std::string>> enabledProviderIDs;
  std::optional<StatusLineChangePreview> activeStatusLinePreview;
  std::optional<VerifiedInstallScript> activeAgyInstallPreview;
  /// Why the state cannot be saved, while it cannot: shown above every page.
  std::optional<std::string> saveFailure;
};

/// What the detail window writes back: the sidebar selection and the two sheet items (none when a
/// sheet closes, whatever closed it).
struct DetailWindowActions {
  std::function<void(DetailWindowPage)> setSelectedDetailTab;
  std::function<void()> clearActiveStatusLinePreview;
  std::function<void()> clearActiveAgyInstallPreview;
};

/// One row of the sidebar: a selectable page or a section header.
struct DetailSidebarRow {
  enum class Kind { page, sectionHeader };

  Kind kind = Kind::page;
  std::string title;
  /// The system symbol name of a fixed page; empty for headers and service rows (they draw a dot).
  std::string symbol;
  /// Set for pages.
  std::optional<DetailWindowPage> tag;

  // Service rows only.
  std::optional<AIProvider> provider;
  /// The service is in use: title in the primary style, dot fully opaque; otherwise the title is
  /// secondary, followed by `offBadge` in the tertiary style, and the dot is faded.
  bool enabled = true;
  std::optional<std::string> offBadge;
  AccentColor dotColor{};
  double dotOpacity = 1;
  /// A white ring over the dot (selected Claude or Gemini row; never the primary-coloured dot).
  bool ring = false;

  friend bool operator==(const DetailSidebarRow&, const DetailSidebarRow&) = default;
};

namespace DetailWindowLayout {
inline constexpr double kMinimumWidth = 740;
inline constexpr double kMinimumHeight = 540;
/// The size a new window opens at (within the screen): wide enough for a provider page's steps and
/// buttons and the dashboard's rows side by side; smaller windows wrap and scroll.
inline constexpr double kDefaultWidth = 1100;
inline constexpr double kDefaultHeight = 740;
/// Room kept around the window for the frame a window manager adds (borders, title bar), which is
/// not known before the window is shown: the whole window opens inside the available area.
inline constexpr int kFrameAllowanceWidth = 16;
inline constexpr int kFrameAllowanceHeight = 48;
inline constexpr double kSidebarMinimumWidth = 200;
inline constexpr double kSidebarIdealWidth = 220;
inline constexpr double kDotDiameter = 10;
inline constexpr double kDotFrame = 16;
inline constexpr double kRingOpacity = 0.85;
inline constexpr double kRingWidth = 1.25;
inline constexpr double kOffDotOpacity = 0.35;
/// The window title, the same in both languages.
inline constexpr const char* kWindowTitle = "Brelt";
}  // namespace DetailWindowLayout

/// The sidebar, top to bottom: Dashboard, General Settings, the "AI Settings" header with every
/// service once in the person's order (turned on or not), the "System" header and Diagnostics.
[[nodiscard]] std::vector<DetailSidebarRow> detailSidebarRows(const DetailWindowInput& input);

}  // namespace brelt
