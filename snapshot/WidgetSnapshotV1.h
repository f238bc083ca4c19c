#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Json.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/ProviderSnapshotSection.h"
#include "snapshot/UsageRefreshInterval.h"
#include "snapshot/UsageValueBasis.h"

namespace brelt {

/// The display snapshot of everything the widgets show, the root record of "snapshot-v1.json":
/// the provider sections, the build time and the display settings the widget needs, kept as the
/// identifiers they were stored with (the typed getters resolve them).
///
/// JSON: `schemaVersion`, `generatedAt` and `providers` are required; the six settings are written
/// only when present and read as absent when missing or null. Equality and hashing cover all nine
/// fields, `generatedAt` included; `hasSameWidgetContent` leaves the build time out.
struct WidgetSnapshotV1 {
  static constexpr std::int64_t kSchemaVersion = 1;

  std::int64_t schemaVersion = kSchemaVersion;
  Date generatedAt{};
  /// In display order; may be empty.
  std::vector<ProviderSnapshotSection> providers{};
  std::optional<std::int64_t> refreshIntervalMinutes{};
  std::optional<std::string> providerColorStyleID{};
  std::optional<std::string> antigravityDisplayGroupsID{};
  std::optional<std::string> usageValueBasisID{};
  std::optional<std::string> appAppearanceID{};
  /// The resolved language, "ko" or "en".
  std::optional<std::string> appLanguageID{};

  // Typed views of the stored identifiers: exact matches of the raw values; an absent or
  // unrecognised identifier gives the default.

  /// Default `fiveMinutes`.
  [[nodiscard]] UsageRefreshInterval refreshInterval() const;
  /// Default `background`.
  [[nodiscard]] ProviderColorStyle providerColorStyle() const;
  /// Default `gemini`.
  [[nodiscard]] MenuBarAntigravityGroups antigravityDisplayGroups() const;
  /// Default `remaining`.
  [[nodiscard]] UsageValueBasis usageValueBasis() const;
  /// Default `system`.
  [[nodiscard]] AppAppearance appAppearance() const;
  /// Default `ko` ("system" is not a resolved language).
  [[nodiscard]] ResolvedAppLanguage language() const;

  /// True when some row of some section has at least one window.
  [[nodiscard]] bool hasAnyObservationData() const;

  /// Whether the widget would show the same thing: the schema version, the interval and colour
  /// style as stored, the other four settings as typed values, and the sections by value. The build
  /// time takes no part.
  [[nodiscard]] bool hasSameWidgetContent(const WidgetSnapshotV1& as) const;

  /// The distinct reset times later than `after` (and, with `within`, no later than `after` +
  /// `within` seconds), ascending, at most `limit`. Times that round to the same whole second count
  /// once (the first met in section, row and window order stays, unrounded). A reset time whose
  /// seconds since 1970 do not fit a 64-bit integer (or is not finite) is left out.
  [[nodiscard]] std::vector<Date> upcomingResetDates(Date after, std::size_t limit,
                                                     std::optional<double> within = std::nullopt) const;

  /// The built-in empty snapshot: three sections (OpenAI, Anthropic, Google) with one row each and
  /// no windows, only `appLanguageID` set.
  [[nodiscard]] static WidgetSnapshotV1 placeholder(Date now, ResolvedAppLanguage language);
  /// The built-in sample for widget previews: the same three providers with readings taken a minute
  /// before `now`.
  [[nodiscard]] static WidgetSnapshotV1 previewSample(Date now, ResolvedAppLanguage language);

  static WidgetSnapshotV1 decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  /// The key of the sections, and every member but them (for writers that write the sections
  /// themselves).
  static constexpr std::string_view kProvidersKey = "providers";
  void encodeJsonWithoutProviders(json::ObjectWriter& w) const;
  friend bool operator==(const WidgetSnapshotV1& a, const WidgetSnapshotV1& b);
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::WidgetSnapshotV1> {
  std::size_t operator()(const brelt::WidgetSnapshotV1& v) const { return v.hashValue(); }
};
