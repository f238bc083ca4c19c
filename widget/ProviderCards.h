#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/ProviderSnapshotSection.h"
#include "snapshot/UsageValueBasis.h"
#include "snapshot/WidgetLimitGroup.h"
#include "widget/LargeWidgetDensity.h"
#include "widget/QuotaTile.h"
#include "widget/WidgetStyle.h"
#include "widget/WidgetTileItem.h"

namespace brelt {

/// a before b: the shorter window (no duration counts as the longest), then the smaller key.
[[nodiscard]] bool widgetWindowOrder(const DisplayWindowSnapshot& a, const DisplayWindowSnapshot& b);

/// "No limits received for <g>." / "선택한 그룹(<g>)의 수신된 한도가 없습니다."
[[nodiscard]] std::string receivedLimitsMessage(MenuBarAntigravityGroups groups, ResolvedAppLanguage language);
/// "Connect" / "연결 필요": a placeholder's text when the section has no auth notice.
[[nodiscard]] std::string connectText(ResolvedAppLanguage language);
/// "Reset <t>", or with a period "<p> reset <t>" (Korean "초기화 <t>", "<p> 초기화 <t>").
[[nodiscard]] std::string cardResetText(const std::string& time, const std::optional<std::string>& period,
                                        ResolvedAppLanguage language);
/// True when the section is Google and some row of it has windows (the chosen groups show none).
[[nodiscard]] bool showsReceivedLimitsMessage(const ProviderSnapshotSection& section);

/// What a card shows below its header, the first case that applies.
enum class CardContentKind { groupedRows, focusTiles, tileGrid, googleMessage, placeholder };

/// The body of the medium widget when it holds exactly one section.
struct SingleProviderMediumCard {
  std::vector<WidgetTileItem> tiles{};
  std::vector<WidgetLimitGroup> groups{};
  /// Three or more tiles (counted even when grouped rows are shown).
  bool isCompact = false;
  CardContentKind content = CardContentKind::placeholder;
  QuotaTileStyle tileStyle = QuotaTileStyle::mediumHero;
  double stackSpacing = 7;
  double verticalPadding = 8;
  double contentSpacing = 6;
  ProviderCardHeader header{};
  /// The placeholder's or message's link.
  std::string linkURL{};
  /// Placeholder: the check title and the notice or connect text; message: the message.
  std::string primaryText{};
  std::string secondaryText{};

  [[nodiscard]] static SingleProviderMediumCard make(const ProviderSnapshotSection& section, Date entryDate,
                                                     MenuBarAntigravityGroups groups, ResolvedAppLanguage language);
};

/// One window a medium column lists.
struct MediumCardItem {
  std::string label{};
  std::optional<std::string> period{};
  DisplayWindowSnapshot window{};
  friend bool operator==(const MediumCardItem&, const MediumCardItem&) = default;
};

/// One row of a medium column's body.
struct MediumCardItemRow {
  std::string label{};
  std::string valueText{};
  EffectiveWindowStatus status{};
  WidgetFont valueFont{};
  std::optional<WidgetProgressBar> bar{};
  /// The footnote: the reset text, or the period alone without a reset time.
  std::optional<std::string> footnote{};
};

/// One column of the medium widget when it holds two or more sections; the whole card is one link.
struct MediumProviderCard {
  struct HeaderCandidate {
    std::string name{};
    std::optional<std::string> planLabel{};
    friend bool operator==(const HeaderCandidate&, const HeaderCandidate&) = default;
  };

  bool isCompactColumn = false;
  std::vector<MediumCardItem> items{};
  std::string linkURL{};
  /// One candidate in a compact column (short name, no plan), else five.
  std::vector<HeaderCandidate> headerCandidates{};
  /// Compact column only: the orange warning mark for a delayed section or one with a notice.
  bool showsWarningMark = false;
  /// Two rows (two or more items) or one; none when `items` is empty.
  std::vector<MediumCardItemRow> rows{};
  /// Without items: the title and the second line.
  std::string emptyTitle{};
  std::string emptyDetail{};

  [[nodiscard]] static std::vector<MediumCardItem> makeItems(const ProviderSnapshotSection& section,
                                                             MenuBarAntigravityGroups groups, Date at,
                                                             ResolvedAppLanguage language);
  [[nodiscard]] static MediumProviderCard make(const ProviderSnapshotSection& section, Date entryDate,
                                               MenuBarAntigravityGroups groups, UsageValueBasis basis,
                                               bool isCompactColumn, ResolvedAppLanguage language,
                                               const TimeZone& timeZone);
};

/// The sizes a large-widget section takes from the density.
struct SectionDensityMetrics {
  double stackSpacing = 0;
  double paddingHorizontal = 0;
  double paddingVertical = 0;
  double dotSize = 0;
  WidgetFont titleFont{};
  double planFontSize = 0;
  bool showsAccountAlias = false;
  GroupedLimitRows::Placement groupedPlacement = GroupedLimitRows::Placement::leading;
  double groupedSpacing = 0;
  double gridSpacing = 0;

  [[nodiscard]] static SectionDensityMetrics of(LargeWidgetDensity density);
};

/// The tile style of a large section: by density and whether it has three or more tiles.
[[nodiscard]] QuotaTileStyle sectionTileStyle(LargeWidgetDensity density, std::size_t tileCount);

/// One section of the large widget.
struct ProviderWidgetSectionView {
  std::vector<WidgetTileItem> tiles{};
  std::vector<WidgetLimitGroup> groups{};
  QuotaTileStyle tileStyle = QuotaTileStyle::regular;
  SectionDensityMetrics metrics{};
  CardContentKind content = CardContentKind::placeholder;
  ProviderCardHeader header{};
  /// Placeholder: at most the first two rows as empty rows.
  std::vector<WidgetEmptyRowView> emptyRows{};
  std::string messageText{};
  std::string messageURL{};

  [[nodiscard]] static ProviderWidgetSectionView make(const ProviderSnapshotSection& section, Date entryDate,
                                                      MenuBarAntigravityGroups groups, LargeWidgetDensity density,
                                                      ResolvedAppLanguage language);
};

}  // namespace brelt
