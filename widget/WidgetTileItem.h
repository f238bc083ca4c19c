#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/DisplayRowSnapshot.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/EffectiveWindowStatus.h"
#include "snapshot/ProviderColors.h"
#include "snapshot/ProviderSnapshotSection.h"
#include "snapshot/WidgetLimitGroup.h"
#include "widget/WidgetStyle.h"

namespace brelt {

/// One clickable quota tile's worth of data.
struct WidgetTileItem {
  /// Unique within one card.
  std::string id{};
  std::string label{};
  DisplayWindowSnapshot window{};
  std::string linkURL{};

  /// The tiles of a section in display order: one per Google widget row (its primary window), or
  /// one per window of every other provider's rows that have windows. Never drops a tile for its
  /// state; may be empty.
  [[nodiscard]] static std::vector<WidgetTileItem> makeTiles(const ProviderSnapshotSection& section,
                                                             MenuBarAntigravityGroups groups, Date at,
                                                             ResolvedAppLanguage language);

  friend bool operator==(const WidgetTileItem& a, const WidgetTileItem& b);
};

/// "brelt://service/<row provider>?scope=<row scope>".
[[nodiscard]] std::string widgetLinkURL(const DisplayRowSnapshot& row);
/// "brelt://service/<provider>", no query.
[[nodiscard]] std::string widgetServiceURL(AIProvider provider);

/// Consecutive pairs in order; an odd last tile stands alone.
[[nodiscard]] std::vector<std::vector<WidgetTileItem>> tileRows(const std::vector<WidgetTileItem>& tiles);

/// The limit groups a Google card shows as grouped rows: all of them when one is the Claude·GPT
/// model group, otherwise none (and none for every other provider).
[[nodiscard]] std::vector<WidgetLimitGroup> groupedLimitGroups(const ProviderSnapshotSection& section,
                                                               MenuBarAntigravityGroups groups, Date at,
                                                               ResolvedAppLanguage language);

/// The colour of a window's state: red at ≤ 15 % remaining, orange at ≤ 35 %, else green; amounts
/// primary; "unavailable" and windows that need a check secondary; other status-only windows and
/// windows awaiting a refresh orange.
[[nodiscard]] WidgetColor widgetStatusTint(const EffectiveWindowStatus& status);

/// The provider names on cards.
[[nodiscard]] std::string fullCardName(AIProvider provider);
[[nodiscard]] std::string shortCardName(AIProvider provider);

/// The trailing text of a card header: the auth notice, else the (possibly delayed) check time.
struct HeaderTrailingMeta {
  std::string text{};
  WidgetColor color = WidgetColor::secondary;
  /// 9 pt semibold for a notice, regular with monospaced digits for a time.
  bool isNotice = false;

  friend bool operator==(const HeaderTrailingMeta&, const HeaderTrailingMeta&) = default;
};

/// The one-line header of a card: six candidate rows, the first that fits is shown.
struct ProviderCardHeader {
  ProviderSnapshotSection section{};
  Date entryDate{};
  double dotSize = 8;
  WidgetFont titleFont{};
  double planFontSize = 9.5;
  bool showsFullName = true;
  bool showsPlanCapsule = true;
  bool showsAccountAlias = true;
  bool showsTrailingMeta = true;

  enum class TrailingForm { longForm, shortForm };

  struct Candidate {
    std::string name{};
    std::optional<std::string> planLabel{};
    std::optional<std::string> accountAlias{};
    std::optional<HeaderTrailingMeta> trailing{};

    friend bool operator==(const Candidate&, const Candidate&) = default;
  };

  [[nodiscard]] std::vector<Candidate> candidates(ResolvedAppLanguage language, const TimeZone& timeZone) const;
  [[nodiscard]] std::optional<HeaderTrailingMeta> trailingMeta(TrailingForm form, ResolvedAppLanguage language,
                                                               const TimeZone& timeZone) const;
  [[nodiscard]] RGBColor dotColor(bool isDark) const;
};

/// The provider dot: the accent colour, the primary label colour resolved for the scheme.
[[nodiscard]] RGBColor providerDotColor(AIProvider provider, bool isDark);

/// "Delayed · " / "지연 · ".
[[nodiscard]] std::string delayedPrefix(ResolvedAppLanguage language);
/// "Delayed" / "지연": all a header says of a delayed reading where its time does not fit.
[[nodiscard]] std::string delayedWord(ResolvedAppLanguage language);

}  // namespace brelt
