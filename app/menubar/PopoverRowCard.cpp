/*
 * Builds the cards of the popover list, one for each display row, with a progress line for each
 * usage window in it. A row without windows ends early with a check text and a hint; otherwise
 * every window is turned into its own line using the same moment, basis, language and time zone.
 * The bar helpers at the top are separate from this and only convert a percentage into a drawable
 * fraction or width.
 */
#include "app/menubar/PopoverRowCard.h"

#include <algorithm>
#include <cmath>

#include "base/UsageTimeFormatter.h"
#include "snapshot/UsageBucketOrder.h"

namespace brelt {

namespace QuotaProgressBar {

// Limits the fraction to 0 through 1: 42 gives 0.42, 150 gives 1 and -5 gives 0. NaN is caught
// first because it fails every comparison and would pass through the clamp unchanged.
double fillFraction(double percent) {
  if (std::isnan(percent)) return 0;
  return std::clamp(percent / 100.0, 0.0, 1.0);
}

double fillWidth(double percent, double availableWidth) {
  const double fraction = fillFraction(percent);
  // Zero must return before the minimum is applied, or an empty bar would still show a sliver.
  // Above zero, the fill is at least kMinimumFillWidth, even when the available width is zero or
  // not finite.
  if (fraction <= 0) return 0;
  const double width = std::isfinite(availableWidth) ? std::max(0.0, availableWidth) : 0.0;
  return std::max(kMinimumFillWidth, width * fraction);
}

}  // namespace QuotaProgressBar

// The colour depends on the status alone, so switching the value basis changes the figures but not
// the colour.
MenuBarColor PopoverWindowProgressRow::colorForStatus(const EffectiveWindowStatus& status) {
  return windowStatusColor(status, 15, 35, MenuBarColor::green);
}

PopoverWindowProgressRow PopoverWindowProgressRow::make(const DisplayWindowSnapshot& window, Date now,
                                                        UsageValueBasis basis, bool showsWindowLabel,
                                                        ResolvedAppLanguage language, const TimeZone& timeZone) {
  PopoverWindowProgressRow out;
  out.windowKey = window.windowKey;
  if (showsWindowLabel) out.windowLabel = window.windowLabel;
  if (window.resetsAt) {
    const std::string time = UsageTimeFormatter::formatResetTime(*window.resetsAt, now, timeZone);
    // With a countdown, the clock time follows it in brackets; when the formatter gives none, the
    // time stands alone behind a "Resets" label. A window without a reset time skips both and
    // leaves resetText at its default.
    if (auto countdown = UsageTimeFormatter::formatRemainingCountdown(*window.resetsAt, now, language)) {
      out.resetText = *countdown + " (" + time + ")";
    } else {
      out.resetText = text(language, "초기화 ", "Resets ") + time;
    }
  }
  const EffectiveWindowStatus status = window.effectiveStatus(now);
  out.valueText = window.formattedPrimaryValue(now, basis, language);
  out.valueColor = colorForStatus(status);
  // The percentage is converted to the chosen basis before it reaches the bar. Every other kind of
  // status leaves barPercent unset.
  if (status.kind() == EffectiveWindowStatus::Case::availablePercent) out.barPercent = percent(basis, status.value());
  // An earlier reading is mentioned only while the window awaits a refresh and a numeric value is
  // known from before.
  if (status.kind() == EffectiveWindowStatus::Case::awaitingRefresh && status.previousNumeric()) {
    const RemainingValue& previous = status.previousNumeric()->remaining;
    // An amount has no "used" side: it is shown as it was read.
    const double shown = previous.kind == RemainingKind::percent ? percent(basis, previous.value) : previous.value;
    out.previousText = text(language, "이전 ", "Previously ") + formatPercent(basis, shown, language);
  }
  out.observedText = UsageTimeFormatter::formatObservedAt(window.observedAt, now, timeZone, language);
  out.sourceText = displayBadge(window.source, language);
  return out;
}

PopoverRowCard PopoverRowCard::make(const DisplayRowSnapshot& row, Date now, UsageValueBasis basis,
                                    ResolvedAppLanguage language, const TimeZone& timeZone) {
  PopoverRowCard out;
  out.badge = ScopeBadge::make(row.scope, language);
  out.title = row.title;
  if (row.windows.empty()) {
    out.checkText = text(language, "확인 필요", "Check");
    // Without a recorded failure, the hint invites a click in the secondary colour. With one, it
    // turns orange and gives the failure time, formatted differently in English and Korean.
    if (!row.lastFailureAt) {
      out.hint = Hint{text(language, "눌러서 계정 연결 및 자동 조회 상태 확인",
                           "Click to check the account connection and automatic checks"),
                      MenuBarColor::secondary};
    } else if (language == ResolvedAppLanguage::en) {
      out.hint =
          Hint{"Last check failed (" + UsageTimeFormatter::formatResetTime(*row.lastFailureAt, now, timeZone) + ")",
               MenuBarColor::orange};
    } else {
      out.hint = Hint{
          "마지막 조회 실패 (" +
              UsageTimeFormatter::formatObservedAt(*row.lastFailureAt, now, timeZone, ResolvedAppLanguage::ko) + ")",
          MenuBarColor::orange};
    }
    return out;
  }
  // The bucket belongs to the row, so this is decided once for all its windows: a bucket that has
  // a Google caption drops the window labels.
  const bool showsWindowLabel = !UsageBucketOrder::googleBucketCaption(row.bucketId, language).has_value();
  out.windows.reserve(row.windows.size());
  for (const DisplayWindowSnapshot& window : row.windows) {
    out.windows.push_back(PopoverWindowProgressRow::make(window, now, basis, showsWindowLabel, language, timeZone));
  }
  return out;
}

}  // namespace brelt
