/*
 * Builds the model of a quota tile and the smaller pieces drawn with it: progress bar, pace badge,
 * detail line, grouped rows and empty rows. QuotaTileModel::make looks up the metrics of the
 * style, works out the window's status at the entry date, and derives value, colours, bar, badge,
 * detail and footer from these two. The metrics act as switches as well as sizes: an optional size
 * left unset turns its element off. Statuses hold the remaining share, and the usage basis is
 * applied only when a number is shown.
 */
#include "widget/QuotaTile.h"

#include <algorithm>
#include <cmath>

#include "base/NumberFormat.h"
#include "base/UsageTimeFormatter.h"
#include "widget/WidgetTileItem.h"

namespace brelt {

namespace {

using W = WidgetFontWeight;

// Shorthands that keep the metrics table below readable.
WidgetFont sys(double size, WidgetFontWeight weight) { return WidgetFont::system(size, weight); }
WidgetFont named(WidgetTextStyle style, WidgetFontWeight weight) { return WidgetFont::named(style, weight); }

}  // namespace

// Looks up the fixed sizes of a style. Designated initializers must follow the declaration order
// of the fields, so a new field has to be inserted at the same place in each case that sets it.
QuotaTileMetrics QuotaTileMetrics::of(QuotaTileStyle style) {
  // A field left out keeps its default (none, false).
  switch (style) {
    // The tightest style: no elapsed marker, badge or detail line. Its blank line size equals its
    // reset text size.
    case QuotaTileStyle::mediumCompact:
      return {.valueFontWithNumber = sys(11.5, W::bold),
              .valueFontWithoutNumber = sys(9.5, W::semibold),
              .captionFont = sys(9.5, W::semibold),
              .groupTitleFont = sys(9.5, W::semibold),
              .stackSpacing = 2,
              .paddingHorizontal = 7,
              .paddingVertical = 3,
              .cornerRadius = 6,
              .barHeight = 3.5,
              .resetTextSize = 8,
              .blankLineSize = 8,
              .groupCaptionWidth = 52};
    case QuotaTileStyle::compact:
      return {.valueFontWithNumber = sys(12.5, W::bold),
              .valueFontWithoutNumber = sys(10, W::semibold),
              .captionFont = sys(10, W::semibold),
              .groupTitleFont = sys(10, W::semibold),
              .stackSpacing = 3,
              .paddingHorizontal = 7,
              .paddingVertical = 4,
              .cornerRadius = 6,
              .barHeight = 4,
              .resetTextSize = 8.5,
              .blankLineSize = 8.5,
              .groupCaptionWidth = 54};
    // Here the elapsed marker is switched on, while the badge and detail sizes stay unset, so make
    // builds neither.
    case QuotaTileStyle::regular:
      return {.valueFontWithNumber = sys(15, W::bold),
              .valueFontWithoutNumber = sys(11.5, W::semibold),
              .captionFont = sys(11, W::semibold),
              .groupTitleFont = sys(10.5, W::semibold),
              .stackSpacing = 4,
              .paddingHorizontal = 9,
              .paddingVertical = 6,
              .cornerRadius = 7,
              .barHeight = 5,
              .resetTextSize = 9.5,
              .blankLineSize = 9.5,
              .groupCaptionWidth = 58,
              .showsElapsedMarker = true,
              .hasTrailingSpace = true};
    // The value carries its basis word here, but the bar gets no elapsed marker, unlike the
    // regular and spacious styles.
    case QuotaTileStyle::mediumHero:
      return {.valueFontWithNumber = sys(17, W::bold),
              .valueFontWithoutNumber = sys(12, W::semibold),
              .captionFont = sys(11, W::semibold),
              .groupTitleFont = sys(10.5, W::semibold),
              .stackSpacing = 5,
              .paddingHorizontal = 9,
              .paddingVertical = 7,
              .cornerRadius = 7,
              .barHeight = 5.5,
              .resetTextSize = 9.5,
              .groupCaptionWidth = 58,
              .percentWithBasisWord = true,
              .hasTrailingSpace = true};
    case QuotaTileStyle::spacious:
      return {.valueFontWithNumber = sys(19, W::bold),
              .valueFontWithoutNumber = sys(12.5, W::semibold),
              .captionFont = sys(12, W::semibold),
              .groupTitleFont = sys(11.5, W::semibold),
              .stackSpacing = 6,
              .paddingHorizontal = 10,
              .paddingVertical = 9,
              .cornerRadius = 8,
              .barHeight = 6,
              .resetTextSize = 10,
              .groupCaptionWidth = 63,
              .showsElapsedMarker = true,
              .hasTrailingSpace = true};
    // Setting paceBadgeFontSize and detailFontSize is what makes the badge and detail line appear,
    // and hasLongFooter selects the longer footer forms.
    case QuotaTileStyle::extraLargeColumn:
      return {.valueFontWithNumber = sys(21, W::bold),
              .valueFontWithoutNumber = sys(13.5, W::semibold),
              .captionFont = sys(12.5, W::semibold),
              .groupTitleFont = sys(11.5, W::semibold),
              .stackSpacing = 6.5,
              .paddingHorizontal = 11,
              .paddingVertical = 10,
              .cornerRadius = 9,
              .barHeight = 7,
              .resetTextSize = 10.5,
              .groupCaptionWidth = 63,
              .showsElapsedMarker = true,
              .paceBadgeFontSize = 9,
              .detailFontSize = 10,
              .hasTrailingSpace = true,
              .hasLongFooter = true};
    // Value and caption use named text styles rather than fixed point sizes; the group title and
    // the smaller texts stay fixed.
    case QuotaTileStyle::largeFocus:
      return {.valueFontWithNumber = named(WidgetTextStyle::title2, W::bold),
              .valueFontWithoutNumber = named(WidgetTextStyle::callout, W::semibold),
              .captionFont = named(WidgetTextStyle::callout, W::semibold),
              .groupTitleFont = sys(12.5, W::semibold),
              .stackSpacing = 8,
              .paddingHorizontal = 12,
              .paddingVertical = 12,
              .cornerRadius = 9,
              .barHeight = 8,
              .resetTextSize = 11,
              .groupCaptionWidth = 70,
              .percentWithBasisWord = true,
              .showsElapsedMarker = true,
              .paceBadgeFontSize = 9.5,
              .detailFontSize = 10.5,
              .hasTrailingSpace = true,
              .hasLongFooter = true};
    // The value with a number has a fixed size of 34, while the one without falls back to a named
    // style, because status words run longer than a percentage.
    case QuotaTileStyle::hero:
      return {.valueFontWithNumber = sys(34, W::bold),
              .valueFontWithoutNumber = named(WidgetTextStyle::title3, W::semibold),
              .captionFont = named(WidgetTextStyle::title3, W::semibold),
              .groupTitleFont = sys(14, W::semibold),
              .stackSpacing = 11,
              .paddingHorizontal = 16,
              .paddingVertical = 15,
              .cornerRadius = 11,
              .barHeight = 10,
              .resetTextSize = 12.5,
              .groupCaptionWidth = 82,
              .percentWithBasisWord = true,
              .showsElapsedMarker = true,
              .paceBadgeFontSize = 11,
              .detailFontSize = 12,
              .hasTrailingSpace = true,
              .hasLongFooter = true};
  }
  return {};
}

// Tells the two statuses with a current number from the rest; callers use it to choose between the
// large and the small value font. An awaitingRefresh status counts as having none, even when it
// holds a previous reading.
bool hasNumber(const EffectiveWindowStatus& status) {
  return status.kind() == EffectiveWindowStatus::Case::availablePercent ||
         status.kind() == EffectiveWindowStatus::Case::availableAmount;
}

double shownPercent(double remaining, UsageValueBasis basis) {
  // 30 remaining is shown as 70 under the used basis. The result is not clamped here; fillWidth
  // does that for the bar.
  return basis == UsageValueBasis::used ? 100 - remaining : remaining;
}

std::string roundedPercentText(double value) {
  // NaN and infinity read as 0%. Halves round away from zero, so 72.5 gives 73%.
  return formatFixed(std::isfinite(value) ? std::round(value) : 0.0, 0) + "%";
}

std::string checkText(ResolvedAppLanguage language) { return text(language, "확인 필요", "Check"); }

std::string numberOnlyValueText(const DisplayWindowSnapshot& window, Date at, UsageValueBasis basis,
                                ResolvedAppLanguage language) {
  const EffectiveWindowStatus status = window.effectiveStatus(at);
  // Percentages are written here without a basis word to stay short; amounts and the other
  // statuses use the window's own formatting.
  if (status.kind() == EffectiveWindowStatus::Case::availablePercent) {
    return roundedPercentText(shownPercent(status.value(), basis));
  }
  return window.formattedPrimaryValue(at, basis, language);
}

bool windowValueShowsWarning(const std::optional<EffectiveWindowStatus>& status, bool isFullColor) {
  // In full colour the answer is always false, as it is without a status.
  if (isFullColor || !status) return false;
  switch (status->kind()) {
    case EffectiveWindowStatus::Case::availablePercent:
      // The limit is inclusive and applies to the remaining share, not the shown one: 35 left
      // warns under either basis, although the used basis shows 65%.
      return status->value() <= 35;
    case EffectiveWindowStatus::Case::availableAmount:
      return false;
    case EffectiveWindowStatus::Case::statusOrResetOnly:
      // A window the plan does not report is a normal condition, so only the other statuses of
      // this kind warn.
      return !status->isUnavailable();
    case EffectiveWindowStatus::Case::awaitingRefresh:
      return true;
    case EffectiveWindowStatus::Case::needsCheck:
      return false;
  }
  return false;
}

WidgetColor windowValueColor(const std::optional<EffectiveWindowStatus>& status) {
  return status ? widgetStatusTint(*status) : WidgetColor::secondary;
}

double WidgetProgressBar::fillWidth(double width) const {
  // The share is held between 0 and 1, so a percent of 104 fills the bar and a negative or
  // non-finite one leaves it empty.
  const double share = std::clamp(std::isfinite(percent) ? percent / 100 : 0.0, 0.0, 1.0);
  // Any share above zero gets at least 3 points, so a small value stays visible: 1% of a width of
  // 100 draws 3, while 0% draws nothing.
  return std::max(share > 0 ? 3.0 : 0.0, width * share);
}

std::optional<double> WidgetProgressBar::markerOffset(double width) const {
  if (!elapsedMarkerPercent) return std::nullopt;
  const double m = *elapsedMarkerPercent;
  // Markers within 2 percent of either end are dropped. Writing the range as a negated test also
  // rejects NaN, which fails both comparisons.
  if (!(m >= 2 && m <= 98)) return std::nullopt;
  // The offset is moved back by 1 and then kept between 1 and width - 2. At width 40, 50% gives
  // 19, 2% gives 1 instead of -0.2, and 98% gives 38 instead of 38.2.
  return std::max(1.0, std::min(m / 100 * width - 1, width - 2));
}

WidgetColor WidgetPaceBadge::color() const {
  switch (state) {
    case WindowPaceState::relaxed:
      return WidgetColor::green;
    case WindowPaceState::steady:
      return WidgetColor::secondary;
    case WindowPaceState::fast:
      return WidgetColor::orange;
  }
  return WidgetColor::secondary;
}

namespace {

std::string clampedRounded(double value) {
  // The clamp comes before the rounding, so the detail text stays within 0 to 100, and a
  // non-finite value reads as 0.
  return formatFixed(std::round(std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 100.0)), 0);
}

// Chooses the detail line by status; nullopt means the tile has none. A percentage fills
// usageCandidates and sourceText, while the other cases fill only a note and its colour.
std::optional<QuotaTileDetail> makeDetail(const DisplayWindowSnapshot& window, const EffectiveWindowStatus& status,
                                          const std::optional<WindowPaceInsight>& pace, UsageValueBasis basis,
                                          ResolvedAppLanguage language) {
  QuotaTileDetail detail;
  switch (status.kind()) {
    case EffectiveWindowStatus::Case::availablePercent: {
      const double p = status.value();
      // The detail gives the opposite side of the main value. With 30 left, the used basis shows
      // 70% in the tile and "Left 30%" here; the remaining basis shows 30% and "Used 70%".
      const std::string usage = basis == UsageValueBasis::used
                                    ? text(language, "잔여 ", "Left ") + clampedRounded(p) + "%"
                                    : text(language, "사용 ", "Used ") + clampedRounded(100 - p) + "%";
      if (pace) {
        const std::string elapsed =
            text(language, "경과 ", "Elapsed ") + formatFixed(std::round(pace->elapsedPercent), 0) + "%";
        // The longer form comes first, and the second drops the elapsed part for narrower space.
        detail.usageCandidates = {usage + " · " + elapsed, usage};
      } else {
        detail.usageCandidates = {usage};
      }
      detail.sourceText = window.source == ObservationSource::manualCheck ? text(language, "직접 확인", "Manual")
                                                                          : text(language, "자동", "Auto");
      return detail;
    }
    case EffectiveWindowStatus::Case::awaitingRefresh: {
      const auto& previous = status.previousNumeric();
      // Without an earlier reading there is nothing to quote, so the line is left out.
      if (!previous) return std::nullopt;
      const double value = previous->remaining.kind == RemainingKind::percent
                               ? shownPercent(previous->remaining.value, basis)
                               : previous->remaining.value;
      const std::string v = formatPercent(basis, value, language);
      detail.note = text(language, "이전 " + v + " · 새 관측 대기", "Prev " + v + " · awaiting refresh");
      detail.noteColor = WidgetColor::orange;
      return detail;
    }
    case EffectiveWindowStatus::Case::statusOrResetOnly:
      // Only a window the plan does not report is explained; other statuses of this kind get no
      // detail.
      if (!status.isUnavailable()) return std::nullopt;
      detail.note = text(language, "현재 요금제는 이 기간 한도를 별도 제공하지 않습니다.",
                         "This plan does not report a separate limit for this window.");
      detail.noteColor = WidgetColor::secondary;
      return detail;
    case EffectiveWindowStatus::Case::availableAmount:
    case EffectiveWindowStatus::Case::needsCheck:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Builds the whole tile for one moment. The status, pace and reset texts all use the same
// entryDate, which keeps the value, the marker and the countdown consistent with each other.
QuotaTileModel QuotaTileModel::make(const std::string& label, const DisplayWindowSnapshot& window, Date entryDate,
                                    UsageValueBasis basis, QuotaTileStyle style, ResolvedAppLanguage language,
                                    const TimeZone& timeZone) {
  QuotaTileModel model;
  model.label = label;
  model.style = style;
  model.metrics = QuotaTileMetrics::of(style);
  model.status = window.effectiveStatus(entryDate);
  // Pace may be absent; the marker and badge then disappear, and the detail line loses its elapsed
  // part.
  const auto pace = window.paceInsight(entryDate);
  const bool isPercent = model.status.kind() == EffectiveWindowStatus::Case::availablePercent;

  if (isPercent) {
    const double shown = shownPercent(model.status.value(), basis);
    model.valueText =
        model.metrics.percentWithBasisWord ? formatPercent(basis, shown, language) : roundedPercentText(shown);
    std::optional<double> marker;
    if (model.metrics.showsElapsedMarker && pace) {
      // The marker has to run the same way as the bar: a used bar is compared with elapsed time, a
      // remaining bar with remaining time. Mixing them would make the distance between fill and
      // marker meaningless.
      marker = basis == UsageValueBasis::used ? pace->elapsedPercent : pace->remainingTimePercent;
    }
    model.bar = WidgetProgressBar{shown, widgetStatusTint(model.status), marker};
  } else {
    // Without a percentage there is no bar, and the window formats its own amount or status text.
    model.valueText = window.formattedPrimaryValue(entryDate, basis, language);
  }
  model.valueFont = hasNumber(model.status) ? model.metrics.valueFontWithNumber : model.metrics.valueFontWithoutNumber;
  model.valueColor = widgetStatusTint(model.status);
  // The badge needs both a style that gives it a size and a known pace.
  if (model.metrics.paceBadgeFontSize && pace)
    model.paceBadge = WidgetPaceBadge{pace->state, *model.metrics.paceBadgeFontSize};
  if (model.metrics.detailFontSize) model.detail = makeDetail(window, model.status, pace, basis, language);

  if (window.resetsAt) {
    const std::string t = UsageTimeFormatter::formatResetTime(*window.resetsAt, entryDate, timeZone);
    const auto c = UsageTimeFormatter::formatRemainingCountdown(*window.resetsAt, entryDate, language);
    const std::string reset = text(language, "초기화 ", "Reset ") + t;
    // Footer forms are added from longest to shortest, so the order of the pushes matters. With a
    // countdown, the long footer ends up with four forms and the short one with three.
    if (model.metrics.hasLongFooter) {
      if (c) {
        model.footerForms.push_back({c, text(language, "초기화 ", "Resets ") + t});
        model.footerForms.push_back({c, t});
      }
    } else if (c) {
      model.footerForms.push_back({std::nullopt, *c + " · " + t});
    }
    // These two forms need no countdown, so a window with a reset time always has at least them.
    model.footerForms.push_back({std::nullopt, reset});
    model.footerForms.push_back({std::nullopt, t});
  } else {
    // With no reset time there is no footer form. The styles that set this size use their reset
    // text size, so the empty line can take the same height.
    model.blankLineSize = model.metrics.blankLineSize;
  }
  return model;
}

std::vector<GroupedLimitRows::Row> GroupedLimitRows::rows(const std::vector<WidgetLimitGroup>& groups,
                                                          Placement placement, ResolvedAppLanguage language) {
  std::vector<Row> rows;
  for (const WidgetLimitGroup& group : groups) {
    Row row;
    row.id = group.id();
    switch (placement) {
      case Placement::leading:
        row.caption = group.title();
        break;
      case Placement::above:
        row.caption = group.title() + text(language, " 모델", " models");
        break;
    }
    // At most two windows of a group are shown, in the order the group holds them; further ones
    // are dropped.
    const std::size_t count = std::min<std::size_t>(2, group.windows.size());
    row.tiles.assign(group.windows.begin(), group.windows.begin() + static_cast<std::ptrdiff_t>(count));
    // The filler stands in for a missing second tile. A group without windows gets neither tiles
    // nor filler, but its row and caption are still added.
    row.hasFiller = group.windows.size() == 1;
    rows.push_back(std::move(row));
  }
  return rows;
}

WidgetEmptyRowView WidgetEmptyRowView::make(const DisplayRowSnapshot& row, const std::optional<std::string>& authNotice,
                                            ResolvedAppLanguage language) {
  // A notice replaces the check text and also turns the colour orange, so both choices must test
  // the same condition.
  return {row.title, authNotice ? *authNotice : checkText(language),
          authNotice ? WidgetColor::orange : WidgetColor::secondary, widgetLinkURL(row)};
}

}  // namespace brelt
