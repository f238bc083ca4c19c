/*
 * Gives Google's bucket ids their display texts and puts observations of all providers into one
 * order. Captions need an exact id, while ranks go by prefixes and fragments, so an id without a
 * caption can still get a rank of its own. The comparison uses the rank only between two Google
 * observations and then falls through to id, duration and window key.
 */
#include "snapshot/UsageBucketOrder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/Text.h"
#include "snapshot/AntigravityModelGroup.h"

namespace brelt {
namespace UsageBucketOrder {

namespace {

bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

}  // namespace

std::optional<std::string> googlePeriodCaption(std::string_view bucketId, ResolvedAppLanguage language) {
  const std::string id = lowercased(bucketId);
  if (id == "gemini-5h" || id == "3p-5h") return text(language, "5시간", "5h");
  if (id == "gemini-weekly" || id == "3p-weekly") return text(language, "주간", "Weekly");
  return std::nullopt;
}

std::optional<std::string> googleBucketCaption(std::string_view bucketId, ResolvedAppLanguage language) {
  auto period = googlePeriodCaption(bucketId, language);
  if (!period) return std::nullopt;
  // The prefix alone is enough here, because a period exists only for the known ids. "3P-5H"
  // becomes "Claude·GPT · 5h" in English.
  if (startsWith(lowercased(bucketId), "3p")) return "Claude·GPT · " + *period;
  return period;
}

std::optional<std::string> googleModelGroupLabel(std::string_view bucketId, ResolvedAppLanguage language) {
  const std::optional<AntigravityModelGroup> group = groupOfLimitBucket(bucketId);
  if (!group) return std::nullopt;
  return modelsTitle(*group, language);
}

int googleBucketRank(std::string_view bucketId, UsageScope scope) {
  // Chat buckets tie at 0 whatever their id, so the later comparisons order them.
  if (scope == UsageScope::chat) return 0;
  const std::string id = lowercased(bucketId);
  // Either fragment anywhere in the id counts: "gemini-five-hour" ranks 1, and a "gemini" id with
  // neither fragment ranks 2.
  const bool fiveHour = contains(id, "5h") || contains(id, "five");
  if (startsWith(id, "gemini")) return fiveHour ? 1 : 2;
  if (id == "antigravity-default") return 3;
  if (startsWith(id, "3p")) return fiveHour ? 4 : 5;
  return 6;
}

bool sortObservations(const UsageObservation& a, const UsageObservation& b) {
  // Ranks (and so the order) are defined within one provider; across providers the provider order
  // decides, which keeps the predicate a strict weak order on mixed lists.
  if (a.provider != b.provider) return a.provider < b.provider;
  if (a.provider == AIProvider::google) {
    const int rankA = googleBucketRank(a.bucketId, a.scope);
    const int rankB = googleBucketRank(b.bucketId, b.scope);
    if (rankA != rankB) return rankA < rankB;
  }
  // UTF-8 byte order is code-point order.
  if (a.bucketId != b.bucketId) return a.bucketId < b.bucketId;
  // Comparing the optionals directly would put an absent duration first; the largest integer puts
  // it last.
  constexpr std::int64_t kUnknownLength = std::numeric_limits<std::int64_t>::max();
  const std::int64_t durationA = a.windowDurationMinutes.value_or(kUnknownLength);
  const std::int64_t durationB = b.windowDurationMinutes.value_or(kUnknownLength);
  if (durationA != durationB) return durationA < durationB;
  return a.windowKey < b.windowKey;
}

void sort(std::vector<UsageObservation>& observations) {
  // The account is not compared, so the same window of two accounts keeps its incoming order.
  std::stable_sort(observations.begin(), observations.end(), sortObservations);
}

}  // namespace UsageBucketOrder
}  // namespace brelt
