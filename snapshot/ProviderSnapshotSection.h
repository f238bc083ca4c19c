#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Json.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/DisplayRowSnapshot.h"
#include "snapshot/DisplayWindowSnapshot.h"

namespace brelt {

/// One provider account's block of the widget snapshot: which local account it shows, its plan
/// name, an optional sign-in notice and the account's rows in the builder's order.
///
/// JSON: `provider`, `accountKey`, `accountAlias` and `rows` are required; `planLabel` and
/// `authNotice` are written only when present. Compared and hashed over all six fields. Every query
/// is a pure function of the section and its arguments.
struct ProviderSnapshotSection {
  AIProvider provider = AIProvider::openai;
  std::string accountKey{};
  std::string accountAlias{};
  /// As the builder found it, not yet formatted.
  std::optional<std::string> planLabel{};
  std::optional<std::string> authNotice{};
  std::vector<DisplayRowSnapshot> rows{};

  /// The provider's raw value: views list sections by it.
  [[nodiscard]] std::string id() const;

  /// The latest `observedAt` over every window of every row; absent when no row has a window.
  [[nodiscard]] std::optional<Date> latestObservationDate() const;

  /// The plan name to show: trimmed; the known names ("pro", "google ai ultra"…, any case) in their
  /// display form; with `compact`, "Google AI Pro" becomes "AI Pro" and any other name beginning with
  /// "google " loses those seven characters. Absent for an absent or blank label.
  [[nodiscard]] std::optional<std::string> formattedPlanLabel(bool compact) const;

  /// True when some row failed at or after its own last reading (a row never read counts as read
  /// in the distant past).
  [[nodiscard]] bool isRefreshDelayed() const;

  /// The rows unchanged when none is an Antigravity model-group row; otherwise without the
  /// model-group rows of the groups the setting leaves out. Looks at bucket ids only.
  [[nodiscard]] std::vector<DisplayRowSnapshot> googleFilteredRows(MenuBarAntigravityGroups groups) const;

  /// The popover's rows: for Google, one row per shown model group (id "google::group::<group>",
  /// bucket "antigravity-group-<group>") gathering the members' windows shortest first, then the
  /// rows of no shown group; every other provider's rows unchanged.
  [[nodiscard]] std::vector<DisplayRowSnapshot> groupedRows(MenuBarAntigravityGroups groups,
                                                            ResolvedAppLanguage language) const;

  /// The smallest `availablePercent` among the windows at `at`; absent when none shows a percent.
  [[nodiscard]] static std::optional<double> lowestAvailablePercent(const std::vector<DisplayWindowSnapshot>& windows,
                                                                    Date at);

  /// The lowest available percent of the windows keyed `windowKey` of the first `code` row whose
  /// bucket id is exactly `bucketId`; absent without such a row. Comparisons are exact.
  [[nodiscard]] std::optional<double> bucketWindowMinimum(std::string_view bucketId, std::string_view windowKey,
                                                          Date at) const;

  static ProviderSnapshotSection decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  /// The key of the rows, and every member but them (for writers that write the rows themselves).
  static constexpr std::string_view kRowsKey = "rows";
  void encodeJsonWithoutRows(json::ObjectWriter& w) const;
  friend bool operator==(const ProviderSnapshotSection& a, const ProviderSnapshotSection& b);
  [[nodiscard]] std::size_t hashValue() const;
};

/// Whether the row belongs to one of the two Antigravity model groups (by bucket id, any case).
[[nodiscard]] bool isModelGroupRow(const DisplayRowSnapshot& row);

}  // namespace brelt

template <>
struct std::hash<brelt::ProviderSnapshotSection> {
  std::size_t operator()(const brelt::ProviderSnapshotSection& v) const { return v.hashValue(); }
};
