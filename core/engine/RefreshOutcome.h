#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Enum.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// Who asked for a refresh: the person (a result notification follows at any hour) or the schedule.
enum class RefreshTrigger { manual, automatic };

template <>
struct EnumTraits<RefreshTrigger> {
  static constexpr std::array<std::pair<RefreshTrigger, std::string_view>, 2> cases{
      {{RefreshTrigger::manual, "manual"}, {RefreshTrigger::automatic, "automatic"}}};
};

/// What one refresh achieved for one provider. An enumeration with payloads: build it with the
/// factories, switch over `kind()`, read the payload of its own case.
class RefreshOutcome {
 public:
  enum class Case { updated, failed, skipped };

  /// The figure to show (already in the value basis), or absent when the refresh brought none.
  [[nodiscard]] static RefreshOutcome updated(std::optional<double> percent);
  /// A failure code such as "codex_timeout" or "claude_usage_exit".
  [[nodiscard]] static RefreshOutcome failed(std::string code);
  /// A reason shown as it is.
  [[nodiscard]] static RefreshOutcome skipped(std::string reason);

  [[nodiscard]] Case kind() const { return kind_; }
  /// The figure of `updated`; absent for the other cases.
  [[nodiscard]] const std::optional<double>& percent() const { return percent_; }
  /// The failure code of `failed`; empty otherwise.
  [[nodiscard]] const std::string& code() const { return text_; }
  /// The reason of `skipped`; empty otherwise.
  [[nodiscard]] const std::string& reason() const { return text_; }

  /// Same case and equal payload; figures compare numerically (a figure that is not a number equals
  /// nothing, not even itself).
  friend bool operator==(const RefreshOutcome& a, const RefreshOutcome& b);

 private:
  RefreshOutcome(Case kind, std::optional<double> percent, std::string text)
      : kind_(kind), percent_(percent), text_(std::move(text)) {}
  Case kind_;
  std::optional<double> percent_;
  std::string text_;
};

/// Which failure code was last announced for each provider, so that an automatic refresh that keeps
/// failing the same way notifies once. Kept in memory for the application's life, never stored.
struct FailureAlertTracker {
  std::map<AIProvider, std::string> notifiedCodes;

  /// Takes in the outcomes of one refresh, provider by provider in their natural order: `updated`
  /// forgets the provider's code; `failed` with `recordFailures` remembers its code and returns it
  /// when it differs from the one remembered; `skipped`, `failed` without `recordFailures` and
  /// providers without an outcome change nothing. Returns the (provider, code) pairs to announce.
  std::vector<std::pair<AIProvider, std::string>> record(const std::map<AIProvider, RefreshOutcome>& outcomes,
                                                         bool recordFailures);

  friend bool operator==(const FailureAlertTracker&, const FailureAlertTracker&) = default;
};

}  // namespace brelt
