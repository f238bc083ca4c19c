#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "snapshot/ProviderColors.h"
#include "snapshot/ProviderSnapshotSection.h"
#include "snapshot/UsageValueBasis.h"
#include "snapshot/WidgetLimitGroup.h"
#include "widget/QuotaTile.h"
#include "widget/WidgetTimeline.h"

namespace brelt {

/// One line of the small widget: a limit group of a section, or the section alone when it offers
/// no group.
struct SmallLimitLine {
  ProviderSnapshotSection section{};
  std::optional<WidgetLimitGroup> group{};

  /// The group's id, or the provider's raw value.
  [[nodiscard]] std::string id() const;
  /// The group's title, or the provider's short name.
  [[nodiscard]] std::string title() const;
  [[nodiscard]] RGBColor dotColor(bool isDark) const;
  /// The line's window of a period at `at`; none without a group.
  [[nodiscard]] std::optional<WidgetLimitWindow> window(WidgetLimitPeriod period, Date at) const;
};

/// The value cell: "—" without a window, the rounded shown percent with "%", else the formatted
/// primary value.
struct SmallValue {
  std::string text{};
  /// Shorter forms of a status `text`, tried in order where it does not fit the table's narrow
  /// cell: "Wait"/"대기" for "Awaiting refresh", "Soon"/"초기화" for "Resets soon", "확인" for
  /// "확인 필요". Empty where the text is short already.
  std::vector<std::string> shorter{};
  WidgetFont font{};
  WidgetColor color = WidgetColor::secondary;
  std::optional<EffectiveWindowStatus> status{};

  [[nodiscard]] static SmallValue make(const std::optional<WidgetLimitWindow>& item, Date entryDate,
                                       UsageValueBasis basis, double numericSize, double statusSize,
                                       ResolvedAppLanguage language);
};

/// The bar cell: a bar for a percent window, else a clear strip of the same height.
[[nodiscard]] std::optional<WidgetProgressBar> smallBar(const std::optional<WidgetLimitWindow>& item, Date entryDate,
                                                        UsageValueBasis basis);

/// The notice cell: the notice in orange, else "Check" in secondary.
struct SmallNeedsCheck {
  std::string text{};
  WidgetColor color = WidgetColor::secondary;

  [[nodiscard]] static SmallNeedsCheck make(const std::optional<std::string>& notice, ResolvedAppLanguage language);
};

/// One window block of the single layout.
struct SmallWindowBlock {
  std::string id{};
  std::string label{};
  std::string valueText{};
  WidgetFont valueFont{};
  EffectiveWindowStatus status{};
  std::optional<WidgetProgressBar> bar{};
  std::optional<std::string> resetText{};
};

/// The single layout's windows: the line's five-hour and weekly windows, else its first two.
[[nodiscard]] std::vector<WidgetLimitWindow> smallSingleWindows(const SmallLimitLine& line, Date at);
[[nodiscard]] std::vector<SmallWindowBlock> smallSingleBlocks(const SmallLimitLine& line, Date entryDate,
                                                              UsageValueBasis basis, ResolvedAppLanguage language,
                                                              const TimeZone& timeZone);

/// The top bar's time: a main text, an optional shorter one, and whether a section is delayed.
struct SmallLatestReadingLabel {
  std::string main{};
  std::optional<std::string> shorter{};
  bool isDelayed = false;
  friend bool operator==(const SmallLatestReadingLabel&, const SmallLatestReadingLabel&) = default;
};

enum class SmallLayoutKind { empty, single, pair, table };

/// The small widget: its lines, the layout chosen by their number, and its one link.
struct SmallUsageWidget {
  OrvumWidgetEntry entry{};

  static constexpr double tableValueWidth = 33;
  static constexpr double refreshDiameter = 18;

  [[nodiscard]] std::vector<SmallLimitLine> lines() const;
  [[nodiscard]] static SmallLayoutKind layoutKind(std::size_t lineCount);
  /// "brelt://service/<provider>" when every line has the same provider, else "brelt://dashboard".
  [[nodiscard]] std::string widgetLink() const;
  [[nodiscard]] std::optional<SmallLatestReadingLabel> latestReadingLabel(const SmallLimitLine* line,
                                                                          const TimeZone& timeZone) const;
};

/// The small widget's header row for one line, or for none.
struct SmallTopBar {
  /// With a line: its dot and title; without: the app mark and the basis badge or "Brelt".
  std::optional<std::string> lineTitle{};
  bool showsBasisBadge = false;
  /// The line's notice (orange, 9 pt semibold) in place of any time.
  std::optional<std::string> notice{};
  /// Otherwise the reading-time candidates, the first that fits is shown; a delayed reading ends
  /// with the word alone.
  std::vector<std::string> timeCandidates{};
  WidgetColor timeColor = WidgetColor::secondary;

  [[nodiscard]] static SmallTopBar make(const SmallUsageWidget& widget, const SmallLimitLine* line,
                                        const TimeZone& timeZone);
};

/// The sizes of the table layout, tighter from four lines on.
struct SmallTableMetrics {
  double rowSpacing = 7;
  double titleSize = 11;
  double numericSize = 13;

  [[nodiscard]] static SmallTableMetrics forLines(std::size_t count);
};

}  // namespace brelt
