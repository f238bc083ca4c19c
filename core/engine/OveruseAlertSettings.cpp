/*
 * Keeps one provider's over-use limits within bounds and words them for display. Decoding goes
 * through the same constructor as direct creation, so stored numbers meet the same bounds as new
 * ones. The label functions are static and word whatever number they are given, without applying
 * those bounds.
 */
#include "core/engine/OveruseAlertSettings.h"

#include "base/Hasher.h"
#include "base/NumberFormat.h"
#include "core/engine/AlertRuleSupport.h"

namespace brelt {

// A minimum use of 20 becomes 30, and 99 becomes 95. The weekly hours have a floor of 0 but no
// upper bound; 0 switches that class off in `OveruseAlertEvaluator::isEarlyOveruse`.
ProviderOveruseRule::ProviderOveruseRule(bool enabled_, std::int64_t minUsedPercent_,
                                         std::int64_t fiveHourMinRemainingMinutes_,
                                         std::int64_t weeklyMinRemainingHours_)
    : enabled(enabled_),
      minUsedPercent(alertrule::clamped(minUsedPercent_, 30, 95)),
      fiveHourMinRemainingMinutes(normalizedFiveHourMinRemainingMinutes(fiveHourMinRemainingMinutes_)),
      weeklyMinRemainingHours(weeklyMinRemainingHours_ < 0 ? 0 : weeklyMinRemainingHours_) {}

// Replaces a number that is not among the options by one that is, so a constructed rule holds a
// listed value.
std::int64_t ProviderOveruseRule::normalizedFiveHourMinRemainingMinutes(std::int64_t minutes) {
  return alertrule::nearestOption(minutes, fiveHourMinRemainingMinuteOptions);
}

std::string ProviderOveruseRule::fiveHourRemainingLabel(std::int64_t minutes, ResolvedAppLanguage language) {
  if (minutes <= 0) return alertrule::offLabel(language);
  // Only whole hours are worded as hours: 90 gives "90+ min left", 120 gives "2+ hours left".
  if (minutes % 60 != 0) {
    const std::string n = formatInteger(minutes);
    return text(language, n + "분 이상 남음", n + "+ min left");
  }
  const std::int64_t hours = minutes / 60;
  const std::string h = formatInteger(hours);
  return text(language, h + "시간 이상 남음", hours == 1 ? "1+ hour left" : h + "+ hours left");
}

std::string ProviderOveruseRule::weeklyRemainingLabel(std::int64_t hours, ResolvedAppLanguage language) {
  if (hours <= 0) return alertrule::offLabel(language);
  const std::string n = formatInteger(hours);
  // 36 stays "36+ hours left", while 48 becomes "2+ days left (48h)". Zero has to be caught before
  // this, since it also divides evenly by 24 and would read as 0 days.
  if (hours % 24 != 0) return text(language, n + "시간 이상 남음", hours == 1 ? "1+ hour left" : n + "+ hours left");
  const std::int64_t days = hours / 24;
  const std::string d = formatInteger(days);
  return text(language, d + "일 이상 남음 (" + n + "시간)",
              (days == 1 ? "1+ day left (" : d + "+ days left (") + n + "h)");
}

ProviderOveruseRule ProviderOveruseRule::decodeJson(const json::ObjectReader& r) {
  // Each missing key falls back to its own default, so a partial object keeps the values it does
  // have.
  const ProviderOveruseRule defaults;
  return ProviderOveruseRule(
      r.optional<bool>("enabled").value_or(defaults.enabled),
      r.optional<std::int64_t>("minUsedPercent").value_or(defaults.minUsedPercent),
      r.optional<std::int64_t>("fiveHourMinRemainingMinutes").value_or(defaults.fiveHourMinRemainingMinutes),
      r.optional<std::int64_t>("weeklyMinRemainingHours").value_or(defaults.weeklyMinRemainingHours));
}

void ProviderOveruseRule::encodeJson(json::ObjectWriter& w) const {
  // All four keys are written even when they equal the defaults, although reading treats each as
  // optional.
  w.required("enabled", enabled);
  w.required("minUsedPercent", minUsedPercent);
  w.required("fiveHourMinRemainingMinutes", fiveHourMinRemainingMinutes);
  w.required("weeklyMinRemainingHours", weeklyMinRemainingHours);
}

std::size_t ProviderOveruseRule::hashValue() const {
  Hasher h;
  h.combine(enabled ? 1 : 0);
  h.integer(minUsedPercent);
  h.integer(fiveHourMinRemainingMinutes);
  h.integer(weeklyMinRemainingHours);
  return h.finalize();
}

}  // namespace brelt
