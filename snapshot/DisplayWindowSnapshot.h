#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Json.h"
#include "snapshot/EffectiveWindowStatus.h"
#include "snapshot/UsageObservation.h"
#include "snapshot/UsageValueBasis.h"
#include "snapshot/WindowPaceInsight.h"

namespace brelt {

/// One limit window with its last reading, as the widget snapshot stores it. JSON keys are the
/// field names; `windowKey`, `windowLabel`, `source` and `observedAt` are required, the rest are
/// written only when present. Compared and hashed over every field.
struct DisplayWindowSnapshot {
  std::string windowKey{};
  std::string windowLabel{};
  std::optional<std::int64_t> windowDurationMinutes{};
  std::optional<RemainingValue> remaining{};
  std::optional<std::string> providerStatus{};
  ObservationSource source = ObservationSource::codexAppServer;
  Date observedAt{};
  std::optional<Date> resetsAt{};
  std::optional<ResetBasis> resetBasis{};
  std::optional<PreviousNumericSnapshot> previousNumericObservation{};

  [[nodiscard]] const std::string& id() const { return windowKey; }

  /// From the reset time on (`at` ≥ `resetsAt`) the window awaits a refresh, whatever it holds; then
  /// a usable amount (finite, ≥ 0), a usable percent (finite, 0...100), nothing at all (needs a
  /// check), or its status and reset.
  [[nodiscard]] EffectiveWindowStatus effectiveStatus(Date at) const;
  /// The main value text of the window at `at` in the basis and language.
  [[nodiscard]] std::string formattedPrimaryValue(Date at, UsageValueBasis basis, ResolvedAppLanguage language) const;
  /// The pace of a window that shows a percent and resets after `at`; absent otherwise and for a
  /// window of unknown or zero length.
  [[nodiscard]] std::optional<WindowPaceInsight> paceInsight(Date at) const;

  static DisplayWindowSnapshot decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const DisplayWindowSnapshot& a, const DisplayWindowSnapshot& b);
  [[nodiscard]] std::size_t hashValue() const;
};

/// The amount text of a main value: the whole number when the value is within 0.001 of it (7.0004
/// gives "7"), else one decimal ("12.5", 2.96 gives "3.0"); then " " and the unit when the unit is
/// not blank, else " (단위 미제공)" / " (no unit)". Any finite magnitude is written in full; a
/// non-finite value shows as 0.
[[nodiscard]] std::string formatAmount(double value, const std::optional<std::string>& unit,
                                       ResolvedAppLanguage language);

}  // namespace brelt

template <>
struct std::hash<brelt::DisplayWindowSnapshot> {
  std::size_t operator()(const brelt::DisplayWindowSnapshot& v) const { return v.hashValue(); }
};
