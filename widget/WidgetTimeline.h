#pragma once

#include <functional>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// One moment the widget is drawn for: every status, countdown and relative time of the views is
/// evaluated at `date`, never at the clock, so entries placed at reset times show the reset
/// without a new read.
struct OrvumWidgetEntry {
  Date date{};
  WidgetSnapshotV1 snapshot{};
};

/// The entries of one timeline and the moment the host asks for the next one.
struct OrvumWidgetTimeline {
  std::vector<OrvumWidgetEntry> entries{};
  Date reloadAfter{};
};

/// How the host steps through a timeline: which entry stands now, and when to wake next (the
/// next entry's date or the reload date, whichever comes first; now when the reload is due).
struct OrvumTimelineCursor {
  /// The last entry dated at or before `now`; the first entry when all lie ahead.
  [[nodiscard]] static std::size_t currentIndex(const OrvumWidgetTimeline& timeline, Date now);
  [[nodiscard]] static Date nextWake(const OrvumWidgetTimeline& timeline, Date now);
  /// True when the host should ask for a new timeline.
  [[nodiscard]] static bool isReloadDue(const OrvumWidgetTimeline& timeline, Date now) {
    return now >= timeline.reloadAfter;
  }
};

/// Whether the host asks for a gallery preview (the widget picker) or a real placement.
struct OrvumTimelineContext {
  bool isPreview = false;
};

/// The widget's data side: reads the display snapshot afresh on every call and tells the host which
/// entries to show and when to ask again. Holds nothing between calls.
class OrvumTimelineProvider {
 public:
  /// The snapshot reader at a moment (the real one reads "snapshot-v1.json"; it never fails).
  using SnapshotLoader = std::function<WidgetSnapshotV1(Date now)>;
  using NowSource = std::function<Date()>;

  static constexpr std::size_t maxResetEntries = 6;
  static constexpr double resetHorizonSeconds = 86400;
  static constexpr double minimumReloadSeconds = 900;

  /// The real reader and clock; the system language from the person's preferred languages.
  OrvumTimelineProvider();
  OrvumTimelineProvider(SnapshotLoader loader, NowSource now, ResolvedAppLanguage systemLanguage);

  /// An entry dated now with the built-in preview sample.
  [[nodiscard]] OrvumWidgetEntry placeholder() const;
  /// One entry dated now: the snapshot read now, except that a preview without any window shows the
  /// preview sample instead.
  [[nodiscard]] OrvumWidgetEntry getSnapshot(OrvumTimelineContext context) const;
  /// An entry now plus one per distinct reset time in the next 24 hours (at most 6), all carrying
  /// the snapshot read once; reload after the larger of 15 minutes and the refresh interval.
  [[nodiscard]] OrvumWidgetTimeline getTimeline(OrvumTimelineContext context) const;

  /// The reload delay for a snapshot: max(900 s, its refresh interval).
  [[nodiscard]] static double reloadDelaySeconds(const WidgetSnapshotV1& snapshot);

 private:
  SnapshotLoader loader_;
  NowSource now_;
  ResolvedAppLanguage systemLanguage_;
};

}  // namespace brelt
