/*
 * Builds and compares refresh outcomes, and decides which failures are new enough to announce.
 * Each factory fills only the payload of its own case, so equality needs to look at one field. The
 * tracker's answer depends on the outcomes it has recorded before.
 */
#include "core/engine/RefreshOutcome.h"

namespace brelt {

RefreshOutcome RefreshOutcome::updated(std::optional<double> percent) { return {Case::updated, percent, {}}; }

RefreshOutcome RefreshOutcome::failed(std::string code) { return {Case::failed, std::nullopt, std::move(code)}; }

RefreshOutcome RefreshOutcome::skipped(std::string reason) { return {Case::skipped, std::nullopt, std::move(reason)}; }

bool operator==(const RefreshOutcome& a, const RefreshOutcome& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case RefreshOutcome::Case::updated:
      // Two updates without a figure are equal; one with and one without are not.
      if (!a.percent_ || !b.percent_) return !a.percent_ && !b.percent_;
      return *a.percent_ == *b.percent_;
    case RefreshOutcome::Case::failed:
    case RefreshOutcome::Case::skipped:
      return a.text_ == b.text_;
  }
  return false;
}

std::vector<std::pair<AIProvider, std::string>> FailureAlertTracker::record(
    const std::map<AIProvider, RefreshOutcome>& outcomes, bool recordFailures) {
  std::vector<std::pair<AIProvider, std::string>> announce;
  for (const AIProvider provider : allCases<AIProvider>()) {
    const auto it = outcomes.find(provider);
    if (it == outcomes.end()) continue;
    const RefreshOutcome& outcome = it->second;
    switch (outcome.kind()) {
      case RefreshOutcome::Case::updated:
        notifiedCodes.erase(provider);
        break;
      case RefreshOutcome::Case::failed: {
        // The remembered code stays as it is, so an unrecorded failure neither announces nor
        // resets anything.
        if (!recordFailures) break;
        const auto known = notifiedCodes.find(provider);
        // Recording "codex_timeout" twice announces it once; after an `updated` it would be
        // announced again.
        if (known == notifiedCodes.end() || known->second != outcome.code()) {
          announce.emplace_back(provider, outcome.code());
        }
        notifiedCodes[provider] = outcome.code();
        break;
      }
      case RefreshOutcome::Case::skipped:
        break;
    }
  }
  return announce;
}

}  // namespace brelt
