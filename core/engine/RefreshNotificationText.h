#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "core/engine/OveruseAlertEvaluator.h"
#include "core/engine/RefreshOutcome.h"
#include "core/engine/UnderuseAlertEvaluator.h"
#include "snapshot/AIProvider.h"
#include "snapshot/UsageValueBasis.h"

namespace brelt {

/// The texts of the notifications about refreshes and alerts, in Korean or English. Pure functions:
/// the same arguments always give the same text. Texts carry no final full stop unless a sentence
/// follows.
namespace RefreshNotificationText {

struct Message {
  std::string title;
  std::string body;
  friend bool operator==(const Message&, const Message&) = default;
};

/// The result of a refresh, one body line per provider in list order. A single provider names it
/// in the title ("Claude refreshed"); otherwise the title counts the failures ("All refreshed",
/// "2 services failed to refresh"). A figure is shown as it is, worded in the basis ("42% left").
[[nodiscard]] Message refreshSummaryMessage(const std::vector<std::pair<AIProvider, RefreshOutcome>>& results,
                                            UsageValueBasis basis, ResolvedAppLanguage language);

/// The explanation of a failure code: exact codes first, then known endings ("_usage_exit" …);
/// absent for a code no rule knows. Case-sensitive.
[[nodiscard]] std::optional<std::string> failureMessage(std::string_view code, ResolvedAppLanguage language);

/// `failureMessage`, or "Could not read the usage (code)" / "조회하지 못했습니다 (code)".
[[nodiscard]] std::string failureMessageOrFallback(std::string_view code, ResolvedAppLanguage language);

/// A failed automatic refresh of one provider.
[[nodiscard]] Message syncFailureMessage(AIProvider provider, std::string_view code, ResolvedAppLanguage language);

/// A window about to reset while much of it is unused; the time left is counted from `now`.
[[nodiscard]] Message underuseAlertMessage(const UnderuseAlertCandidate& candidate, Date now,
                                           ResolvedAppLanguage language);

/// A window used up fast far from its reset; the time left is counted from `now`.
[[nodiscard]] Message overuseAlertMessage(const OveruseAlertCandidate& candidate, Date now,
                                          ResolvedAppLanguage language);

}  // namespace RefreshNotificationText
}  // namespace brelt
