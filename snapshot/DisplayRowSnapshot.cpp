#include "snapshot/DisplayRowSnapshot.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/Hasher.h"
#include "base/Text.h"

namespace brelt {

namespace {

/// Whether `candidate` binds more than `best` at equal (within 0.0001) or lower percent.
bool bindsMore(double candidatePercent, const DisplayWindowSnapshot& candidate, double bestPercent, const DisplayWindowSnapshot& best) {
  if (std::fabs(candidatePercent - bestPercent) > 0.0001) return candidatePercent < bestPercent;
  constexpr std::int64_t kUnknownLength = std::numeric_limits<std::int64_t>::max();
  const std::int64_t candidateLength = candidate.windowDurationMinutes.value_or(kUnknownLength);
  const std::int64_t bestLength = best.windowDurationMinutes.value_or(kUnknownLength);
  if (candidateLength != bestLength) return candidateLength < bestLength;
  const double kLater = std::numeric_limits<double>::infinity();
  const double candidateReset = candidate.resetsAt ? candidate.resetsAt->secondsSince1970 : kLater;
  const double bestReset = best.resetsAt ? best.resetsAt->secondsSince1970 : kLater;
  return candidateReset < bestReset;
}

}  // namespace

std::optional<DisplayWindowSnapshot> DisplayRowSnapshot::primaryWindowForWidget(Date at) const {
  if (windows.empty()) return std::nullopt;
  const DisplayWindowSnapshot* best = nullptr;
  double bestPercent = 0;
  const DisplayWindowSnapshot* firstAmount = nullptr;
  const DisplayWindowSnapshot* firstStatus = nullptr;
  for (const auto& window : windows) {
    const EffectiveWindowStatus status = window.effectiveStatus(at);
    switch (status.kind()) {
      case EffectiveWindowStatus::Case::availablePercent:
        if (best == nullptr || bindsMore(status.value(), window, bestPercent, *best)) {
          best = &window;
          bestPercent = status.value();
        }
        break;
      case EffectiveWindowStatus::Case::availableAmount:
        if (firstAmount == nullptr) firstAmount = &window;
        break;
      case EffectiveWindowStatus::Case::statusOrResetOnly:
        if (firstStatus == nullptr) firstStatus = &window;
        break;
      case EffectiveWindowStatus::Case::awaitingRefresh:
      case EffectiveWindowStatus::Case::needsCheck:
        break;
    }
  }
  if (best != nullptr) return *best;
  if (firstAmount != nullptr) return *firstAmount;
  if (firstStatus != nullptr) return *firstStatus;
  return windows.front();
}

DisplayRowSnapshot DisplayRowSnapshot::decodeJson(const json::ObjectReader& r) {
  return {r.required<std::string>("id"),
          r.required<AIProvider>("provider"),
          r.required<UsageScope>("scope"),
          r.required<std::string>("title"),
          r.required<std::string>("bucketId"),
          r.required<std::vector<DisplayWindowSnapshot>>("windows"),
          r.optional<Date>("lastObservedAt"),
          r.optional<Date>("lastFailureAt"),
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
  return canonicallyEqual(a.id, b.id) && a.provider == b.provider && a.scope == b.scope && canonicallyEqual(a.title, b.title) &&
         canonicallyEqual(a.bucketId, b.bucketId) && a.windows == b.windows && a.lastObservedAt == b.lastObservedAt &&
         a.lastFailureAt == b.lastFailureAt && canonicallyEqualOptional(a.failureCode, b.failureCode);
}

std::size_t DisplayRowSnapshot::hashValue() const {
  Hasher h;
  h.text(id);
  h.text(rawValue(provider));
  h.text(rawValue(scope));
  h.text(title);
  h.text(bucketId);
  h.integer(static_cast<std::int64_t>(windows.size()));
  for (const auto& window : windows) h.combine(window.hashValue());
  h.optional(lastObservedAt, [&](Date d) { h.date(d); });
  h.optional(lastFailureAt, [&](Date d) { h.date(d); });
  h.optional(failureCode, [&](const std::string& s) { h.text(s); });
  return h.finalize();
}

}  // namespace brelt
