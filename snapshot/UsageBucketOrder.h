#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

/// Captions, model-group labels and ranks of Google's buckets, and the order of observations that
/// every view shares. Bucket ids are lower-cased (full Unicode) before every test.
namespace UsageBucketOrder {

/// "5시간" / "5h" for "gemini-5h" and "3p-5h", "주간" / "Weekly" for "gemini-weekly" and "3p-weekly";
/// absent for any other id.
[[nodiscard]] std::optional<std::string> googlePeriodCaption(std::string_view bucketId, ResolvedAppLanguage language);
/// The period caption, prefixed with "Claude·GPT · " for the "3p" buckets; absent with it.
[[nodiscard]] std::optional<std::string> googleBucketCaption(std::string_view bucketId, ResolvedAppLanguage language);
/// "Gemini 모델" / "Gemini models" or "Claude·GPT 모델" / "Claude·GPT models" for the four known
/// ids; absent otherwise.
[[nodiscard]] std::optional<std::string> googleModelGroupLabel(std::string_view bucketId, ResolvedAppLanguage language);
/// 0 (chat scope) to 6 (unknown id); lower comes first. Meaningful only among Google buckets.
[[nodiscard]] int googleBucketRank(std::string_view bucketId, UsageScope scope);

/// Whether `a` comes before `b`: Google buckets by rank, then the window duration within one
/// bucket (an absent duration last), then the bucket id, then the window key (code-point order,
/// case-sensitive). Ranks order buckets of one provider only, so observations of different
/// providers are ordered by provider first (openai, anthropic, google): the predicate is a strict
/// weak order on any list, and within one provider it is exactly the shared bucket order.
[[nodiscard]] bool sortObservations(const UsageObservation& a, const UsageObservation& b);

/// Sorts a list in place with `sortObservations` (stable).
void sort(std::vector<UsageObservation>& observations);

}  // namespace UsageBucketOrder
}  // namespace brelt
