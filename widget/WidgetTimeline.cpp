/*
 * Builds the widget's timeline from a fresh snapshot and steps a host through it. Each entry
 * method reads the clock once and uses that one moment throughout, so the data, the entry date and
 * the reload time agree. The cursor keeps no state: it works out the current entry and the next
 * wake from the timeline and the time it is given.
 */
#include "widget/WidgetTimeline.h"

#include <algorithm>
#include <utility>

#include "base/BundleInfo.h"
#include "base/FileManager.h"
#include "snapshot/SnapshotReader.h"
#include "snapshot/UsageRefreshInterval.h"

namespace brelt {

OrvumTimelineProvider::OrvumTimelineProvider()
    : OrvumTimelineProvider(
          [](Date now) {
            return SnapshotReader::loadCurrent(std::nullopt, BundleInfo::main(), FileManager::defaultManager(), now);
          },
          [] { return SystemClock().now(); }, resolvedAppLanguage(systemPreferredLanguages())) {}

OrvumTimelineProvider::OrvumTimelineProvider(SnapshotLoader loader, NowSource now, ResolvedAppLanguage systemLanguage)
    : loader_(std::move(loader)), now_(std::move(now)), systemLanguage_(systemLanguage) {}

OrvumWidgetEntry OrvumTimelineProvider::placeholder() const {
  const Date now = now_();
  return {now, WidgetSnapshotV1::previewSample(now, systemLanguage_)};
}

OrvumWidgetEntry OrvumTimelineProvider::getSnapshot(OrvumTimelineContext context) const {
  const Date now = now_();
  WidgetSnapshotV1 snapshot = loader_(now);
  // A real placement keeps its snapshot even when that is empty; sample figures replace it only in
  // a preview.
  if (context.isPreview && !snapshot.hasAnyObservationData()) {
    snapshot = WidgetSnapshotV1::previewSample(now, systemLanguage_);
  }
  return {now, std::move(snapshot)};
}

OrvumWidgetTimeline OrvumTimelineProvider::getTimeline(OrvumTimelineContext /*context*/) const {
  const Date now = now_();
  const WidgetSnapshotV1 snapshot = loader_(now);
  OrvumWidgetTimeline timeline;
  timeline.entries.push_back({now, snapshot});
  for (const Date& reset : snapshot.upcomingResetDates(now, maxResetEntries, resetHorizonSeconds)) {
    timeline.entries.push_back({reset, snapshot});
  }
  timeline.reloadAfter = now.addingTimeInterval(reloadDelaySeconds(snapshot));
  return timeline;
}

std::size_t OrvumTimelineCursor::currentIndex(const OrvumWidgetTimeline& timeline, Date now) {
  std::size_t index = 0;
  for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
    // The last match wins, so entries must stand in ascending date order; an empty timeline also
    // gives 0.
    if (timeline.entries[i].date <= now) index = i;
  }
  return index;
}

Date OrvumTimelineCursor::nextWake(const OrvumWidgetTimeline& timeline, Date now) {
  if (isReloadDue(timeline, now)) return now;
  Date wake = timeline.reloadAfter;
  for (const OrvumWidgetEntry& entry : timeline.entries) {
    // Entries dated after the reload are passed over: with entries at 0, 600 and 7200 s and a
    // reload at 900, the wakes are 600, then 900.
    if (entry.date > now && entry.date < wake) wake = entry.date;
  }
  return wake;
}

double OrvumTimelineProvider::reloadDelaySeconds(const WidgetSnapshotV1& snapshot) {
  return std::max(minimumReloadSeconds, seconds(snapshot.refreshInterval()));
}

}  // namespace brelt
