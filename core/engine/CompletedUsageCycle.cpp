/*
 * Builds, names, checks and stores the record of a usage window that has reset. The constructor
 * derives the used and unused shares from one remaining percent and, when no id is given, makes
 * one from the account, provider, bucket, window and reset slot. Decoding bypasses that
 * derivation, and neither path runs the validity test, so callers have to ask for it. Equality and
 * hashing cover the same fields and must stay in step.
 */
#include "core/engine/CompletedUsageCycle.h"

#include <cmath>

#include "base/Hasher.h"
#include "base/NumberFormat.h"
#include "base/Text.h"

namespace brelt {
namespace {

// forEachCandidate in the alert window check divides by its own 300 to see whether a slot fits, so
// the two must change together.
constexpr double kSlotSeconds = 300;
constexpr double kMinUsedPercent = 0.01;
constexpr double kMaxRecordedBeforeReset = 1800;
constexpr std::int64_t kDefaultWeeklyMinutes = 10080;
constexpr double kFirstMinutesSeconds = 300;

// A NaN remaining percent becomes 0, so the cycle counts as fully used; infinities land on the
// nearer end.
double clampedPercent(double value) {
  if (std::isnan(value)) return 0;
  return std::fmin(std::fmax(value, 0.0), 100.0);
}

// A reset at 1700000000 gives 5666666.67 and so slot 5666667, which covers the 150 seconds on
// either side of 1700000100. Resets one second apart can still differ when they straddle a slot
// edge.
std::string slotText(Date resetsAt) {
  const double slot = resetsAt.secondsSince1970 / kSlotSeconds;
  if (auto n = roundedToInt64(slot)) return formatInteger(*n);
  // Beyond the int64 range the rounded double is still a whole number: write all its digits. A
  // non-finite reset gives "0"; such a cycle never passes the validity rule anyway.
  return formatFixed(std::round(slot), 0);
}

}  // namespace

// Both shares come from the parameter, not from each other: usedPercent is declared before
// wastedPercent, so it is initialised first and could not read it. A remaining percent of 30 gives
// 70 used and 30 wasted.
CompletedUsageCycle::CompletedUsageCycle(std::optional<std::string> id_, std::string accountKey_, AIProvider provider_,
                                         UsageScope scope_, std::string bucketId_,
                                         std::optional<std::string> bucketLabel_, std::string windowKey_,
                                         std::string windowLabel_, std::optional<std::int64_t> windowDurationMinutes_,
                                         double remainingPercent, Date resetsAt_, Date lastObservedAt_,
                                         Date recordedAt_)
    : accountKey(std::move(accountKey_)),
      provider(provider_),
      scope(scope_),
      bucketId(std::move(bucketId_)),
      bucketLabel(std::move(bucketLabel_)),
      windowKey(std::move(windowKey_)),
      windowLabel(std::move(windowLabel_)),
      windowDurationMinutes(windowDurationMinutes_),
      usedPercent(100 - clampedPercent(remainingPercent)),
      wastedPercent(clampedPercent(remainingPercent)),
      resetsAt(resetsAt_),
      lastObservedAt(lastObservedAt_),
      recordedAt(recordedAt_) {
  // Reads the members, because the text parameters have been moved from by now.
  id = id_ ? std::move(*id_) : cycleID(accountKey, provider, bucketId, windowKey, resetsAt);
}

// Stored ids are not recomputed on reading, so a change to the order, separator or slot would stop
// new ids from matching old records.
std::string CompletedUsageCycle::cycleID(std::string_view accountKey, AIProvider provider, std::string_view bucketId,
                                         std::string_view windowKey, Date resetsAt) {
  std::string out;
  out.append(accountKey).append("::").append(rawValue(provider)).append("::").append(bucketId);
  out.append("::").append(windowKey).append("::").append(slotText(resetsAt));
  return out;
}

// The key text is searched only when there is no duration: a key "weekly" with 300 minutes is not
// weekly. Exactly 1440 minutes is not weekly either.
bool CompletedUsageCycle::isWeeklyWindow(std::string_view windowKey, std::optional<std::int64_t> durationMinutes) {
  if (windowKey == "seven_day") return true;
  if (windowKey == "five_hour") return false;
  if (!durationMinutes) return lowercased(windowKey).find("week") != std::string::npos;
  return *durationMinutes > 1440;
}

bool CompletedUsageCycle::isValidCycle() const {
  if (!(lastObservedAt < resetsAt)) return false;
  // Recording 40 minutes before the reset (2400 s) is refused; recording after it gives a negative
  // interval and passes. The negated test also refuses a NaN interval.
  if (!(resetsAt.timeIntervalSince(recordedAt) <= kMaxRecordedBeforeReset)) return false;
  if (!isWeekly()) return usedPercent >= kMinUsedPercent;
  if (usedPercent >= kMinUsedPercent) return true;
  // An untouched weekly window counts only when its last reading came after its first five minutes;
  // a reading that early says nothing about whether the week went unused.
  // In doubles, so that a duration whose seconds leave the int64 range still compares exactly as
  // the arithmetic says (such a window is simply very long).
  const double span = static_cast<double>(windowDurationMinutes.value_or(kDefaultWeeklyMinutes)) * 60.0;
  // Only a "seven_day" key gets here with a duration of 0 or less. The test below would refuse it
  // every time, since the interval is positive, so it is accepted here.
  if (span <= 0) return true;
  // For 10080 minutes the limit is 604800 - 300 = 604500 s: a last reading 604600 s before the
  // reset, 200 s into the week, is refused, and one at 604000 s counts.
  return resetsAt.timeIntervalSince(lastObservedAt) < span - kFirstMinutesSeconds;
}

CompletedUsageCycle CompletedUsageCycle::decodeJson(const json::ObjectReader& r) {
  CompletedUsageCycle c;
  c.id = r.required<std::string>("id");
  c.accountKey = r.required<std::string>("accountKey");
  c.provider = r.required<AIProvider>("provider");
  c.scope = r.required<UsageScope>("scope");
  c.bucketId = r.required<std::string>("bucketId");
  c.bucketLabel = r.optional<std::string>("bucketLabel");
  c.windowKey = r.required<std::string>("windowKey");
  c.windowLabel = r.required<std::string>("windowLabel");
  c.windowDurationMinutes = r.optional<std::int64_t>("windowDurationMinutes");
  c.usedPercent = r.required<double>("usedPercent");
  c.wastedPercent = r.required<double>("wastedPercent");
  c.resetsAt = r.required<Date>("resetsAt");
  c.lastObservedAt = r.required<Date>("lastObservedAt");
  c.recordedAt = r.required<Date>("recordedAt");
  return c;
}

// The names must match those in decodeJson, or records written here cannot be read back.
void CompletedUsageCycle::encodeJson(json::ObjectWriter& w) const {
  w.required("id", id);
  w.required("accountKey", accountKey);
  w.required("provider", provider);
  w.required("scope", scope);
  w.required("bucketId", bucketId);
  w.optional("bucketLabel", bucketLabel);
  w.required("windowKey", windowKey);
  w.required("windowLabel", windowLabel);
  w.optional("windowDurationMinutes", windowDurationMinutes);
  w.required("usedPercent", usedPercent);
  w.required("wastedPercent", wastedPercent);
  w.required("resetsAt", resetsAt);
  w.required("lastObservedAt", lastObservedAt);
  w.required("recordedAt", recordedAt);
}

// Percents are compared exactly, without a tolerance.
bool operator==(const CompletedUsageCycle& a, const CompletedUsageCycle& b) {
  return canonicallyEqual(a.id, b.id) && canonicallyEqual(a.accountKey, b.accountKey) && a.provider == b.provider &&
         a.scope == b.scope && canonicallyEqual(a.bucketId, b.bucketId) &&
         canonicallyEqualOptional(a.bucketLabel, b.bucketLabel) && canonicallyEqual(a.windowKey, b.windowKey) &&
         canonicallyEqual(a.windowLabel, b.windowLabel) && a.windowDurationMinutes == b.windowDurationMinutes &&
         a.usedPercent == b.usedPercent && a.wastedPercent == b.wastedPercent && a.resetsAt == b.resetsAt &&
         a.lastObservedAt == b.lastObservedAt && a.recordedAt == b.recordedAt;
}

// Texts that compare equal in canonical form must hash alike, so they go through Hasher::text. A
// field added here must also be compared in operator==.
std::size_t CompletedUsageCycle::hashValue() const {
  Hasher h;
  h.text(id);
  h.text(accountKey);
  h.combine(static_cast<std::size_t>(provider));
  h.combine(static_cast<std::size_t>(scope));
  h.text(bucketId);
  h.optional(bucketLabel, [&](const std::string& s) { h.text(s); });
  h.text(windowKey);
  h.text(windowLabel);
  h.optional(windowDurationMinutes, [&](std::int64_t m) { h.integer(m); });
  h.number(usedPercent);
  h.number(wastedPercent);
  h.date(resetsAt);
  h.date(lastObservedAt);
  h.date(recordedAt);
  return h.finalize();
}

}  // namespace brelt
