#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "snapshot/DisplayRowSnapshot.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/EffectiveWindowStatus.h"
#include "snapshot/UsageValueBasis.h"
#include "snapshot/WidgetLimitGroup.h"
#include "snapshot/WindowPaceInsight.h"
#include "widget/WidgetStyle.h"

namespace brelt {

/// The eight tile sizes, smallest first.
enum class QuotaTileStyle { mediumCompact, compact, regular, mediumHero, spacious, extraLargeColumn, largeFocus, hero };

/// Everything a tile style fixes: fonts, sizes and which optional elements appear.
struct QuotaTileMetrics {
  WidgetFont valueFontWithNumber{};
  WidgetFont valueFontWithoutNumber{};
  WidgetFont captionFont{};
  WidgetFont groupTitleFont{};
  double stackSpacing = 0;
  double paddingHorizontal = 0;
  double paddingVertical = 0;
  double cornerRadius = 0;
  double barHeight = 0;
  double resetTextSize = 0;
  /// Only the three smallest styles keep a blank line where a reset time would be.
  std::optional<double> blankLineSize{};
  double groupCaptionWidth = 0;
  /// "62% left" instead of "62%".
  bool percentWithBasisWord = false;
  bool showsElapsedMarker = false;
  std::optional<double> paceBadgeFontSize{};
  std::optional<double> detailFontSize{};
  bool hasTrailingSpace = false;
  bool hasLongFooter = false;

  [[nodiscard]] static QuotaTileMetrics of(QuotaTileStyle style);
};

/// Whether the value shows the warning mark, which stands in for colour when the widget is drawn
/// without colours: never in full colour or without a status; otherwise for a percent at ≤ 35 %,
/// a status-only window other than "unavailable", and a window awaiting a refresh.
[[nodiscard]] bool windowValueShowsWarning(const std::optional<EffectiveWindowStatus>& status, bool isFullColor);
/// The value's colour: secondary without a status, else the status tint.
[[nodiscard]] WidgetColor windowValueColor(const std::optional<EffectiveWindowStatus>& status);

/// The bar of a percent window: a track, a fill and an optional marker of the elapsed share.
struct WidgetProgressBar {
  double percent = 0;
  WidgetColor tint = WidgetColor::green;
  std::optional<double> elapsedMarkerPercent{};

  /// max(3 when the share is above 0 else 0, width × share), the share clamped to 0…1.
  [[nodiscard]] double fillWidth(double width) const;
  /// The marker's left edge, only for 2 ≤ m ≤ 98: max(1, min(m/100 × W − 1, W − 2)).
  [[nodiscard]] std::optional<double> markerOffset(double width) const;
  friend bool operator==(const WidgetProgressBar&, const WidgetProgressBar&) = default;
};

/// The pace capsule: "Ahead" green, "On pace" secondary, "Fast" orange.
struct WidgetPaceBadge {
  WindowPaceState state = WindowPaceState::steady;
  double fontSize = 9;

  [[nodiscard]] std::string text(ResolvedAppLanguage language) const { return shortLabel(state, language); }
  [[nodiscard]] WidgetColor color() const;
  [[nodiscard]] double fillOpacity() const { return state == WindowPaceState::steady ? 0.14 : 0.16; }
};

/// One alternative of a tile's reset footer.
struct ResetFooterForm {
  /// The countdown on the left (long footer forms 1 and 2 only), semibold, primary at 85 %.
  std::optional<std::string> countdown{};
  std::string text{};
  friend bool operator==(const ResetFooterForm&, const ResetFooterForm&) = default;
};

/// The detail line of the large tile styles.
struct QuotaTileDetail {
  /// Usage line: the first of `usageCandidates` that fits, then the source text on the right.
  std::vector<std::string> usageCandidates{};
  std::optional<std::string> sourceText{};
  /// A note instead (the previous reading, or the no-separate-limit notice), up to two lines.
  std::optional<std::string> note{};
  WidgetColor noteColor = WidgetColor::secondary;
  friend bool operator==(const QuotaTileDetail&, const QuotaTileDetail&) = default;
};

/// One limit window as a tile, evaluated at the entry's date.
struct QuotaTileModel {
  std::string label{};
  QuotaTileStyle style = QuotaTileStyle::regular;
  QuotaTileMetrics metrics{};
  EffectiveWindowStatus status{};
  std::string valueText{};
  WidgetFont valueFont{};
  WidgetColor valueColor = WidgetColor::secondary;
  std::optional<WidgetPaceBadge> paceBadge{};
  std::optional<WidgetProgressBar> bar{};
  std::optional<QuotaTileDetail> detail{};
  /// The footer's alternatives in order (first that fits); empty without a reset time.
  std::vector<ResetFooterForm> footerForms{};
  /// A one-space line keeping the height of a tile without a reset time (small styles only).
  std::optional<double> blankLineSize{};

  [[nodiscard]] static QuotaTileModel make(const std::string& label, const DisplayWindowSnapshot& window,
                                           Date entryDate, UsageValueBasis basis, QuotaTileStyle style,
                                           ResolvedAppLanguage language, const TimeZone& timeZone);
};

/// The value text of a window in the card and small cells: the rounded shown percent followed by
/// "%" for a percent, else the window's formatted primary value.
[[nodiscard]] std::string numberOnlyValueText(const DisplayWindowSnapshot& window, Date at, UsageValueBasis basis,
                                              ResolvedAppLanguage language);
/// The percent in the chosen basis: 100 − remaining for `used`.
[[nodiscard]] double shownPercent(double remaining, UsageValueBasis basis);
/// The rounded whole number (halves away from zero) followed by "%".
[[nodiscard]] std::string roundedPercentText(double value);
/// True for `availablePercent` and `availableAmount`.
[[nodiscard]] bool hasNumber(const EffectiveWindowStatus& status);

/// The Antigravity model groups of a Google card, one row per group with at most two tiles.
struct GroupedLimitRows {
  enum class Placement { leading, above };

  struct Row {
    std::string id{};
    /// The group title ("leading") or the title followed by " models" ("above").
    std::string caption{};
    std::vector<WidgetLimitWindow> tiles{};
    /// A lone tile is followed by a clear filler keeping it half a row wide.
    bool hasFiller = false;
  };

  [[nodiscard]] static std::vector<Row> rows(const std::vector<WidgetLimitGroup>& groups, Placement placement,
                                             ResolvedAppLanguage language);
};

/// The one-line placeholder of a row without a window to show.
struct WidgetEmptyRowView {
  std::string title{};
  std::string trailing{};
  WidgetColor trailingColor = WidgetColor::secondary;
  std::string linkURL{};

  [[nodiscard]] static WidgetEmptyRowView make(const DisplayRowSnapshot& row,
                                               const std::optional<std::string>& authNotice,
                                               ResolvedAppLanguage language);
};

/// "Check" / "확인 필요".
[[nodiscard]] std::string checkText(ResolvedAppLanguage language);

}  // namespace brelt
