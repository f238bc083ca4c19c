/*
 * Keeps one account's usage figures for one day, and makes and matches the keys that name them.
 * The constructor bounds its numbers, while decoding takes them as stored. The id is not a field:
 * it is put together from day, account and provider on request, so it follows any change to them.
 */
#include "core/engine/DailyUsageRecord.h"

#include <cmath>

#include "base/Hasher.h"
#include "base/NumberFormat.h"
#include "base/Text.h"

namespace brelt {
namespace {

double clampedDailyPercent(double value) {
  if (std::isnan(value)) return 0;
  return std::fmin(std::fmax(value, 0.0), 100.0);
}

/// printf's "%0<width>d": the sign counts towards the width.
std::string zeroPadded(std::int64_t value, std::size_t width) {
  std::string digits = formatInteger(value);
  const bool negative = value < 0;
  if (digits.size() >= width) return digits;
  // Zeros go after a minus sign: -5 at width 4 becomes "-005", and 7 at width 2 becomes "07".
  // Longer numbers are returned uncut.
  digits.insert(negative ? 1 : 0, width - digits.size(), '0');
  return digits;
}

}  // namespace

// The peak and the latest percent are clamped separately and not compared with each other. A count
// below 1 becomes 1.
DailyUsageRecord::DailyUsageRecord(std::string dayKey_, std::string accountKey_, AIProvider provider_,
                                   double peakUsedPercent_, double latestUsedPercent_, std::int64_t observationCount_,
                                   Date lastObservedAt_)
    : dayKey(std::move(dayKey_)),
      accountKey(std::move(accountKey_)),
      provider(provider_),
      peakUsedPercent(clampedDailyPercent(peakUsedPercent_)),
      latestUsedPercent(clampedDailyPercent(latestUsedPercent_)),
      observationCount(observationCount_ < 1 ? 1 : observationCount_),
      lastObservedAt(lastObservedAt_) {}

std::string DailyUsageRecord::id() const {
  std::string out = dayKey;
  out.append("::").append(accountKey).append("::").append(rawValue(provider));
  return out;
}

// Matches what id() would build without allocating it, by cutting each part off the front of the
// local view. The parts must keep the order used in id(), and the final empty test refuses an id
// with extra text at its end. The match is byte for byte, unlike operator==.
bool DailyUsageRecord::hasID(std::string_view id) const {
  const auto take = [&id](std::string_view part) {
    if (!id.starts_with(part)) return false;
    id.remove_prefix(part.size());
    return true;
  };
  return take(dayKey) && take("::") && take(accountKey) && take("::") && take(rawValue(provider)) && id.empty();
}

// The calendar decides which day an instant falls on. Padding makes keys for years 0 to 9999 sort
// as text in date order, such as "2025-03-07" before "2025-11-02".
std::string DailyUsageRecord::dayKeyFor(Date date, const Calendar& calendar) {
  const Calendar::Components parts = calendar.components(date).value_or(Calendar::Components{});
  return zeroPadded(parts.year, 4) + "-" + zeroPadded(parts.month, 2) + "-" + zeroPadded(parts.day, 2);
}

// Assigns the fields directly, so a stored count below 1 or a percent outside 0...100 stays as it
// is.
DailyUsageRecord DailyUsageRecord::decodeJson(const json::ObjectReader& r) {
  DailyUsageRecord d;
  d.dayKey = r.required<std::string>("dayKey");
  d.accountKey = r.required<std::string>("accountKey");
  d.provider = r.required<AIProvider>("provider");
  d.peakUsedPercent = r.required<double>("peakUsedPercent");
  d.latestUsedPercent = r.required<double>("latestUsedPercent");
  d.observationCount = r.required<std::int64_t>("observationCount");
  d.lastObservedAt = r.required<Date>("lastObservedAt");
  return d;
}

void DailyUsageRecord::encodeJson(json::ObjectWriter& w) const {
  w.required("dayKey", dayKey);
  w.required("accountKey", accountKey);
  w.required("provider", provider);
  w.required("peakUsedPercent", peakUsedPercent);
  w.required("latestUsedPercent", latestUsedPercent);
  w.required("observationCount", observationCount);
  w.required("lastObservedAt", lastObservedAt);
}

bool operator==(const DailyUsageRecord& a, const DailyUsageRecord& b) {
  return canonicallyEqual(a.dayKey, b.dayKey) && canonicallyEqual(a.accountKey, b.accountKey) &&
         a.provider == b.provider && a.peakUsedPercent == b.peakUsedPercent &&
         a.latestUsedPercent == b.latestUsedPercent && a.observationCount == b.observationCount &&
         a.lastObservedAt == b.lastObservedAt;
}

// Covers the fields operator== compares, so equal records get equal hashes.
std::size_t DailyUsageRecord::hashValue() const {
  Hasher h;
  h.text(dayKey);
  h.text(accountKey);
  h.combine(static_cast<std::size_t>(provider));
  h.number(peakUsedPercent);
  h.number(latestUsedPercent);
  h.integer(observationCount);
  h.date(lastObservedAt);
  return h.finalize();
}

}  // namespace brelt
