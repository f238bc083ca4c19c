/*
 * Derives what a limit window shows from its stored reading. `effectiveStatus` sorts the window
 * into one of five cases for a given time, and both `formattedPrimaryValue` and `paceInsight`
 * start from that result rather than from the raw fields. Nothing derived is stored, so the same
 * snapshot can show a percent before its reset and a waiting text after it.
 */
#include "snapshot/DisplayWindowSnapshot.h"

#include <algorithm>
#include <cmath>

#include "base/Hasher.h"
#include "base/NumberFormat.h"
#include "base/Text.h"
#include "snapshot/ProviderStatusCode.h"

namespace brelt {

EffectiveWindowStatus DisplayWindowSnapshot::effectiveStatus(Date at) const {
  // A window whose reset has passed waits for a new reading even when it holds a valid number.
  if (resetsAt && at >= *resetsAt) {
    // An older numeric reading already on the window wins. Without one, the current reading
    // becomes the previous one, with its own time and source, so the last known number is kept.
    std::optional<PreviousNumericSnapshot> previous = previousNumericObservation;
    if (!previous && remaining) previous = PreviousNumericSnapshot{*remaining, observedAt, source};
    return EffectiveWindowStatus::awaitingRefresh(*resetsAt, std::move(previous));
  }
  // A number that is not finite or is out of range, such as 120 percent or an amount of -1, does
  // not return here. It falls through to the status and reset checks below.
  if (remaining && std::isfinite(remaining->value)) {
    switch (remaining->kind) {
      case RemainingKind::amount:
        if (remaining->value >= 0) return EffectiveWindowStatus::availableAmount(remaining->value, remaining->unit);
        break;
      case RemainingKind::percent:
        if (remaining->value >= 0 && remaining->value <= 100)
          return EffectiveWindowStatus::availablePercent(remaining->value);
        break;
    }
  }
  // A window with an unusable number but no status and no reset also lands here.
  if (!providerStatus && !resetsAt) return EffectiveWindowStatus::needsCheck();
  // A reset passed on from here still lies after `at`, since the first check has handled those
  // that were reached.
  return EffectiveWindowStatus::statusOrResetOnly(ProviderStatusCode::normalized(providerStatus, source), resetsAt,
                                                  resetBasis, previousNumericObservation);
}

std::string formatAmount(double value, const std::optional<std::string>& unit, ResolvedAppLanguage language) {
  // Written from the double itself (formatFixed), so a huge amount never goes through an integer
  // conversion. "%.1f" semantics: the exact binary value, correctly rounded.
  const double v = std::isfinite(value) ? value : 0.0;
  // For 12.5 the nearest whole number is 13, which is 0.5 away, so one decimal is kept. For 2.9995
  // it is 3, only 0.0005 away, so "3" is written.
  const double whole = std::round(v);
  std::string n = std::fabs(whole - v) < 0.001 ? formatFixed(whole, 0) : formatFixed(v, 1);
  // Trimming only tests whether the unit is blank. The unit itself is appended untrimmed.
  if (unit && !trimmingWhitespaceAndNewlines(*unit).empty()) return n + " " + *unit;
  return n + text(language, " (단위 미제공)", " (no unit)");
}

std::string DisplayWindowSnapshot::formattedPrimaryValue(Date at, UsageValueBasis basis,
                                                         ResolvedAppLanguage language) const {
  const EffectiveWindowStatus status = effectiveStatus(at);
  switch (status.kind()) {
    case EffectiveWindowStatus::Case::availablePercent:
      return formatPercentFromRemaining(basis, status.value(), language);
    case EffectiveWindowStatus::Case::availableAmount:
      return formatAmount(status.value(), status.unit(), language);
    case EffectiveWindowStatus::Case::statusOrResetOnly:
      // The provider's status takes precedence over the reset text. Only the unavailable code is
      // translated, and other statuses appear as they are.
      if (status.status() && !status.status()->empty()) {
        if (*status.status() == ProviderStatusCode::unavailable) return text(language, "미제공", "N/A");
        return *status.status();
      }
      if (status.resetsAt()) return text(language, "초기화 예정", "Resets soon");
      // Left for a status whose normalized form is absent or empty on a window without a reset.
      return text(language, "확인 필요", "Check");
    case EffectiveWindowStatus::Case::awaitingRefresh:
      return text(language, "갱신 대기", "Awaiting refresh");
    case EffectiveWindowStatus::Case::needsCheck:
      return text(language, "확인 필요", "Check");
  }
  return {};
}

// Compares the share of quota used with the share of time elapsed. With 150 of 300 minutes left,
// 50 percent has elapsed. If 30 percent of the quota remains, 70 is used, the lead is 20 and the
// state is `fast`.
std::optional<WindowPaceInsight> DisplayWindowSnapshot::paceInsight(Date at) const {
  const EffectiveWindowStatus status = effectiveStatus(at);
  if (status.kind() != EffectiveWindowStatus::Case::availablePercent) return std::nullopt;
  if (!resetsAt || !(*resetsAt > at)) return std::nullopt;
  double lengthMinutes = 0;
  if (windowDurationMinutes) {
    // A stored length below one minute ends the calculation, even when the key is one of those
    // with a known length. This also keeps the division below from dividing by zero.
    if (*windowDurationMinutes < 1) return std::nullopt;
    lengthMinutes = static_cast<double>(*windowDurationMinutes);
  } else if (windowKey == "five_hour") {
    lengthMinutes = 300;
  } else if (windowKey == "seven_day") {
    // Seven days of 24 hours in minutes: 7 * 24 * 60 = 10080.
    lengthMinutes = 10080;
  } else {
    return std::nullopt;
  }
  const double lengthSeconds = lengthMinutes * 60;
  // A reset further away than the window is long counts as a full window left, so the elapsed
  // share is 0 and not negative.
  const double timeLeft = std::max(std::min(resetsAt->timeIntervalSince(at), lengthSeconds), 0.0);
  WindowPaceInsight insight;
  insight.remainingTimePercent = timeLeft / lengthSeconds * 100;
  insight.elapsedPercent = std::clamp(100 - insight.remainingTimePercent, 0.0, 100.0);
  insight.remainingPercent = std::clamp(status.value(), 0.0, 100.0);
  insight.usedPercent = 100 - insight.remainingPercent;
  const double lead = insight.usedPercent - insight.elapsedPercent;
  // Both limits are inclusive: a lead of exactly 18 is `fast` and exactly -18 is `relaxed`. A lead
  // of 15 is `steady`.
  insight.state = lead >= 18 ? WindowPaceState::fast : lead <= -18 ? WindowPaceState::relaxed : WindowPaceState::steady;
  return insight;
}

DisplayWindowSnapshot DisplayWindowSnapshot::decodeJson(const json::ObjectReader& r) {
  // The order must follow the field declarations. The key and label are both strings, so the
  // compiler would not notice a swap.
  return {r.required<std::string>("windowKey"),
          r.required<std::string>("windowLabel"),
          r.optional<std::int64_t>("windowDurationMinutes"),
          r.optional<RemainingValue>("remaining"),
          r.optional<std::string>("providerStatus"),
          r.required<ObservationSource>("source"),
          r.required<Date>("observedAt"),
          r.optional<Date>("resetsAt"),
          r.optional<ResetBasis>("resetBasis"),
          r.optional<PreviousNumericSnapshot>("previousNumericObservation")};
}

void DisplayWindowSnapshot::encodeJson(json::ObjectWriter& w) const {
  w.required("windowKey", windowKey);
  w.required("windowLabel", windowLabel);
  w.optional("windowDurationMinutes", windowDurationMinutes);
  w.optional("remaining", remaining);
  w.optional("providerStatus", providerStatus);
  w.required("source", source);
  w.required("observedAt", observedAt);
  w.optional("resetsAt", resetsAt);
  w.optional("resetBasis", resetBasis);
  w.optional("previousNumericObservation", previousNumericObservation);
}

bool operator==(const DisplayWindowSnapshot& a, const DisplayWindowSnapshot& b) {
  return canonicallyEqual(a.windowKey, b.windowKey) && canonicallyEqual(a.windowLabel, b.windowLabel) &&
         a.windowDurationMinutes == b.windowDurationMinutes && a.remaining == b.remaining &&
         canonicallyEqualOptional(a.providerStatus, b.providerStatus) && a.source == b.source &&
         a.observedAt == b.observedAt && a.resetsAt == b.resetsAt && a.resetBasis == b.resetBasis &&
         a.previousNumericObservation == b.previousNumericObservation;
}

std::size_t DisplayWindowSnapshot::hashValue() const {
  Hasher h;
  h.text(windowKey);
  h.text(windowLabel);
  h.optional(windowDurationMinutes, [&](std::int64_t i) { h.integer(i); });
  // Nested values add their own hash, so a field added to them must be covered by their
  // `hashValue` to count here.
  h.optional(remaining, [&](const RemainingValue& v) { h.combine(v.hashValue()); });
  h.optional(providerStatus, [&](const std::string& s) { h.text(s); });
  h.text(rawValue(source));
  h.date(observedAt);
  h.optional(resetsAt, [&](Date d) { h.date(d); });
  h.optional(resetBasis, [&](ResetBasis b) { h.text(rawValue(b)); });
  h.optional(previousNumericObservation, [&](const PreviousNumericSnapshot& p) { h.combine(p.hashValue()); });
  return h.finalize();
}

}  // namespace brelt
