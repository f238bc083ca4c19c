/*
 * Turns a widget entry into the texts, fonts, colours and bars of the small widget. lines()
 * flattens the snapshot's provider sections, and the number of lines picks the layout;
 * smallSingleBlocks prepares the single layout, while the value, bar and notice helpers each fill
 * one cell. The top bar takes its time from latestReadingLabel, for one line or for the whole
 * snapshot. The entry's date is passed down instead of reading the clock, so a status and its
 * texts belong to the same moment.
 */
#include "widget/SmallWidget.h"

#include <set>

#include "base/UsageTimeFormatter.h"
#include "snapshot/AIProvider.h"
#include "widget/WidgetTileItem.h"

namespace brelt {

std::string SmallLimitLine::id() const { return group ? group->id() : std::string(rawValue(section.provider)); }
std::string SmallLimitLine::title() const { return group ? group->title() : shortName(section.provider); }
RGBColor SmallLimitLine::dotColor(bool isDark) const { return providerDotColor(section.provider, isDark); }

std::optional<WidgetLimitWindow> SmallLimitLine::window(WidgetLimitPeriod period, Date at) const {
  if (!group) return std::nullopt;
  return group->window(period, at);
}

SmallValue SmallValue::make(const std::optional<WidgetLimitWindow>& item, Date entryDate, UsageValueBasis basis,
                            double numericSize, double statusSize, ResolvedAppLanguage language) {
  SmallValue value;
  if (!item) {
    value.text = "—";
    value.font = WidgetFont::system(statusSize, WidgetFontWeight::semibold);
    value.color = WidgetColor::secondary;
    return value;
  }
  // The status is worked out once and decides the shorter text, the font and the colour, so these
  // cannot disagree.
  const EffectiveWindowStatus status = item->window.effectiveStatus(entryDate);
  value.status = status;
  value.text = numberOnlyValueText(item->window, entryDate, basis, language);
  switch (status.kind()) {
    case EffectiveWindowStatus::Case::awaitingRefresh:
      // Inside this struct the member `text` hides the free function of the same name, so the call
      // has to name the namespace.
      value.shorter = {brelt::text(language, "대기", "Wait")};
      break;
    case EffectiveWindowStatus::Case::statusOrResetOnly:
      // Only the texts of this system: a provider's own status is shown as it came.
      if (status.status() && !status.status()->empty()) break;
      // An empty provider status counts as none. With a reset time the short form is "Soon",
      // without one it is "Check".
      value.shorter = {status.resetsAt() ? brelt::text(language, "초기화", "Soon")
                                         : brelt::text(language, "확인", "Check")};
      break;
    case EffectiveWindowStatus::Case::needsCheck:
      value.shorter = {brelt::text(language, "확인", "Check")};
      break;
    case EffectiveWindowStatus::Case::availablePercent:
    case EffectiveWindowStatus::Case::availableAmount:
      break;
  }
  value.font = hasNumber(status) ? WidgetFont::system(numericSize, WidgetFontWeight::bold)
                                 : WidgetFont::system(statusSize, WidgetFontWeight::semibold);
  value.color = windowValueColor(status);
  return value;
}

// Only a percent status has a share to draw, so the kind is tested before the value is read. With
// 62 remaining, the `used` basis fills 38, while the tint comes from the status and does not
// change with the basis.
std::optional<WidgetProgressBar> smallBar(const std::optional<WidgetLimitWindow>& item, Date entryDate,
                                          UsageValueBasis basis) {
  if (!item) return std::nullopt;
  const EffectiveWindowStatus status = item->window.effectiveStatus(entryDate);
  if (status.kind() != EffectiveWindowStatus::Case::availablePercent) return std::nullopt;
  return WidgetProgressBar{shownPercent(status.value(), basis), widgetStatusTint(status), std::nullopt};
}

SmallNeedsCheck SmallNeedsCheck::make(const std::optional<std::string>& notice, ResolvedAppLanguage language) {
  if (notice) return {*notice, WidgetColor::orange};
  return {checkText(language), WidgetColor::secondary};
}

// The five-hour window comes before the weekly one, whatever their order in the group. The
// fallback runs only when neither is found: a group with just a weekly window gives one block and
// is not filled up to two.
std::vector<WidgetLimitWindow> smallSingleWindows(const SmallLimitLine& line, Date at) {
  std::vector<WidgetLimitWindow> windows;
  if (!line.group) return windows;
  for (WidgetLimitPeriod period : {WidgetLimitPeriod::fiveHour, WidgetLimitPeriod::weekly}) {
    if (auto w = line.group->window(period, at)) windows.push_back(*w);
  }
  if (windows.empty()) {
    for (std::size_t i = 0; i < line.group->windows.size() && i < 2; ++i) windows.push_back(line.group->windows[i]);
  }
  return windows;
}

std::vector<SmallWindowBlock> smallSingleBlocks(const SmallLimitLine& line, Date entryDate, UsageValueBasis basis,
                                                ResolvedAppLanguage language, const TimeZone& timeZone) {
  std::vector<SmallWindowBlock> blocks;
  for (const WidgetLimitWindow& item : smallSingleWindows(line, entryDate)) {
    SmallWindowBlock block;
    block.id = item.id;
    block.label = item.label;
    block.status = item.window.effectiveStatus(entryDate);
    if (block.status.kind() == EffectiveWindowStatus::Case::availablePercent) {
      const double shown = shownPercent(block.status.value(), basis);
      block.valueText = formatPercent(basis, shown, language);
      block.bar = WidgetProgressBar{shown, widgetStatusTint(block.status), std::nullopt};
    } else {
      block.valueText = item.window.formattedPrimaryValue(entryDate, basis, language);
    }
    block.valueFont = hasNumber(block.status) ? WidgetFont::system(17, WidgetFontWeight::bold)
                                              : WidgetFont::system(11.5, WidgetFontWeight::semibold);
    // The reset line depends on the window's own reset time and not on the status kind, so a block
    // without a bar can still have one.
    if (item.window.resetsAt) {
      block.resetText = text(language, "초기화 ", "Reset ") +
                        UsageTimeFormatter::formatResetTime(*item.window.resetsAt, entryDate, timeZone);
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Sections keep their order, and one without groups still gets a line, so its provider is not
// lost. One section with two groups and another with none give three lines, hence the table
// layout. The lines hold copies, so a pointer to one is valid only while the returned vector
// lives.
std::vector<SmallLimitLine> SmallUsageWidget::lines() const {
  const WidgetSnapshotV1& snapshot = entry.snapshot;
  std::vector<SmallLimitLine> lines;
  for (const ProviderSnapshotSection& section : snapshot.providers) {
    auto groups = widgetLimitGroups(section, snapshot.antigravityDisplayGroups(), entry.date, snapshot.language());
    if (groups.empty()) {
      lines.push_back({section, std::nullopt});
    } else {
      for (auto& group : groups) lines.push_back({section, std::move(group)});
    }
  }
  return lines;
}

SmallLayoutKind SmallUsageWidget::layoutKind(std::size_t lineCount) {
  switch (lineCount) {
    case 0:
      return SmallLayoutKind::empty;
    case 1:
      return SmallLayoutKind::single;
    case 2:
      return SmallLayoutKind::pair;
    default:
      return SmallLayoutKind::table;
  }
}

std::string SmallUsageWidget::widgetLink() const {
  std::set<AIProvider> providers;
  for (const SmallLimitLine& line : lines()) providers.insert(line.section.provider);
  // Two groups of one provider still link to its service. No lines at all leave the set empty and
  // give the dashboard.
  if (providers.size() == 1) return widgetServiceURL(*providers.begin());
  return "brelt://dashboard";
}

std::optional<SmallLatestReadingLabel> SmallUsageWidget::latestReadingLabel(const SmallLimitLine* line,
                                                                            const TimeZone& timeZone) const {
  std::vector<const ProviderSnapshotSection*> considered;
  if (line) {
    considered.push_back(&line->section);
  } else {
    for (const auto& section : entry.snapshot.providers) considered.push_back(&section);
  }
  std::optional<Date> latest;
  bool delayed = false;
  for (const ProviderSnapshotSection* section : considered) {
    if (auto date = section->latestObservationDate(); date && (!latest || *date > *latest)) latest = date;
    // One delayed section marks the whole label, even when the latest date comes from another
    // section.
    delayed = delayed || section->isRefreshDelayed();
  }
  if (!latest) return std::nullopt;
  const ResolvedAppLanguage language = entry.snapshot.language();
  const std::string clock = UsageTimeFormatter::formatResetTime(*latest, entry.date, timeZone);
  SmallLatestReadingLabel label;
  if (line) {
    label.main = UsageTimeFormatter::formatObservedAt(*latest, entry.date, timeZone, language);
    label.shorter = clock;
  } else {
    label.main = clock;
  }
  label.isDelayed = delayed;
  // Both forms get the prefix, so choosing the shorter one does not hide the delay.
  if (delayed) {
    label.main = delayedPrefix(language) + label.main;
    if (label.shorter) label.shorter = delayedPrefix(language) + *label.shorter;
  }
  return label;
}

SmallTopBar SmallTopBar::make(const SmallUsageWidget& widget, const SmallLimitLine* line, const TimeZone& timeZone) {
  SmallTopBar bar;
  if (line) {
    bar.lineTitle = line->title();
  } else {
    bar.showsBasisBadge = widget.entry.snapshot.usageValueBasis() == UsageValueBasis::used;
  }
  // A notice ends the work here, so timeCandidates stays empty and timeColor keeps its default.
  if (line && line->section.authNotice) {
    bar.notice = line->section.authNotice;
    return bar;
  }
  if (auto label = widget.latestReadingLabel(line, timeZone)) {
    // The order matters because the first candidate that fits is shown. A delayed line gives three
    // candidates, a delayed bar without a line gives two.
    bar.timeCandidates.push_back(label->main);
    if (label->shorter) bar.timeCandidates.push_back(*label->shorter);
    // Where no time fits beside a long title, the delay itself is what is said.
    if (label->isDelayed) bar.timeCandidates.push_back(delayedWord(widget.entry.snapshot.language()));
    bar.timeColor = label->isDelayed ? WidgetColor::orange : WidgetColor::secondary;
  }
  return bar;
}

// The values are positional: row spacing, title size, number size. A count of 3 gets 7, 11 and 13,
// and a count of 4 gets 4.5, 10.5 and 12.
SmallTableMetrics SmallTableMetrics::forLines(std::size_t count) {
  if (count > 3) return {4.5, 10.5, 12};
  return {7, 11, 13};
}

}  // namespace brelt
