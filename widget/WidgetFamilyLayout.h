#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/TimeZone.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/ProviderColors.h"
#include "widget/LargeWidgetDensity.h"
#include "widget/ProviderCards.h"
#include "widget/WidgetHeader.h"
#include "widget/WidgetTimeline.h"

namespace brelt {

/// The widget sizes the host can show.
enum class WidgetFamily { small, medium, large, extraLarge };

/// "small", "medium", "large", "extra-large" (also "extraLarge", "xl"); absent for anything else.
[[nodiscard]] std::optional<WidgetFamily> widgetFamilyFromName(std::string_view name);
/// The natural size of a family on the desktop, in points (width, height).
[[nodiscard]] std::pair<double, double> widgetFamilySize(WidgetFamily family);

/// The widget kind the application asks to reload.
inline constexpr std::string_view kOrvumWidgetKind = "OrvumLargeWidget";

/// How the host draws the widget: full colour, or a tinted mode where colours are not shown.
enum class WidgetRenderingMode { fullColor, accented, vibrant };

/// The root's appearance: the scheme forced on the content and the background.
struct WidgetRootAppearance {
  /// Forced only in full colour with a `light` or `dark` appearance.
  std::optional<ColorScheme> forcedScheme{};
  /// The solid theme background of the forced scheme; absent means the system's tertiary fill.
  std::optional<RGBColor> themeBackground{};

  [[nodiscard]] static WidgetRootAppearance make(const WidgetSnapshotV1& snapshot, WidgetRenderingMode mode);
};

/// The theme background: dark (0.165, 0.165, 0.175), light (0.965, 0.965, 0.972).
[[nodiscard]] RGBColor widgetThemeBackground(ColorScheme scheme);

/// The medium widget: a header row above one card or a row of columns.
struct MediumWidgetLayout {
  bool showsBasisBadge = false;
  /// The summary; without it the header shows "Refresh All".
  std::optional<WidgetUpdatedSummary> summary{};
  std::string refreshLabel{};
  /// Exactly one section: one single-provider card.
  std::optional<SingleProviderMediumCard> singleCard{};
  std::vector<MediumProviderCard> columns{};
  double columnSpacing = 8;

  static constexpr double badgeFontSize = 8.5;
  static constexpr double refreshDiameter = 20;
  static constexpr double appMarkSize = 16;

  [[nodiscard]] static MediumWidgetLayout make(const OrvumWidgetEntry& entry, const TimeZone& timeZone);
};

/// The large widget: the header over an adaptive stack of sections.
struct LargeWidgetLayout {
  LargeWidgetHeader header{};
  LargeWidgetDensity density = LargeWidgetDensity::focusSingle;
  double outerSpacing = 8;
  double sectionSpacing = 8;
  std::vector<ProviderWidgetSectionView> sections{};
  std::vector<double> flexWeights{};

  [[nodiscard]] static LargeWidgetLayout make(const OrvumWidgetEntry& entry, const TimeZone& timeZone);
};

/// One column of the extra-large widget.
struct ExtraLargeProviderColumn {
  struct Metrics {
    double paddingHorizontal = 12;
    double dotSize = 10;
    WidgetFont nameFont{};
    double planFontSize = 10.5;
    double singleGroupTitleSize = 11.5;
    QuotaTileStyle tileListStyle = QuotaTileStyle::hero;
    double tileListSpacing = 10;
    QuotaTileStyle groupedStyle = QuotaTileStyle::largeFocus;

    [[nodiscard]] static Metrics of(std::size_t columnCount);
  };
  enum class Body { groupedRows, singleGroup, tileRows, tileList, googleMessage, emptyRows };
  struct NameCandidate {
    std::string name{};
    std::optional<std::string> planLabel{};
    friend bool operator==(const NameCandidate&, const NameCandidate&) = default;
  };

  Metrics metrics{};
  std::vector<NameCandidate> nameCandidates{};
  std::string accountAlias{};
  std::optional<std::string> scopeBadge{};
  std::optional<HeaderTrailingMeta> trailing{};
  /// Shorter forms of `trailing`, tried in order where it does not fit: the time without "Checked",
  /// and for a delayed reading the word alone.
  std::vector<HeaderTrailingMeta> shorterTrailing{};
  Body body = Body::emptyRows;
  std::vector<WidgetTileItem> tiles{};
  std::vector<WidgetLimitGroup> groups{};
  /// The single group's caption ("<title> models").
  std::string singleGroupTitle{};
  std::string messageText{};
  std::vector<WidgetEmptyRowView> emptyRows{};

  [[nodiscard]] static ExtraLargeProviderColumn make(const ProviderSnapshotSection& section, Date entryDate,
                                                     MenuBarAntigravityGroups groups, std::size_t columnCount,
                                                     ResolvedAppLanguage language, const TimeZone& timeZone);
};

struct ExtraLargeWidgetLayout {
  LargeWidgetHeader header{};
  std::vector<ExtraLargeProviderColumn> columns{};

  [[nodiscard]] static ExtraLargeWidgetLayout make(const OrvumWidgetEntry& entry, const TimeZone& timeZone);
};

}  // namespace brelt
