/*
 * Ranks the windows of a row and stores the row as JSON. `primaryWindowForWidget` passes the row's
 * windows to `mostBindingWindow`, which asks each for its status at the given time and uses
 * `windowBindsMore` to compare those that show a percent. The result depends on the time passed
 * in, because a window whose reset has passed drops out of the ranking.
 */
#include "snapshot/DisplayRowSnapshot.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/Hasher.h"
#include "base/Text.h"

namespace brelt {

bool windowBindsMore(double percent, const DisplayWindowSnapshot& window, double bestPercent,
                     const DisplayWindowSnapshot& best) {
  // 40 against 40.5 decides here, while 40 against 40.00005 counts as a tie and goes on to the
  // lengths.
  if (std::fabs(percent - bestPercent) > 0.0001) return percent < bestPercent;
  // An unknown length becomes the largest integer, so it loses to a known shorter one and ties
  // with another unknown.
  constexpr std::int64_t kLongest = std::numeric_limits<std::int64_t>::max();
  const std::int64_t length = window.windowDurationMinutes.value_or(kLongest);
  const std::int64_t bestLength = best.windowDurationMinutes.value_or(kLongest);
  if (length != bestLength) return length < bestLength;
  constexpr double kNever = std::numeric_limits<double>::infinity();
  const double reset = window.resetsAt ? window.resetsAt->secondsSince1970 : kNever;
  const double bestReset = best.resetsAt ? best.resetsAt->secondsSince1970 : kNever;
  // The comparison is strict, so on a full tie, including two windows without a reset, the one
  // earlier in the list stays.
  return reset < bestReset;
}

std::optional<DisplayWindowSnapshot> DisplayRowSnapshot::primaryWindowForWidget(Date at) const {
  // `mostBindingWindow` falls back to the first item, so it must not be given an empty list.
  if (windows.empty()) return std::nullopt;
  return mostBindingWindow(windows, at,
                           [](const DisplayWindowSnapshot& window) -> const DisplayWindowSnapshot& { return window; });
}

DisplayRowSnapshot DisplayRowSnapshot::decodeJson(const json::ObjectReader& r) {
  // The values fill the fields in declaration order. Swapping two of the same type, such as the
  // two dates, would still compile.
  return {r.required<std::string>("id"),         r.required<AIProvider>("provider"),
          r.required<UsageScope>("scope"),       r.required<std::string>("title"),
          r.required<std::string>("bucketId"),   r.required<std::vector<DisplayWindowSnapshot>>("windows"),
          r.optional<Date>("lastObservedAt"),    r.optional<Date>("lastFailureAt"),
          r.optional<std::string>("failureCode")};
}

void DisplayRowSnapshot::encodeJson(json::ObjectWriter& w) const {
  w.required("id", id);
  w.required("provider", provider);
  w.required("scope", scope);
  w.required("title", title);
  w.required("bucketId", bucketId);
  w.required("windows", windows);
  w.optional("lastObservedAt", lastObservedAt);
  w.optional("lastFailureAt", lastFailureAt);
  w.optional("failureCode", failureCode);
}

bool operator==(const DisplayRowSnapshot& a, const DisplayRowSnapshot& b) {
  return canonicallyEqual(a.id, b.id) && a.provider == b.provider && a.scope == b.scope &&
         canonicallyEqual(a.title, b.title) && canonicallyEqual(a.bucketId, b.bucketId) && a.windows == b.windows &&
         a.lastObservedAt == b.lastObservedAt && a.lastFailureAt == b.lastFailureAt &&
         canonicallyEqualOptional(a.failureCode, b.failureCode);
}

std::size_t DisplayRowSnapshot::hashValue() const {
  Hasher h;
  h.text(id);
  h.text(rawValue(provider));
  h.text(rawValue(scope));
  h.text(title);
  h.text(bucketId);
  // The count goes in ahead of the window hashes, and the windows follow in list order, so
  // reordering them changes the hash input.
  h.integer(static_cast<std::int64_t>(windows.size()));
  for (const auto& window : windows) h.combine(window.hashValue());
  h.optional(lastObservedAt, [&](Date d) { h.date(d); });
  h.optional(lastFailureAt, [&](Date d) { h.date(d); });
  h.optional(failureCode, [&](const std::string& s) { h.text(s); });
  return h.finalize();
}

}  // namespace brelt
