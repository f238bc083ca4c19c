/*
 * Bounds one provider's under-use rule, words its lead times in Korean or English and converts it
 * to and from JSON. Decoding ends in the same constructor as direct construction, so stored
 * numbers pass through the same bounds. The fields stay public, and assigning to one later skips
 * those bounds.
 */
#include "core/engine/UnderuseAlertSettings.h"

#include "base/Hasher.h"
#include "base/NumberFormat.h"
#include "core/engine/AlertRuleSupport.h"

namespace brelt {

// Out-of-range numbers are adjusted, not rejected: a minimum of 5 becomes 10 and 100 becomes 95.
// The weekly lead is only floored at zero, so 36 hours stays 36 although it is not among the
// options.
ProviderUnderuseRule::ProviderUnderuseRule(bool enabled_, std::int64_t minRemainingPercent_,
                                           std::int64_t fiveHourLeadMinutes_, std::int64_t weeklyLeadHours_)
    : enabled(enabled_),
      minRemainingPercent(alertrule::clamped(minRemainingPercent_, 10, 95)),
      fiveHourLeadMinutes(normalizedFiveHourLeadMinutes(fiveHourLeadMinutes_)),
      weeklyLeadHours(weeklyLeadHours_ < 0 ? 0 : weeklyLeadHours_) {}

std::int64_t ProviderUnderuseRule::normalizedFiveHourLeadMinutes(std::int64_t minutes) {
  // For example, 100 becomes 120, and 45, midway between 30 and 60, becomes 30.
  return alertrule::nearestOption(minutes, fiveHourLeadMinuteOptions);
}

std::string ProviderUnderuseRule::fiveHourLeadLabel(std::int64_t minutes, ResolvedAppLanguage language) {
  if (minutes <= 0) return alertrule::offLabel(language);
  // Only whole hours get the hour wording: 90 reads "90 min before".
  if (minutes % 60 != 0) {
    const std::string n = formatInteger(minutes);
    return text(language, n + "분 전", n + " min before");
  }
  const std::int64_t hours = minutes / 60;
  const std::string h = formatInteger(hours);
  return text(language, h + "시간 전", hours == 1 ? "1 hour before" : h + " hours before");
}

std::string ProviderUnderuseRule::weeklyLeadLabel(std::int64_t hours, ResolvedAppLanguage language) {
  if (hours <= 0) return alertrule::offLabel(language);
  const std::string n = formatInteger(hours);
  // Only whole days get the day wording: 36 reads "36 hours before", 24 reads "1 day before
  // (24h)".
  if (hours % 24 != 0) return text(language, n + "시간 전", hours == 1 ? "1 hour before" : n + " hours before");
  const std::int64_t days = hours / 24;
  const std::string d = formatInteger(days);
  return text(language, d + "일 전 (" + n + "시간)", (days == 1 ? "1 day before (" : d + " days before (") + n + "h)");
}

ProviderUnderuseRule ProviderUnderuseRule::decodeJson(const json::ObjectReader& r) {
  // Missing keys fall back to the member initialisers, so changing one there also changes how JSON
  // without that key is read.
  const ProviderUnderuseRule defaults;
  return ProviderUnderuseRule(r.optional<bool>("enabled").value_or(defaults.enabled),
                              r.optional<std::int64_t>("minRemainingPercent").value_or(defaults.minRemainingPercent),
                              r.optional<std::int64_t>("fiveHourLeadMinutes").value_or(defaults.fiveHourLeadMinutes),
                              r.optional<std::int64_t>("weeklyLeadHours").value_or(defaults.weeklyLeadHours));
}

void ProviderUnderuseRule::encodeJson(json::ObjectWriter& w) const {
  w.required("enabled", enabled);
  w.required("minRemainingPercent", minRemainingPercent);
  w.required("fiveHourLeadMinutes", fiveHourLeadMinutes);
  w.required("weeklyLeadHours", weeklyLeadHours);
}

std::size_t ProviderUnderuseRule::hashValue() const {
  Hasher h;
  h.combine(enabled ? 1 : 0);
  h.integer(minRemainingPercent);
  h.integer(fiveHourLeadMinutes);
  h.integer(weeklyLeadHours);
  return h.finalize();
}

}  // namespace brelt
