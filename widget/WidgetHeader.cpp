/*
 * Builds the header's update summary and its localized labels. One pass over the sections finds
 * the newest reading and whether any section is delayed; the text is then formatted relative to
 * the entry date. A single delayed section marks the whole summary, even when the newest reading
 * comes from another one.
 */
#include "widget/WidgetHeader.h"

#include "base/UsageTimeFormatter.h"
#include "widget/WidgetTileItem.h"

namespace brelt {

std::optional<WidgetUpdatedSummary> WidgetUpdatedSummary::make(const std::vector<ProviderSnapshotSection>& sections,
                                                               Date entryDate, ResolvedAppLanguage language,
                                                               const TimeZone& timeZone) {
  std::optional<Date> latest;
  bool delayed = false;
  for (const ProviderSnapshotSection& section : sections) {
    if (auto date = section.latestObservationDate(); date && (!latest || *date > *latest)) latest = date;
    delayed = delayed || section.isRefreshDelayed();
  }
  // Without any reading there is no summary, so a delay alone shows nothing here.
  if (!latest) return std::nullopt;
  std::string text = UsageTimeFormatter::formatObservedAt(*latest, entryDate, timeZone, language);
  if (delayed) text = delayedPrefix(language) + text;
  return WidgetUpdatedSummary{std::move(text), delayed};
}

std::string refreshAllText(ResolvedAppLanguage language) { return text(language, "전체 새로고침", "Refresh All"); }
std::string basisBadgeText(ResolvedAppLanguage language) { return text(language, "사용량", "Used"); }

}  // namespace brelt
